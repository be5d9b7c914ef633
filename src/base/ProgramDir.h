// The program directory: the folder that holds every file of the system under a fixed name; the
// current directory is never used.
//
// Run from a build tree, it is the folder of the running executable. Installed (the executable
// in PREFIX/bin beside the shipped data in PREFIX/share/tarn), the program may not write under
// the prefix, so each user gets a program directory of their own, $XDG_DATA_HOME/tarn (by default
// ~/.local/share/tarn), laid out from the shipped data as the build lays out its tree.
#pragma once

#include <stdexcept>
#include <string>

namespace tarn {

// The program directory could not be found, created or laid out; the message says which folder
// and why.
class EProgramDirError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the files of one executable live.
struct TProgramPlace {
  bool Installed = false;
  std::string DataDir;    // installed: the shipped data; else the executable's folder
  std::string HelperDir;  // the folder of the capture helper
};

// Directory of the running executable, without a trailing '/'. Falls back to "." only when
// /proc/self/exe cannot be read.
std::string ExecutableDirectory();

// The place of an executable in exeDir: installed when the installed data folder exists at its
// fixed position relative to exeDir.
TProgramPlace ProgramPlaceOf(const std::string& exeDir);

// The per-user program directory of an installed program, from XDG_DATA_HOME (absolute only)
// or HOME; "" when neither gives one.
std::string UserProgramDirectory();

// Creates dir (mode 0700, missing parents too) and lays out the shipped data of dataDir in it:
// shipped files are brought up to date, while ruleset.rlf and rules/ are only created when
// missing, so the user's own rule sets and list are never replaced. Refuses a dir that is a
// link of another user, or a folder that belongs to another user or that others may write,
// before it writes anything.
void PrepareUserProgramDirectory(const std::string& dir, const std::string& dataDir);

// The program directory of this process: the executable's folder, or installed the prepared
// per-user directory. Throws EProgramDirError when the per-user one cannot serve.
std::string ProgramDirectory();

// The folder of the capture helper tarn-capture for this process.
std::string CaptureHelperDirectory();

// dir + "/" + name, without doubling the separator.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace tarn
