// Cached protocol name lookup over the names file.
#include "analysis/ProtocolNames.h"

#include <sys/stat.h>

#include "app/IniFile.h"
#include "app/ProgramDir.h"

namespace tarn {

TProtocolNames::TProtocolNames(std::string namesFilePath, std::chrono::milliseconds recheck)
    : path_(std::move(namesFilePath)), recheck_(recheck) {}

TProtocolNames::TFileStamp TProtocolNames::StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  TFileStamp s;
  s.Exists = true;
  s.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.Size = static_cast<int64_t>(st.st_size);
  s.Inode = static_cast<uint64_t>(st.st_ino);
  s.Device = static_cast<uint64_t>(st.st_dev);
  return s;
}

void TProtocolNames::RefreshLocked() const {
  const auto now = std::chrono::steady_clock::now();
  if (loaded_ && now - checkedAt_ < recheck_) return;
  checkedAt_ = now;
  const TFileStamp stamp = StampOf(path_);
  if (loaded_ && stamp == stamp_ && !unsettled_) return;
  // A directory, an unreadable file or garbage loads as an empty INI: every name is the number.
  const TIniFile ini = TIniFile::Load(path_);
  for (int n = 0; n < 256; ++n) {
    const std::string key = std::to_string(n);
    std::string name = ini.Read("prot", key, key);
    if (name.size() > kMaxProfileValue) name.resize(kMaxProfileValue);
    names_[static_cast<size_t>(n)] = std::move(name);
  }
  stamp_ = stamp;
  loaded_ = true;
  const auto wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  unsettled_ = stamp.Exists && wallNs - stamp.MTimeNs < 2'000'000'000;
}

std::string TProtocolNames::NameOf(int n) const {
  if (n < 0 || n > 255) return std::to_string(n);
  std::lock_guard lock(mutex_);
  RefreshLocked();
  return names_[static_cast<size_t>(n)];
}

const TProtocolNames& ProgramProtocolNames() {
  static const TProtocolNames names(JoinPath(ProgramDirectory(), kProtocolNamesFile));
  return names;
}

std::string ProtocolNameOf(int n) {
  return ProgramProtocolNames().NameOf(n);
}

}  // namespace tarn
