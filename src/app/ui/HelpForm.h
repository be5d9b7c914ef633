// The help window: the HTML pages of the program directory's help/ folder and the information
// texts, shown inside the workstation so that help works without a desktop browser.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QAction;
class QTextBrowser;

namespace tarn {

class THelpBrowser;

class TfrmHelp : public QWidget {
  Q_OBJECT
 public:
  // Larger files are shown cut at this size.
  static constexpr qint64 kMaxFileBytes = 1 << 20;

  // helpDir: the folder of index.html and the pages it links to. The window is a top-level
  // window of its own even with a parent; closing it only hides it.
  explicit TfrmHelp(const QString& helpDir, QWidget* parent = nullptr);

  // Shows a help page, or any other file as plain text when its name ends in ".txt", and brings
  // the window to the front. Throws, naming the file, when it is missing or cannot be read.
  void ShowFile(const QString& path);
  // index.html of the help folder.
  void ShowHome();
  // A click on a link: a page of the help folder opens here, an http or https address goes to
  // the desktop, anything else is refused. Throws on a refusal and on a failed opening.
  void FollowLink(const QUrl& link);

  QTextBrowser* Browser() const;
  QAction* BackAction() const { return back_; }
  QAction* ForwardAction() const { return forward_; }
  QAction* HomeAction() const { return home_; }

 private:
  void Load(const QUrl& url);
  bool InHelpFolder(const QString& path) const;

  QString helpDir_;
  THelpBrowser* browser_;
  QAction* back_;
  QAction* forward_;
  QAction* home_;
};

}  // namespace tarn
