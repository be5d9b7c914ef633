// The workstation's dealings with the desktop: the file association of rule set files and the
// configured web page. Message boxes and the desktop opener live in widgets/.
#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>
#include <string>

#include "widgets/DesktopOpen.h"
#include "widgets/PlainMessages.h"

class QWidget;

namespace tarn {

struct TAssociationPlace;

// Writes the association of files ending in ext: the file type named classKey with the
// description, the picture iconIndex of the program (0 the program, 1 a rule set document),
// opened by this program with switchArg and the file. Throws on a file that cannot be written.
void RegisterFileType(const std::string& ext, const std::string& classKey,
                      const std::string& description, int iconIndex, const std::string& switchArg);
// The same for a given program file and data folder, optionally without running the desktop
// database tools.
void RegisterFileType(const TAssociationPlace& place, const std::string& ext,
                      const std::string& classKey, const std::string& description, int iconIndex,
                      const std::string& switchArg, bool refresh);

// The icon drawn at size x size pixels, as PNG bytes.
std::string PngOf(const QIcon& icon, int size);

// The association of rule set files that every start writes for its user; the package installs
// the same one for all users, so that the two name one file type and one desktop file.
inline constexpr const char* kRulesetFileExt = ".isf";
inline constexpr const char* kRulesetFileClass = "TARN_ISFfile";
inline constexpr const char* kRulesetFileDescription = "Marlowgrain Ruleset file";
inline constexpr int kRulesetFileIcon = 1;
inline constexpr const char* kViewerSwitch = "/RSHOW";

// tarn.ini, section "help": the key of the address that "Go to Webpage" opens.
inline constexpr const char* kWebpageSection = "help";
inline constexpr const char* kWebpageKey = "Webpage";
// The configured address when it is a web address, else an empty URL (the bundled help stands in).
QUrl ConfiguredWebpage(const std::string& programDir);

}  // namespace tarn
