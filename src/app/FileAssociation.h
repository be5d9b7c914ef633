// The desktop's file association for rule set files: a shared-mime-info package that names the
// file type and a desktop entry that opens such files with this program in its viewer mode,
// both in the user's XDG data folder. Rewritten at every start so that it follows the program
// file when that moves.
#pragma once

#include <stdexcept>
#include <string>

namespace tarn {

// Writing the association failed. The message names the file and the system's reason.
class EFileAssociationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TAssociationPlace {
  std::string ProgramFile;  // absolute path of the program that opens the files
  std::string DataHome;     // the XDG data folder ($XDG_DATA_HOME or ~/.local/share)
};

// The running program and the user's data folder. DataHome is empty when neither
// $XDG_DATA_HOME nor $HOME is set.
TAssociationPlace CurrentAssociationPlace();

// The MIME type name made from a class key: "TARN_ISFfile" -> "application/x-tarn-isffile".
std::string MimeTypeOfClass(const std::string& classKey);

// The file names the association writes, relative to DataHome.
std::string MimePackagePath(const std::string& classKey);
std::string DesktopEntryPath(const std::string& classKey);

// The Exec value of the desktop entry: the quoted program path, the switch and the file
// placeholder, escaped as desktop entries require. Throws EFileAssociationError for a path
// that a desktop entry cannot hold (a line break).
std::string DesktopExecLine(const std::string& programFile, const std::string& switchArg);

// Why the desktop must not be pointed at this program file, or "" when it may: the file and
// every folder above it must belong to root or to this user and be writable by nobody else (a
// world-writable folder such as /tmp lets another user replace the program the desktop runs).
std::string ProgramPlaceProblem(const std::string& programFile);

// Why the association must not be written into the data folder, or "" when it may: the folder
// (or, while it does not exist, the nearest folder above it that does) and any link to it must
// belong to this process's user. Root started with another user's environment (sudo -E) would
// otherwise write through links that user planted there.
std::string DataHomeProblem(const std::string& dataHome);

// Writes (replacing) one file of the association, relative names a file below dataHome. The data
// folder and each folder below it must belong to this user and be writable by nobody else; the
// folders below it are created where missing and opened without following links, and the file is
// replaced through a temporary in its folder (see WriteFileAtomicallyAt). Throws
// EFileAssociationError.
void WriteDataFile(const std::string& dataHome, const std::string& relative,
                   const std::string& bytes);

// Writes (replacing) the MIME package and the desktop entry. iconName names the icon of the
// file type in the desktop's icon theme. When refresh is true, runs update-mime-database and
// update-desktop-database on the folders where those tools are installed; their absence or
// failure is not an error. Throws EFileAssociationError when a file cannot be written.
void WriteFileAssociation(const TAssociationPlace& place, const std::string& ext,
                          const std::string& classKey, const std::string& description,
                          const std::string& iconName, const std::string& switchArg,
                          const std::string& applicationName, bool refresh);

}  // namespace tarn
