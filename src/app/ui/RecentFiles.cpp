// The recent capture files of the File menu.
#include "app/ui/RecentFiles.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include "base/IniFile.h"
#include "widgets/PlainToolTip.h"

namespace tarn {
namespace {

// The section of tarn.ini that holds the list, one key per slot.
constexpr const char* kSection = "recent";

// Turns a zero-based slot into its key: slot 0 gives "File1", slot 4 gives "File5".
std::string KeyOf(int i) {
  return "File" + std::to_string(i + 1);
}

}  // namespace

TRecentFiles::TRecentFiles(std::string iniPath, QMenu* menu, QAction* before,
                           std::function<void(const QString&)> open, QObject* parent)
    : QObject(parent),
      iniPath_(std::move(iniPath)),
      menu_(menu),
      before_(before),
      open_(std::move(open)) {
  const TIniFile ini = TIniFile::Load(iniPath_);
  for (int i = 0; i < kMaxFiles; ++i) {
    // File names are bytes; the file keeps them as they are.
    const std::string value = ini.Read(kSection, KeyOf(i), "");
    const QString path = QFile::decodeName(QByteArray::fromStdString(value));
    // Empty values and repeated paths are skipped, so the list keeps the first of each path in key
    // order and has no gaps.
    if (!value.empty() && !files_.contains(path)) files_ << path;
  }
  Rebuild();
}

QString TRecentFiles::Add(const QString& path) {
  // Removing first and then prepending moves a path already listed to the top without growing the
  // list; a new path on a full list of five makes six, and the oldest is dropped.
  files_.removeAll(path);
  files_.prepend(path);
  while (files_.size() > kMaxFiles) files_.removeLast();
  // The menu is rebuilt before the save, so it shows the new order even when writing fails.
  Rebuild();
  try {
    // Every slot is written, the unused ones as empty strings: with two files, File3 to File5 are
    // cleared.
    for (int i = 0; i < kMaxFiles; ++i)
      WriteProfileString(iniPath_, kSection, KeyOf(i),
                         i < files_.size() ? QFile::encodeName(files_[i]).toStdString() : "");
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  }
  return {};
}

void TRecentFiles::Rebuild() {
  // Entries the menu has already destroyed read as null here, and deleting null does nothing.
  for (const QPointer<QAction>& a : entries_) delete a.data();
  entries_.clear();
  if (!menu_) return;
  for (int i = 0; i < files_.size(); ++i) {
    const QString path = files_[i];
    // "&&" keeps an ampersand of the name from becoming a mnemonic.
    QString name = QFileInfo(path).fileName();
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name), menu_);
    a->setObjectName(QStringLiteral("actRecentFile%1").arg(i + 1));
    a->setToolTip(PlainToolTip(path));
    a->setStatusTip(path);
    connect(a, &QAction::triggered, this, [this, path] {
      if (open_) open_(path);
    });
    // A null `before` makes insertAction append the entry at the end of the menu.
    menu_->insertAction(before_, a);
    entries_.push_back(a);
  }
}

}  // namespace tarn
