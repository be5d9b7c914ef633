// Cached protocol name lookup over the names file.
#include "analysis/ProtocolNames.h"

#include <sys/stat.h>

#include "base/IniFile.h"
#include "base/ProgramDir.h"

namespace tarn {

namespace {

bool IsProtSection(std::string_view name) {
  if (name.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if ((name[i] | 0x20) != "prot"[i]) return false;
  return true;
}

// The key's number when it is written as the lookup writes it ("6", not "06" or "+6").
int CanonicalNumber(std::string_view key) {
  if (key.empty() || key.size() > 3 || (key.size() > 1 && key[0] == '0')) return -1;
  int n = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= 255 ? n : -1;
}

}  // namespace

TProtocolNames::TProtocolNames(std::string namesFilePath, std::chrono::milliseconds recheck)
    : path_(std::move(namesFilePath)), recheck_(recheck) {
  Refresh();
}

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

TProtocolNames::TTable TProtocolNames::ReadTable(const std::string& path, const TFileStamp& stamp) {
  TTable table;
  for (int n = 0; n < 256; ++n) table.Names[static_cast<size_t>(n)] = std::to_string(n);
  if (stamp.Exists && stamp.Size > kMaxProtocolNamesBytes) {
    table.Problem = "Protocol names file \"" + path + "\" is larger than " +
                    std::to_string(kMaxProtocolNamesBytes) +
                    " bytes and was not read; protocol numbers are shown";
    return table;
  }
  // A directory, an unreadable file or garbage loads as an empty INI: every name is the number.
  // One pass over the first "prot" section: the first entry of each number wins, as a lookup of
  // that key finds it.
  const TIniFile ini = TIniFile::Load(path);
  std::array<bool, 256> seen{};
  for (const TIniFile::TSection& section : ini.Sections()) {
    if (!IsProtSection(section.Name)) continue;
    for (const auto& [key, value] : section.Entries) {
      const int n = CanonicalNumber(key);
      if (n < 0 || seen[static_cast<size_t>(n)]) continue;
      seen[static_cast<size_t>(n)] = true;
      table.Names[static_cast<size_t>(n)] = value.substr(0, kMaxProfileValue);
    }
    break;
  }
  return table;
}

bool TProtocolNames::Refresh() const {
  TFileStamp stamp;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (loaded_ && now - checkedAt_ < recheck_) return false;
    checkedAt_ = now;
    stamp = StampOf(path_);
    if (loaded_ && stamp == stamp_ && !unsettled_) return false;
  }
  // Parsed without the lock, so that lookups on the capture thread go on meanwhile.
  TTable table = ReadTable(path_, stamp);
  const auto wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // A time stamp in the future says nothing about settling: the stamp comparison decides.
  const int64_t age = wallNs - stamp.MTimeNs;
  std::lock_guard lock(mutex_);
  names_ = std::move(table.Names);
  problem_ = std::move(table.Problem);
  stamp_ = stamp;
  loaded_ = true;
  unsettled_ = stamp.Exists && age >= 0 && age < 2'000'000'000;
  return true;
}

std::string TProtocolNames::NameOf(int n) const {
  if (n < 0 || n > 255) return std::to_string(n);
  std::lock_guard lock(mutex_);
  return names_[static_cast<size_t>(n)];
}

std::string TProtocolNames::Problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

const TProtocolNames& ProgramProtocolNames() {
  static const TProtocolNames names(JoinPath(ProgramDirectory(), kProtocolNamesFile));
  return names;
}

std::string ProtocolNameOf(int n) {
  return ProgramProtocolNames().NameOf(n);
}

}  // namespace tarn
