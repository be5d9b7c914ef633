// The Help menu, the about box's "Go to Webpage" and the help window, over a program directory
// holding the real help pages: pages open inside the workstation, links leave it only for the
// browser, and every opening that fails leaves an error row in the system log.
#include "app/ui/HelpForm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/ui/AboutForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/ShellStuff.h"
#include "app/ui/SysLogModel.h"
#include "app/ui/SystemLogForm.h"
#include "app/ui/TarnApplication.h"
#include "support/NextModal.h"
#include "support/TempDir.h"

using tarn::TfrmHelp;
using tarn::TfrmMain;
using tarn::TMainCommand;
using tarn::test::TTempDir;

namespace {

QString Dir(const TTempDir& dir) {
  return QString::fromStdString(dir.Path().string());
}

// A program directory with the help pages that ship with the program.
void CopyHelpPages(const TTempDir& dir) {
  std::filesystem::copy(std::filesystem::path(TARN_DATA_DIR) / "help", dir.Path() / "help");
}

std::vector<std::pair<int, QString>> Rows(const TfrmMain& form) {
  std::vector<std::pair<int, QString>> rows;
  for (const auto& e : form.SystemLogWindow()->Model()->Entries())
    rows.emplace_back(e.Kind, e.Message);
  return rows;
}

// The one error row a failed opening leaves, or an empty text when there is none or several.
QString OnlyErrorRow(const TfrmMain& form) {
  const auto rows = Rows(form);
  if (rows.size() != 1 || rows[0].first != 2) return {};
  return rows[0].second;
}

TfrmHelp* HelpOf(const TfrmMain& form) {
  return form.findChild<TfrmHelp*>();
}

QString Shown(const TfrmMain& form) {
  TfrmHelp* help = HelpOf(form);
  return help && help->isVisible() ? help->Browser()->source().toLocalFile() : QString();
}

// Stands in for the desktop while alive: records what would have been opened and answers with
// Result.
class TDesktopStandIn {
 public:
  TDesktopStandIn() {
    previous_ = tarn::SetDesktopOpener([this](const QUrl& url) {
      Opened << url;
      return Result;
    });
  }
  ~TDesktopStandIn() { tarn::SetDesktopOpener(previous_); }
  QList<QUrl> Opened;
  bool Result = true;

 private:
  tarn::TDesktopOpener previous_;
};

// Clicks the first link to href in the browser, as the operator would.
void ClickLink(QTextBrowser* browser, const QString& href) {
  QTextDocument* doc = browser->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().anchorHref() != href) continue;
      QTextCursor cursor(doc);
      cursor.setPosition(fragment.position() + 1);
      const QPoint at = browser->cursorRect(cursor).center();
      QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
      return;
    }
  }
  QFAIL(qPrintable("no link to " + href));
}

using tarn::test::OnNextModal;

}  // namespace

// Anything that bypasses the desktop stand-in and reaches Qt's own opener lands here.
class TLeakCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Leaked;
 public slots:
  void Open(const QUrl& url) { Leaked << url; }
};

class HelpFormTest : public QObject {
  Q_OBJECT
  TLeakCatcher leaks_;
  const QStringList schemes_{"http", "https", "file", "mailto", "ftp"};

 private slots:
  void initTestCase() {
    for (const QString& s : schemes_) QDesktopServices::setUrlHandler(s, &leaks_, "Open");
  }
  void cleanupTestCase() {
    for (const QString& s : schemes_) QDesktopServices::unsetUrlHandler(s);
  }
  void cleanup() { QCOMPARE(leaks_.Leaked, QList<QUrl>()); }

  void contentShowsTheBundledPagesAndTheirLinksInsideTheWorkstation() {
    TTempDir dir;
    CopyHelpPages(dir);
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    TDesktopStandIn desktop;
    const QString index = Dir(dir) + "/help/index.html";
    const QString capture = Dir(dir) + "/help/capture.html";

    form.Action(TMainCommand::Content)->trigger();
    TfrmHelp* help = HelpOf(form);
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    QCOMPARE(Shown(form), index);
    QVERIFY(help->Browser()->toPlainText().contains("Topics"));
    QVERIFY(!help->BackAction()->isEnabled());

    ClickLink(help->Browser(), "capture.html");
    QCOMPARE(Shown(form), capture);
    QVERIFY(help->Browser()->toPlainText().contains("Start"));
    QVERIFY(help->BackAction()->isEnabled());

    help->BackAction()->trigger();
    QCOMPARE(Shown(form), index);
    QVERIFY(help->ForwardAction()->isEnabled());
    help->ForwardAction()->trigger();
    QCOMPARE(Shown(form), capture);
    help->HomeAction()->trigger();
    QCOMPARE(Shown(form), index);

    // Closing only hides the window; the next command brings back the same one.
    help->close();
    form.Action(TMainCommand::Content)->trigger();
    QCOMPARE(HelpOf(form), help);
    QVERIFY(help->isVisible());
    QCOMPARE(form.findChildren<TfrmHelp*>().size(), 1);
    QCOMPARE(desktop.Opened, QList<QUrl>());
    QCOMPARE(Rows(form).size(), size_t(0));
  }

  // Every link of every page that ships opens a page of the help (or goes to the browser), and
  // every page is drawn with the help's stylesheet.
  void everyBundledPageAndLinkOpensInTheHelp() {
    TTempDir dir;
    CopyHelpPages(dir);
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    TDesktopStandIn desktop;
    form.Action(TMainCommand::Content)->trigger();
    TfrmHelp* help = HelpOf(form);
    const QStringList pages =
        QDir(Dir(dir) + "/help").entryList({"*.html"}, QDir::Files, QDir::Name);
    QVERIFY(pages.size() > 1);
    for (const QString& page : pages) {
      const QString path = Dir(dir) + "/help/" + page;
      help->ShowFile(path);
      QVERIFY2(help->Browser()->document()->toHtml().contains("#14365e"), qPrintable(page));
      QStringList links;
      QTextDocument* doc = help->Browser()->document();
      for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
          if (it.fragment().charFormat().isAnchor())
            links << it.fragment().charFormat().anchorHref();
      for (const QString& link : links) {
        help->ShowFile(path);
        emit help->Browser()->anchorClicked(QUrl(link));
        const QString shown = Shown(form);
        QVERIFY2(shown.startsWith(Dir(dir) + "/help/") || !desktop.Opened.isEmpty(),
                 qPrintable(page + ": " + link));
        QVERIFY2(Rows(form).empty(), qPrintable(page + ": " + link));
      }
    }
  }

  // Where a clicked link goes: pages of the help folder stay inside, web addresses go to the
  // desktop, everything else is refused with an error row and the page stays.
  void linksLeaveTheHelpOnlyForTheBrowser_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("desktopOpens");
    QTest::addColumn<QString>("toDesktop");   // empty: nothing handed to the desktop
    QTest::addColumn<QString>("shownPage");   // relative to the program directory
    QTest::addColumn<QString>("errorStart");  // empty: no row
    QTest::newRow("help page") << "logs.html" << true << ""
                               << "help/logs.html"
                               << "";
    QTest::newRow("anchor in page") << "#x" << true << ""
                                    << "help/index.html"
                                    << "";
    QTest::newRow("web address") << "https://example.org/ids?a=1" << true
                                 << "https://example.org/ids?a=1"
                                 << "help/index.html"
                                 << "";
    QTest::newRow("plain http") << "http://10.0.0.1:8080/" << true << "http://10.0.0.1:8080/"
                                << "help/index.html"
                                << "";
    QTest::newRow("desktop fails") << "https://example.org/" << false << "https://example.org/"
                                   << "help/index.html"
                                   << "The desktop could not open";
    QTest::newRow("mail") << "mailto:ops@example.org" << true << ""
                          << "help/index.html"
                          << "Not opened";
    QTest::newRow("ftp") << "ftp://example.org/x" << true << ""
                         << "help/index.html"
                         << "Not opened";
    QTest::newRow("web without host") << "http:///x" << true << ""
                                      << "help/index.html"
                                      << "Not opened";
    QTest::newRow("file beside the help") << "../tarn.ini" << true << ""
                                          << "help/index.html"
                                          << "Not opened";
    QTest::newRow("absolute file") << "file:///etc/hostname" << true << ""
                                   << "help/index.html"
                                   << "Not opened";
    QTest::newRow("link out of the folder") << "escape.html" << true << ""
                                            << "help/index.html"
                                            << "Not opened";
    QTest::newRow("missing page") << "gone.html" << true << ""
                                  << "help/index.html"
                                  << "Cannot open \"DIR/help/gone.html\"";
  }
  void linksLeaveTheHelpOnlyForTheBrowser() {
    QFETCH(QString, link);
    QFETCH(bool, desktopOpens);
    QFETCH(QString, toDesktop);
    QFETCH(QString, shownPage);
    QFETCH(QString, errorStart);
    TTempDir dir;
    CopyHelpPages(dir);
    dir.Write("tarn.ini", "[network]\nINTERNAL=10\n");
    dir.Write("outside.html", "<p>not help</p>");
    std::filesystem::create_symlink(dir.Path() / "outside.html", dir.Path() / "help/escape.html");
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    TDesktopStandIn desktop;
    desktop.Result = desktopOpens;
    form.Action(TMainCommand::Content)->trigger();

    emit HelpOf(form)->Browser()->anchorClicked(QUrl(link));

    QCOMPARE(desktop.Opened, toDesktop.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(toDesktop)});
    QCOMPARE(Shown(form), Dir(dir) + "/" + shownPage);
    if (errorStart.isEmpty()) {
      QCOMPARE(Rows(form).size(), size_t(0));
    } else {
      const QString row = OnlyErrorRow(form);
      QVERIFY2(row.startsWith("Error: Object=frmHelp, Message=" +
                              QString(errorStart).replace("DIR", Dir(dir))),
               qPrintable(row));
    }
  }

  // What a page pulls in from outside the help folder is never read, neither by the window nor
  // by Qt on its own. The page points at a FIFO, whose opening for reading waits for a writer: a
  // watcher that opens it for writing whenever a reader waits counts every opening, so a read
  // shows in the count instead of blocking the window.
  void resourcesOutsideTheHelpFolderAreNeverRead() {
    TTempDir dir;
    std::filesystem::create_directory(dir.Path() / "help");
    const std::string fifo = dir.File("outside.fifo");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string png = dir.File("outside.png");
    QImage shot(3, 2, QImage::Format_RGB32);
    shot.fill(Qt::red);
    QVERIFY(shot.save(QString::fromStdString(png), "PNG"));
    dir.Write("help/index.html",
              "<html><head><link rel=\"stylesheet\" href=\"" + fifo +
                  "\"></head><body><img src=\"" + fifo + "\"><img src=\"file://" + fifo +
                  "\"><img src=\"../outside.fifo\"><img src=\"" + png + "\"></body></html>");
    std::atomic<bool> stop{false};
    std::atomic<int> openings{0};
    std::thread watcher([&] {
      while (!stop) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          ++openings;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });

    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    form.Action(TMainCommand::Content)->trigger();
    TfrmHelp* help = HelpOf(form);
    QCOMPARE(Shown(form), Dir(dir) + "/help/index.html");
    help->Browser()->grab();  // lays the page out and draws its images
    const QVariant shown = help->Browser()->document()->resource(QTextDocument::ImageResource,
                                                                 QUrl(QString::fromStdString(png)));
    stop = true;
    watcher.join();

    QCOMPARE(openings.load(), 0);
    QVERIFY(!shown.isNull());
    const QImage image = shown.metaType() == QMetaType::fromType<QImage>()
                             ? shown.value<QImage>()
                             : QImage::fromData(shown.toByteArray());
    QVERIFY(image.size() != shot.size());
    QCOMPARE(Rows(form).size(), size_t(0));
  }

  void failedOpeningsLeaveAnErrorRowNamingTheFile() {
    TTempDir dir;  // no help folder, no information texts
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    TDesktopStandIn desktop;
    const struct {
      TMainCommand Command;
      const char* Object;
      const char* File;
    } cases[] = {
        {TMainCommand::Content, "actContent", "help/index.html"},
        {TMainCommand::LatestInformation, "actLatestInformation", "latest.txt"},
        {TMainCommand::BugFaqList, "actBugFaqList", "bugfaq.txt"},
        {TMainCommand::GoToWebpage, "actGoToWebpage", "help/index.html"},
    };
    std::vector<std::pair<int, QString>> expected;
    for (const auto& c : cases) {
      form.Action(c.Command)->trigger();
      QCOMPARE(Shown(form), QString());
      expected.emplace_back(2, QString("Error: Object=%1, Message=Cannot open \"%2/%3\": the file "
                                       "is missing or cannot be read")
                                   .arg(c.Object, Dir(dir), c.File));
    }

    // A tarn.chm the desktop cannot open.
    dir.Write("tarn.chm", "x");
    desktop.Result = false;
    form.Action(TMainCommand::Content)->trigger();
    QCOMPARE(desktop.Opened, QList<QUrl>{QUrl::fromLocalFile(Dir(dir) + "/tarn.chm")});
    expected.emplace_back(
        2, QString("Error: Object=actContent, Message=The desktop could not open \"%1/tarn.chm\"")
               .arg(Dir(dir)));
    QCOMPARE(Rows(form), expected);
  }

  void contentHandsARealChmToTheDesktop() {
    TTempDir dir;
    CopyHelpPages(dir);
    dir.Write("tarn.chm", "x");
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    TDesktopStandIn desktop;
    form.Action(TMainCommand::Content)->trigger();
    QCOMPARE(desktop.Opened, QList<QUrl>{QUrl::fromLocalFile(Dir(dir) + "/tarn.chm")});
    QCOMPARE(Shown(form), QString());
    QCOMPARE(Rows(form).size(), size_t(0));
  }

  // The texts are shown as they are: markup in them is text, and a file in the single-byte code
  // page reads as well as one in UTF-8.
  void informationTextsShowAsPlainText() {
    TTempDir dir;
    CopyHelpPages(dir);
    dir.Write("latest.txt", "<b>bold?</b> & caf\xC3\xA9\n<a href=\"file:///etc\">x</a>");
    dir.Write("bugfaq.txt", "Q: caf\xE9?");
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    form.Action(TMainCommand::LatestInformation)->trigger();
    TfrmHelp* help = HelpOf(form);
    QCOMPARE(Shown(form), Dir(dir) + "/latest.txt");
    QCOMPARE(help->Browser()->toPlainText(),
             QString::fromUtf8("<b>bold?</b> & caf\xC3\xA9\n<a href=\"file:///etc\">x</a>"));
    form.Action(TMainCommand::BugFaqList)->trigger();
    QCOMPARE(help->Browser()->toPlainText(), QString::fromUtf8("Q: caf\xC3\xA9?"));
    help->BackAction()->trigger();
    QCOMPARE(Shown(form), Dir(dir) + "/latest.txt");
    help->HomeAction()->trigger();
    QCOMPARE(Shown(form), Dir(dir) + "/help/index.html");
    QCOMPARE(Rows(form).size(), size_t(0));
  }

  // tarn.ini's [help] Webpage, when it is a web address, goes to the desktop; anything else
  // shows the bundled help. The about box's button does exactly the same.
  void goToWebpageOpensTheConfiguredAddressOrTheBundledHelp_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("toDesktop");  // empty: the bundled help instead
    QTest::newRow("no file") << ""
                             << "";
    QTest::newRow("no key") << "[network]\nINTERNAL=10\n"
                            << "";
    QTest::newRow("https") << "[Help]\nwebpage = https://ids.example.org/start \n"
                           << "https://ids.example.org/start";
    QTest::newRow("http with port") << "[help]\nWebpage=http://10.1.1.1:8080/x\n"
                                    << "http://10.1.1.1:8080/x";
    QTest::newRow("key in another section") << "[network]\nWebpage=https://a.example/\n"
                                            << "";
    QTest::newRow("file") << "[help]\nWebpage=file:///etc/passwd\n"
                          << "";
    QTest::newRow("script") << "[help]\nWebpage=javascript:alert(1)\n"
                            << "";
    QTest::newRow("no host") << "[help]\nWebpage=https:///x\n"
                             << "";
    QTest::newRow("relative") << "[help]\nWebpage=ids.example.org\n"
                              << "";
    QTest::newRow("empty") << "[help]\nWebpage=\n"
                           << "";
  }
  void goToWebpageOpensTheConfiguredAddressOrTheBundledHelp() {
    QFETCH(QString, ini);
    QFETCH(QString, toDesktop);
    TTempDir dir;
    CopyHelpPages(dir);
    if (!ini.isEmpty()) dir.Write("tarn.ini", ini.toStdString());
    const QList<QUrl> expectedOpened =
        toDesktop.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(toDesktop)};
    const QString expectedShown = toDesktop.isEmpty() ? Dir(dir) + "/help/index.html" : QString();

    {
      TfrmMain form(Dir(dir));
      form.CreateSystemLog();
      TDesktopStandIn desktop;
      form.Action(TMainCommand::GoToWebpage)->trigger();
      QCOMPARE(desktop.Opened, expectedOpened);
      QCOMPARE(Shown(form), expectedShown);
      QCOMPARE(Rows(form).size(), size_t(0));
    }
    {
      TfrmMain form(Dir(dir));
      form.CreateSystemLog();
      TDesktopStandIn desktop;
      OnNextModal([](QWidget* modal) {
        QVERIFY(qobject_cast<tarn::TfrmAbout*>(modal));
        modal->findChild<QPushButton*>("cmdWebpage")->click();
      });
      form.Action(TMainCommand::About)->trigger();
      QVERIFY(!QApplication::activeModalWidget());  // the box closed
      QCOMPARE(desktop.Opened, expectedOpened);
      QCOMPARE(Shown(form), expectedShown);
      QCOMPARE(Rows(form).size(), size_t(0));
    }
  }

  void webpageTheDesktopCannotOpenLeavesAnErrorRow() {
    TTempDir dir;
    dir.Write("tarn.ini", "[help]\nWebpage=https://ids.example.org/\n");
    TfrmMain form(Dir(dir));
    form.CreateSystemLog();
    TDesktopStandIn desktop;
    desktop.Result = false;
    form.Action(TMainCommand::GoToWebpage)->trigger();
    QCOMPARE(OnlyErrorRow(form), QString("Error: Object=actGoToWebpage, Message=The desktop could "
                                         "not open \"https://ids.example.org/\""));
  }
};

int main(int argc, char** argv) {
  tarn::TApplication app(argc, argv);
  HelpFormTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "HelpForm_test.moc"
