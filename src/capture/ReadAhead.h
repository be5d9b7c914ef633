// Reads a file ahead on a thread of its own into a small ring of blocks, so that the system
// calls and the copy out of the page cache run on another core while the caller works on the
// blocks already read. Every block has room in front of its bytes, where the caller may put the
// unfinished end of the block before so that a record across the boundary lies in one piece.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarn {

class TReadAhead {
 public:
  struct TBlock {
    uint8_t* Bytes = nullptr;  // Front() bytes of room lie before this
    size_t Size = 0;           // smaller than the block size only at the end of the file
  };

  // Reads fd from its current position on. fd stays the caller's.
  TReadAhead(int fd, size_t blockSize, size_t blocks, size_t front);
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The next block in file order, waiting for it; null at the end of the file or after a read
  // error (Failed() tells which).
  TBlock* Next();
  // Gives a block from Next back for reading into.
  void Release(TBlock* block);
  bool Failed() const;
  size_t Front() const { return front_; }

 private:
  void Run();

  const int fd_;
  const size_t blockSize_;
  const size_t front_;
  std::vector<std::unique_ptr<uint8_t[]>> memory_;
  std::vector<TBlock> blocks_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TBlock*> free_;
  std::deque<TBlock*> ready_;
  bool ended_ = false;  // the reader has stopped: end of file or an error
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarn
