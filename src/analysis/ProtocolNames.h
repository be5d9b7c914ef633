// Names of IP protocol numbers from the names file prtdef32.dll of the program directory (an INI
// file, section "prot", key = the number in decimal). The file is read once and read again only
// when its modification time, size or identity changes, so an edit shows on the next lookup after
// the change is noticed without reading the file for every frame. File times are coarse (a few
// milliseconds), so a file changed within the last two seconds is read again at every check until
// it has settled: a second edit of the same size right after the first is not missed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace tarn {

inline constexpr const char* kProtocolNamesFile = "prtdef32.dll";

class TProtocolNames {
 public:
  // recheck: how long a check of the file's status stays good. Lookups within that time use the
  // table without any system call; 0 checks the file's status (one stat) on every lookup.
  explicit TProtocolNames(std::string namesFilePath,
                          std::chrono::milliseconds recheck = std::chrono::milliseconds(100));

  // The name for n, else the decimal text of n (also for a missing, unreadable or garbled file).
  // Safe to call from several threads.
  std::string NameOf(int n) const;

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
  static TFileStamp StampOf(const std::string& path);
  void RefreshLocked() const;

  std::string path_;
  std::chrono::milliseconds recheck_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable TFileStamp stamp_;
  mutable bool unsettled_ = false;  // the file changed so recently that its stamp may not show
  mutable std::chrono::steady_clock::time_point checkedAt_{};
  mutable std::array<std::string, 256> names_;
};

// The names of the program directory's file, shared by the whole process.
const TProtocolNames& ProgramProtocolNames();
// ProgramProtocolNames().NameOf(n).
std::string ProtocolNameOf(int n);

}  // namespace tarn
