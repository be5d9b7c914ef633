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

#include "capture/PacketSource.h"

namespace tarn {

// Blocks are the units a frame keeper holds: TCapturedFrame::Unit is the TBlock.
class TReadAhead : public TFrameKeeper {
 public:
  struct TBlock {
    uint8_t* Bytes = nullptr;  // Front() bytes of room lie before this
    size_t Size = 0;           // smaller than the block size only at the end of the file
    int Holds = 0;             // the caller's holds (see Hold)
    bool Released = false;     // given back while held
  };

  // Reads fd from its current position on. fd stays the caller's.
  TReadAhead(int fd, size_t blockSize, size_t blocks, size_t front);
  ~TReadAhead() override;
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The next block in file order, waiting for it; null at the end of the file or after a read
  // error (Failed() tells which).
  TBlock* Next();
  // Gives a block from Next back for reading into (once the holds on it are undone).
  void Release(TBlock* block);
  // Keeps a block from Next from being read into again until as many Unhold calls, also after
  // its Release; the caller's thread only. Held blocks do not count against the ring: while
  // blocks are held, the ring grows so that as many as it was made with stay free to read into,
  // up to MaxHeldBlocks held ones.
  bool CanHold() const { return held_ < kMaxHeldBlocks; }
  void Hold(void* block) override;
  void Unhold(void* block) override;
  // Ends the reading thread (and leaves the file position where it stopped); the blocks stay,
  // and held ones can still be read and unheld.
  void Stop();
  static constexpr size_t kMaxHeldBlocks = 256;
  bool Failed() const;
  size_t Front() const { return front_; }

 private:
  void Run();

  const int fd_;
  const size_t blockSize_;
  const size_t front_;
  void AddBlock();  // under mutex_

  std::vector<std::unique_ptr<uint8_t[]>> memory_;
  std::deque<TBlock> blocks_;  // stable addresses as it grows
  const size_t ring_;          // the blocks to read into besides the held ones
  size_t held_ = 0;            // blocks with holds (caller's thread)
  size_t releasedHeld_ = 0;    // of them, given back (under mutex_)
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
