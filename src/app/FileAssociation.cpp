/*
 * Writes the desktop file association: a shared-mime-info XML package and a desktop entry, each
 * placed below the XDG data folder by WriteDataFile. WriteDataFile walks down from the data folder
 * one directory descriptor at a time, checking each folder's owner and write bits before replacing
 * the file atomically. MimeTypeOfClass feeds both file names and the MimeType line, so all three
 * agree for one class key. ProgramPlaceProblem and DataHomeProblem only return a reason string and
 * write nothing. After writing, the desktop databases may be refreshed by spawning their tools.
 */
#include "app/FileAssociation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/AtomicFile.h"

extern char** environ;

namespace tarn {
namespace fs = std::filesystem;
namespace {

// ASCII-only lowercasing: bytes outside A-Z, including UTF-8 sequences, pass through unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Covers the characters that matter in element text and double-quoted attributes, which is how the
// package uses it; an apostrophe is left as it is.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Owns one descriptor and closes it on destruction or Reset; copying is deleted so it is closed
// once. A negative value means none.
class TFolderFd {
 public:
  explicit TFolderFd(int fd) : fd_(fd) {}
  ~TFolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFolderFd(const TFolderFd&) = delete;
  TFolderFd& operator=(const TFolderFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

[[noreturn]] void ThrowFolderError(const fs::path& folder, int err) {
  throw EFileAssociationError("Cannot create folder " + folder.string() + ": " +
                              std::strerror(err));
}

// A folder the association may write into: this user's, and no other user may put files there.
void CheckOwnFolder(int fd, const fs::path& folder) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowFolderError(folder, errno);
  // The owner must be the effective user, so root writing with another user's environment is
  // stopped here too.
  if (st.st_uid != ::geteuid())
    throw EFileAssociationError("Not written: " + folder.string() + " belongs to another user");
  // A group of its own (the user's private group) may write, as a umask of 002 leaves it.
  const bool othersWrite =
      (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid());
  if (othersWrite)
    throw EFileAssociationError("Not written: " + folder.string() + " is writable by other users");
}

}  // namespace

void WriteDataFile(const std::string& dataHome, const std::string& relative,
                   const std::string& bytes) {
  const fs::path home(dataHome);
  std::error_code ec;
  // The data folder itself and its parents are created by path; only the steps below it are
  // guarded against links.
  fs::create_directories(home, ec);
  if (ec)
    throw EFileAssociationError("Cannot create folder " + home.string() + ": " + ec.message());
  // Owner and mode are later read with fstat on this same descriptor, so the folder that is
  // checked is the folder written into.
  TFolderFd folder(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) ThrowFolderError(home, errno);
  CheckOwnFolder(folder.Get(), home);
  // Below the data folder every step is a real folder of this user, opened without following a
  // link, so nothing planted there redirects the write.
  const fs::path rel(relative);
  fs::path reached = home;
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    // The last component is the file name, so the loop stops before it: "mime/packages/x-a.xml"
    // creates or opens mime, then packages, and the file is written in the packages descriptor.
    if (std::next(it) == rel.end()) break;
    const std::string step = it->string();
    reached /= step;
    // EEXIST is accepted; an existing entry that is a file or a link is rejected by the following
    // openat, because O_DIRECTORY and O_NOFOLLOW make it fail.
    if (::mkdirat(folder.Get(), step.c_str(), 0755) != 0 && errno != EEXIST)
      ThrowFolderError(reached, errno);
    const int next =
        ::openat(folder.Get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) ThrowFolderError(reached, errno);
    // The child is opened before the parent's descriptor is closed, as openat needs the parent.
    folder.Reset(next);
    CheckOwnFolder(folder.Get(), reached);
  }
  try {
    WriteFileAtomicallyAt(folder.Get(), rel.filename().string(), bytes, (home / rel).string());
  } catch (const EInOutError& e) {
    throw EFileAssociationError(e.what());
  }
}

namespace {

// Runs a desktop database tool and waits for it; a missing tool is no error.
void RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's standard output and error go to /dev/null; standard input is inherited.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH, and the tool gets this process's environment.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // When the spawn fails there is no child to wait for.
  if (rc != 0) return;
  int status = 0;
  // Waiting means the databases are updated before the caller goes on; a wait cut short by a
  // signal is retried, and the exit status is ignored.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

TAssociationPlace CurrentAssociationPlace() {
  TAssociationPlace place;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, ProgramFile stays empty.
  if (!ec) place.ProgramFile = exe.string();
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  if (xdg && xdg[0] == '/')
    place.DataHome = xdg;
  else if (home && *home)
    place.DataHome = std::string(home) + "/.local/share";
  return place;
}

std::string MimeTypeOfClass(const std::string& classKey) {
  std::string name = Lower(classKey);
  // Every byte other than a-z, 0-9, '.' and '+' becomes '-': "My_File" gives
  // "application/x-my-file".
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+')) c = '-';
  return "application/x-" + name;
}

std::string MimePackagePath(const std::string& classKey) {
  // substr(12) drops "application/": "application/x-tarn-isffile" gives
  // "mime/packages/x-tarn-isffile.xml".
  return "mime/packages/" + MimeTypeOfClass(classKey).substr(12) + ".xml";
}

std::string DesktopEntryPath(const std::string& classKey) {
  // substr(14) drops "application/x-": "application/x-tarn-isffile" gives
  // "applications/tarn-isffile-open.desktop".
  return "applications/" + MimeTypeOfClass(classKey).substr(14) + "-open.desktop";
}

std::string ProgramPlaceProblem(const std::string& programFile) {
  std::error_code ec;
  // canonical needs the file to exist and resolves every link, so the walk below sees only real
  // folders.
  const fs::path program = fs::canonical(programFile, ec);
  if (ec) return "cannot examine " + programFile + ": " + ec.message();
  for (fs::path p = program;; p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
      return "cannot examine " + p.string() + ": " + std::strerror(errno);
    // Unlike CheckOwnFolder, group write is refused here even for the user's own group.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
      return p.string() + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return p.string() + " is writable by other users";
    // The walk ends after the root folder has been checked.
    if (p == p.root_path() || !p.has_parent_path()) break;
  }
  return std::string();
}

std::string DataHomeProblem(const std::string& dataHome) {
  fs::path folder(dataHome);
  for (;;) {
    struct stat link {};
    // lstat checks who owns the entry itself, which may be a link; stat then follows it and checks
    // the owner of the target.
    if (::lstat(folder.c_str(), &link) == 0) {
      if (link.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0)
        return "cannot examine " + folder.string() + ": " + std::strerror(errno);
      if (st.st_uid != ::geteuid())
        return folder.string() + " leads to a folder of another user";
      return std::string();
    }
    // Only a missing entry sends the search one folder up; any other failure is reported.
    if (errno != ENOENT) return "cannot examine " + folder.string() + ": " + std::strerror(errno);
    // When nothing exists up to the root, or up to the first component of a relative path, there
    // is nothing to object to.
    if (folder == folder.root_path() || !folder.has_parent_path()) return std::string();
    folder = folder.parent_path();
  }
}

std::string DesktopExecLine(const std::string& programFile, const std::string& switchArg) {
  // Inside the quotes ", `, $ and \ take a backslash; the value as a whole then escapes its
  // backslashes once more, and a literal % is doubled for the field code expansion.
  std::string quoted = "\"";
  for (char c : programFile) {
    if (c == '\n' || c == '\r')
      throw EFileAssociationError(
          "A desktop entry cannot start a program whose path has a "
          "line break: " +
          programFile);
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string line;
  // Second pass: "/opt/50%/a$b" is first quoted as "/opt/50%/a\$b"; here every backslash is
  // doubled and every % is doubled, which gives "/opt/50%%/a\\$b".
  for (char c : quoted) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '%')
      line += "%%";
    else
      line += c;
  }
  // %f is the desktop's placeholder for one opened file.
  return line + " " + switchArg + " %f";
}

void WriteFileAssociation(const TAssociationPlace& place, const std::string& ext,
                          const std::string& classKey, const std::string& description,
                          const std::string& iconName, const std::string& switchArg,
                          const std::string& applicationName, bool refresh) {
  // Checked before anything is written, so no partial association is left behind.
  if (place.DataHome.empty())
    throw EFileAssociationError(
        "No folder for the file association: neither XDG_DATA_HOME "
        "nor HOME is set");
  const std::string mime = MimeTypeOfClass(classKey);
  const fs::path home(place.DataHome);
  // Built before either file is written, so a program path with a line break throws before any
  // write happens.
  const std::string exec = DesktopExecLine(place.ProgramFile, switchArg);

  // The MIME type needs no escaping because MimeTypeOfClass leaves only letters, digits, '.', '+'
  // and '-'.
  WriteDataFile(place.DataHome, MimePackagePath(classKey),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                "  <mime-type type=\"" +
                    mime +
                    "\">\n"
                    "    <comment>" +
                    XmlEscape(description) +
                    "</comment>\n"
                    "    <icon name=\"" +
                    XmlEscape(iconName) +
                    "\"/>\n"
                    "    <glob pattern=\"*" +
                    XmlEscape(ext) +
                    "\"/>\n"
                    "  </mime-type>\n"
                    "</mime-info>\n");
  // NoDisplay keeps the entry out of menus while it still serves as the handler for the MIME type.
  WriteDataFile(place.DataHome, DesktopEntryPath(classKey),
                "[Desktop Entry]\n"
                "Type=Application\n"
                "Name=" +
                    applicationName +
                    "\n"
                    "Comment=" +
                    description +
                    "\n"
                    "Exec=" +
                    exec +
                    "\n"
                    "Icon=" +
                    iconName +
                    "\n"
                    "MimeType=" +
                    mime +
                    ";\n"
                    "NoDisplay=true\n"
                    "Terminal=false\n");
  // Each tool runs on the folder that its own file was written into.
  if (refresh) {
    RunQuietly({"update-mime-database", (home / "mime").string()});
    RunQuietly({"update-desktop-database", (home / "applications").string()});
  }
}

}  // namespace tarn
