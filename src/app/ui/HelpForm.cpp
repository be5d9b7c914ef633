#include "app/ui/HelpForm.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>
#include <stdexcept>

#include "app/ui/ShellStuff.h"
#include "app/ui/TarnApplication.h"
#include "widgets/Cp1252.h"

namespace tarn {
namespace {

bool IsTextFile(const QString& path) {
  return path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

// Text files beside the program may come from anywhere: UTF-8 when they are valid UTF-8, else
// the single-byte code page the rest of the workstation shows.
QString DecodeText(const QByteArray& bytes) {
  return FromUtf8Or1252(bytes.toStdString());
}

[[noreturn]] void Refuse(const QUrl& url) {
  throw std::runtime_error(
      QStringLiteral("Not opened: \"%1\" is neither a help page nor an http or https address")
          .arg(ShownAddress(url))
          .toStdString());
}

}  // namespace

// Reads nothing but the pages of the help folder and the files the window was asked to show, so
// a page cannot pull in other files of the machine; text files arrive as plain text.
class THelpBrowser : public QTextBrowser {
 public:
  THelpBrowser(std::function<bool(const QString&)> inHelpFolder, QWidget* parent)
      : QTextBrowser(parent), inHelpFolder_(std::move(inHelpFolder)) {}

  void Admit(const QString& canonicalPath) { admitted_.insert(canonicalPath); }

  QVariant loadResource(int type, const QUrl& name) override {
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    if (!url.isLocalFile()) return Refused(type);
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty() || !(inHelpFolder_(path) || admitted_.contains(path))) return Refused(type);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Refused(type);
    const QByteArray bytes = file.read(TfrmHelp::kMaxFileBytes);
    if (type == QTextDocument::HtmlResource && IsTextFile(path))
      return QStringLiteral("<pre>%1</pre>").arg(DecodeText(bytes).toHtmlEscaped());
    return bytes;
  }

 private:
  // An empty answer is not enough: Qt reads the address itself when the browser gives no
  // resource, and its image handler also when the bytes are no image, so a refused image is a
  // blank one.
  static QVariant Refused(int type) {
    if (type != QTextDocument::ImageResource) return QByteArray();
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
  }

  std::function<bool(const QString&)> inHelpFolder_;
  QSet<QString> admitted_;
};

TfrmHelp::TfrmHelp(const QString& helpDir, QWidget* parent)
    : QWidget(parent, Qt::Window), helpDir_(QDir::cleanPath(QDir(helpDir).absolutePath())) {
  setObjectName(QStringLiteral("frmHelp"));
  setWindowTitle(QStringLiteral("Help"));
  resize(760, 560);

  browser_ = new THelpBrowser([this](const QString& path) { return InHelpFolder(path); }, this);
  browser_->setObjectName(QStringLiteral("memHelp"));
  // Every click comes to FollowLink, which decides where the link may go.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& link) { Guarded(this, [this, &link] { FollowLink(link); }); });

  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("tbHelp"));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back_ = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"));
  forward_ =
      bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"));
  home_ = bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Home"));
  back_->setObjectName(QStringLiteral("actBack"));
  forward_->setObjectName(QStringLiteral("actForward"));
  home_->setObjectName(QStringLiteral("actHome"));
  back_->setEnabled(false);
  forward_->setEnabled(false);
  connect(back_, &QAction::triggered, browser_, &QTextBrowser::backward);
  connect(forward_, &QAction::triggered, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
  connect(home_, &QAction::triggered, this, [this] { Guarded(home_, [this] { ShowHome(); }); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(browser_, 1);
}

QTextBrowser* TfrmHelp::Browser() const {
  return browser_;
}

bool TfrmHelp::InHelpFolder(const QString& path) const {
  const QString folder = QDir(helpDir_).canonicalPath();
  return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

void TfrmHelp::Load(const QUrl& url) {
  const QFileInfo info(url.toLocalFile());
  const QString canonical = info.canonicalFilePath();
  if (!info.isFile() || !info.isReadable() || canonical.isEmpty())
    throw std::runtime_error(
        QStringLiteral("Cannot open \"%1\": the file is missing or cannot be read")
            .arg(ShownAddress(url))
            .toStdString());
  browser_->Admit(canonical);
  browser_->setSource(url);
  show();
  raise();
  activateWindow();
}

void TfrmHelp::ShowFile(const QString& path) {
  Load(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void TfrmHelp::ShowHome() {
  ShowFile(helpDir_ + QStringLiteral("/index.html"));
}

void TfrmHelp::FollowLink(const QUrl& link) {
  const QUrl target = browser_->source().resolved(link);
  if (IsWebAddress(target)) {
    OpenOnDesktop(target);
    return;
  }
  if (!target.isLocalFile()) Refuse(target);
  const QFileInfo info(target.toLocalFile());
  const QString canonical = info.canonicalFilePath();
  // A page that exists must really lie in the help folder (not be a link out of it); a missing
  // one is judged by its name, so that a broken link of the help reports the missing page.
  const bool inside =
      canonical.isEmpty()
          ? QDir::cleanPath(info.absoluteFilePath()).startsWith(helpDir_ + QLatin1Char('/'))
          : InHelpFolder(canonical);
  if (!inside) Refuse(target);
  Load(target);
}

}  // namespace tarn
