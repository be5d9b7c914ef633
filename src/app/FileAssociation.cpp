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
#include <fstream>
#include <system_error>
#include <vector>

extern char** environ;

namespace tarn {
namespace fs = std::filesystem;
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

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

// Replaces the file in one step, so a desktop that reads it never sees half of it.
void WriteWhole(const fs::path& path, const std::string& content) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    throw EFileAssociationError("Cannot create folder " + path.parent_path().string() + ": " +
                                ec.message());
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out)
      throw EFileAssociationError("Cannot write " + tmp.string() + ": " + std::strerror(errno));
    out << content;
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      throw EFileAssociationError("Cannot write " + tmp.string() + ": " + std::strerror(errno));
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw EFileAssociationError("Cannot write " + path.string() + ": " + ec.message());
  }
}

// Runs a desktop database tool and waits for it; a missing tool is no error.
void RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

TAssociationPlace CurrentAssociationPlace() {
  TAssociationPlace place;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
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
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+')) c = '-';
  return "application/x-" + name;
}

std::string MimePackagePath(const std::string& classKey) {
  return "mime/packages/" + MimeTypeOfClass(classKey).substr(12) + ".xml";
}

std::string DesktopEntryPath(const std::string& classKey) {
  return "applications/" + MimeTypeOfClass(classKey).substr(14) + "-open.desktop";
}

std::string ProgramPlaceProblem(const std::string& programFile) {
  std::error_code ec;
  const fs::path program = fs::canonical(programFile, ec);
  if (ec) return "cannot examine " + programFile + ": " + ec.message();
  for (fs::path p = program;; p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
      return "cannot examine " + p.string() + ": " + std::strerror(errno);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
      return p.string() + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return p.string() + " is writable by other users";
    if (p == p.root_path() || !p.has_parent_path()) break;
  }
  return std::string();
}

std::string DataHomeProblem(const std::string& dataHome) {
  fs::path folder(dataHome);
  for (;;) {
    struct stat link {};
    if (::lstat(folder.c_str(), &link) == 0) {
      if (link.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0)
        return "cannot examine " + folder.string() + ": " + std::strerror(errno);
      if (st.st_uid != ::geteuid())
        return folder.string() + " leads to a folder of another user";
      return std::string();
    }
    if (errno != ENOENT) return "cannot examine " + folder.string() + ": " + std::strerror(errno);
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
  for (char c : quoted) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '%')
      line += "%%";
    else
      line += c;
  }
  return line + " " + switchArg + " %f";
}

void WriteFileAssociation(const TAssociationPlace& place, const std::string& ext,
                          const std::string& classKey, const std::string& description,
                          const std::string& iconName, const std::string& switchArg,
                          const std::string& applicationName, bool refresh) {
  if (place.DataHome.empty())
    throw EFileAssociationError(
        "No folder for the file association: neither XDG_DATA_HOME "
        "nor HOME is set");
  const std::string mime = MimeTypeOfClass(classKey);
  const fs::path home(place.DataHome);
  const std::string exec = DesktopExecLine(place.ProgramFile, switchArg);

  WriteWhole(home / MimePackagePath(classKey),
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
  WriteWhole(home / DesktopEntryPath(classKey),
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
  if (refresh) {
    RunQuietly({"update-mime-database", (home / "mime").string()});
    RunQuietly({"update-desktop-database", (home / "applications").string()});
  }
}

}  // namespace tarn
