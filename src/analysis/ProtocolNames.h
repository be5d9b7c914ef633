// Names of IP protocol numbers from the names file prtdef32.dll of the program directory (an INI
// file, section "prot", key = the number in decimal). The file is read when the object is made
// and again by Refresh() when its modification time, size or identity changed. Lookups never
// touch the file, so the capture thread never waits for a parse: the owner calls Refresh() from
// its own timer. File times are coarse (a few milliseconds), so a file changed within the last
// two seconds is read again at every check until it has settled: a second edit of the same size
// right after the first is not missed. A file over kMaxProtocolNamesBytes is not read at all.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace tarn {

inline constexpr const char* kProtocolNamesFile = "prtdef32.dll";
// A real names file is a few kilobytes; anything near this is not one.
inline constexpr int64_t kMaxProtocolNamesBytes = 1 << 20;

class TProtocolNames {
 public:
  // recheck: how long a check of the file's status stays good; Refresh() within that time does
  // nothing; 0 checks the file's status (one stat) at every Refresh().
  explicit TProtocolNames(std::string namesFilePath,
                          std::chrono::milliseconds recheck = std::chrono::milliseconds(100));

  // The name for n, else the decimal text of n (also for a missing, unreadable, garbled or
  // oversized file). Safe to call from several threads; never reads the file.
  std::string NameOf(int n) const;

  // Reads the file again when it changed since it was last read. Returns true when it was read.
  bool Refresh() const;

  // Why the file's names are not used ("" when they are, or when there is no file): set for a
  // file over the size limit.
  std::string Problem() const;

  const std::string& Path() const { return path_; }

 private:
  struct TFileStamp {
    bool Exists = false;
    int64_t MTimeNs = 0;
    int64_t Size = 0;
    uint64_t Inode = 0;
    uint64_t Device = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  struct TTable {
    std::array<std::string, 256> Names;
    std::string Problem;
  };
  static TFileStamp StampOf(const std::string& path);
  static TTable ReadTable(const std::string& path, const TFileStamp& stamp);

  std::string path_;
  std::chrono::milliseconds recheck_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable TFileStamp stamp_;
  mutable bool unsettled_ = false;  // the file changed so recently that its stamp may not show
  mutable std::chrono::steady_clock::time_point checkedAt_{};
  mutable std::array<std::string, 256> names_;
  mutable std::string problem_;
};

// The names of the program directory's file, shared by the whole process.
const TProtocolNames& ProgramProtocolNames();
// ProgramProtocolNames().NameOf(n).
std::string ProtocolNameOf(int n);

}  // namespace tarn
