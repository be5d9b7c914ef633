/*
 * Finds the folder that holds the program's files and, for an installed copy, builds a private
 * folder for each user. ProgramDirectory reads the executable's folder from /proc/self/exe.
 * ProgramPlaceOf then decides whether shipped data sits at the installed position relative to that
 * folder. Only when it does is a per-user folder taken from the environment and prepared.
 * Preparing creates the folders, checks their owner and mode before anything is written, and then
 * walks the shipped data, copying each file whose bytes differ. CaptureHelperDirectory uses the
 * same lookup but prepares nothing.
 */
#include "base/ProgramDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/AtomicFile.h"

// The installed layout, relative to the folder of the installed executables; the build passes
// the ones its install rules use.
#ifndef TARN_INSTALLED_DATA_FROM_BIN
#define TARN_INSTALLED_DATA_FROM_BIN "../share/tarn"
#endif
#ifndef TARN_INSTALLED_HELPER_FROM_BIN
#define TARN_INSTALLED_HELPER_FROM_BIN "../lib/tarn"
#endif

namespace tarn {
namespace fs = std::filesystem;
namespace {

// Files the user changes; the shipped ones only start them off.
bool IsUserState(const fs::path& relative) {
  // Only the first component counts, so "rules/x" is user state just as "rules" and "ruleset.rlf"
  // are; relative is never empty here, since it names an entry below dataDir.
  const std::string first = relative.begin()->string();
  return first == "ruleset.rlf" || first == "rules";
}

// Creates the missing folders of an absolute path, each private to the user.
void MakeFolders(const std::string& path) {
  // Makes each prefix that ends before a '/', starting past the leading one, then the whole path
  // once pos is npos: "/home/u/x" gives "/home", "/home/u", "/home/u/x". Folders that already
  // exist are accepted, and 0700 applies only to the ones created here.
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw EProgramDirError("Cannot create the program directory " + path + ": " +
                             std::strerror(errno) + " (" + part + ")");
    if (pos == std::string::npos) return;
  }
}

// Only this user (or root) can then put anything into the folder itself; a link further down,
// in a subfolder the user opened to others, is checked where a file would be written through it.
void RequireOwnFolder(const std::string& dir) {
  const auto refuse = [&dir](const std::string& why) {
    throw EProgramDirError("The program directory " + dir + " " + why + "; nothing was written");
  };
  // lstat looks at a link itself, so a link of another user is refused before it is followed; stat
  // then judges the folder it leads to.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    refuse(std::string("cannot be examined: ") + std::strerror(errno));
  if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid()) refuse("is a link of another user");
  if (::stat(dir.c_str(), &st) != 0)
    refuse(std::string("cannot be examined: ") + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) refuse("is not a folder");
  if (st.st_uid != ::geteuid()) refuse("belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) refuse("is writable by other users");
}

// Binary and whole, so the comparison with the shipped copy is byte for byte.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EProgramDirError("Cannot read " + path.string() + ": " + std::strerror(errno));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Folders are created 0700 (existing ones kept), and anything that is neither a folder nor a
// regular file is skipped. A link of another user is refused before any write, and a present
// user-state file is left alone. Otherwise the shipped bytes are written atomically, unless the
// target already holds exactly those bytes, so unchanged files are not rewritten.
void LayOutEntry(const fs::directory_entry& entry, const fs::path& target, bool userState) {
  std::error_code ec;
  if (entry.is_directory(ec)) {
    if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST)
      throw EProgramDirError("Cannot create " + target.string() + ": " + std::strerror(errno));
    return;
  }
  if (!entry.is_regular_file(ec)) return;
  struct stat st {};
  const bool present = ::lstat(target.c_str(), &st) == 0;
  if (present && S_ISLNK(st.st_mode) && st.st_uid != ::geteuid())
    throw EProgramDirError(target.string() + " is a link of another user; nothing was written");
  if (present && userState) return;
  const std::string shipped = ReadWhole(entry.path());
  if (present && fs::is_regular_file(target, ec) && ReadWhole(target) == shipped) return;
  WriteFileAtomically(target.string(), shipped);
}

}  // namespace

std::string ExecutableDirectory() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

TProgramPlace ProgramPlaceOf(const std::string& exeDir) {
  TProgramPlace place;
  // lexically_normal folds ".." without touching the disk: "/usr/bin" with "../share/tarn" becomes
  // "/usr/share/tarn".
  const fs::path data = (fs::path(exeDir) / TARN_INSTALLED_DATA_FROM_BIN).lexically_normal();
  std::error_code ec;
  place.Installed = fs::is_directory(data, ec);
  if (place.Installed) {
    place.DataDir = data.string();
    place.HelperDir = (fs::path(exeDir) / TARN_INSTALLED_HELPER_FROM_BIN).lexically_normal();
  } else {
    place.DataDir = exeDir;
    place.HelperDir = exeDir;
  }
  return place;
}

// XDG_DATA_HOME wins over HOME. The empty result makes ProgramDirectory throw.
std::string UserProgramDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  if (xdg && xdg[0] == '/') return JoinPath(xdg, "tarn");
  if (home && home[0] == '/') return JoinPath(home, ".local/share/tarn");
  return std::string();
}

void PrepareUserProgramDirectory(const std::string& dir, const std::string& dataDir) {
  MakeFolders(dir);
  RequireOwnFolder(dir);
  std::error_code ec;
  // The recursive iterator visits a folder before its contents, so LayOutEntry creates each folder
  // before the files inside it. A read error stops the walk and throws after the loop, and files
  // already written stay.
  fs::recursive_directory_iterator it(dataDir, ec), end;
  if (ec) throw EProgramDirError("Cannot read the shipped data " + dataDir + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path relative = it->path().lexically_relative(dataDir);
    LayOutEntry(*it, fs::path(dir) / relative, IsUserState(relative));
  }
  if (ec) throw EProgramDirError("Cannot read the shipped data " + dataDir + ": " + ec.message());
}

// A build tree returns at once. An installed copy re-runs the whole layout on every call.
std::string ProgramDirectory() {
  const std::string exeDir = ExecutableDirectory();
  const TProgramPlace place = ProgramPlaceOf(exeDir);
  if (!place.Installed) return exeDir;
  const std::string dir = UserProgramDirectory();
  if (dir.empty())
    throw EProgramDirError(
        "No program directory: neither XDG_DATA_HOME nor HOME names an absolute folder");
  PrepareUserProgramDirectory(dir, place.DataDir);
  return dir;
}

std::string CaptureHelperDirectory() {
  return ProgramPlaceOf(ExecutableDirectory()).HelperDir;
}

// An empty dir yields name alone, and "/" yields "/name".
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace tarn
