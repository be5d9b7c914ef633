// The capture files opened last, newest first: kept in tarn.ini ([recent] File1 to File5) and
// listed in the File menu before the separator after "&Open", as "&1 name" entries whose tool
// tip is the whole path.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace tarn {

class TRecentFiles : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxFiles = 5;

  // Entries go into menu just before `before`; choosing one calls open with its path.
  TRecentFiles(std::string iniPath, QMenu* menu, QAction* before,
               std::function<void(const QString&)> open, QObject* parent = nullptr);

  const QStringList& Files() const { return files_; }
  // path to the top of the list (once), the oldest beyond kMaxFiles gone; saved at once. A
  // failed save leaves the list as shown and says why in the return value (empty: saved).
  QString Add(const QString& path);

 private:
  void Rebuild();

  std::string iniPath_;
  QPointer<QMenu> menu_;
  QPointer<QAction> before_;
  std::function<void(const QString&)> open_;
  QStringList files_;
  std::vector<QPointer<QAction>> entries_;
};

}  // namespace tarn
