// The workstation's dealings with the desktop: the file association of rule set files and the
// "Warning" message box of refusals.
#pragma once

#include <QString>
#include <string>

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

// A refusal or notice to the operator: a message box titled "Warning" with the warning icon
// and an OK button.
void ShowWarning(QWidget* parent, const QString& text);

}  // namespace tarn
