// The small windows and pieces of the shell: the start-up sequence, the progress window, the
// system log rows and how the log follows them, MDI tiling, the splash and the single-byte text
// bridge.
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QTreeView>
#include <QtTest>

#include "app/ui/MainForm.h"
#include "app/ui/ProgressForm.h"
#include "app/ui/SplashForm.h"
#include "app/ui/SysLogModel.h"
#include "app/ui/SystemLogForm.h"
#include "app/ui/Workstation.h"
#include "support/TempDir.h"
#include "support/ViewRows.h"
#include "widgets/Cp1252.h"
#include "widgets/FollowTail.h"
#include "widgets/KeepAliveSubWindow.h"
#include "widgets/MdiTiling.h"

using tarn::TfrmMain;

// A Qt Test fixture whose private slots each build one piece of the shell on its own and check
// what it shows. The pieces are a workstation started from a temporary program directory with no
// splash or load pause, a progress window, a system log model or window, a bare MDI area, the
// splash and the code page converters. Each data-driven slot has a matching _data slot, and Qt
// Test runs it once per row, read through QFETCH. Slots that measure scrolling or geometry show
// their widget and wait for it to be exposed first, so the sizes they compare are real laid-out
// sizes.
class ShellWindowsTest : public QObject {
  Q_OBJECT
 private slots:
  // The two callbacks write down the state of main at the moment they are called: the temporary
  // rules open before any system log window exists, and the monitors are created once the log and
  // progress windows exist but before the log has its first entry.
  void startUpRunsInItsOrder() {
    tarn::test::TTempDir dir;
    QStringList steps;
    tarn::TWorkstationOptions options;
    options.ProgramDir = QString::fromStdString(dir.Path().string());
    // Zero pauses let StartWorkstation finish without waiting on timers, and both callbacks have
    // already run when it returns.
    options.SplashMs = 0;
    options.LoadPauseMs = 0;
    options.OpenTemporaryRules = [&](TfrmMain& main) {
      steps << (main.SystemLogWindow() ? "temp rules after system log" : "temp rules");
      auto* w = new QWidget;
      w->setObjectName("temp");
      main.AttachChild(tarn::TMainChild::TemporaryRules, w);
    };
    options.CreateMonitorWindows = [&](TfrmMain& main) {
      steps << ((main.SystemLogWindow() && main.ProgressWindow() &&
                 main.SystemLogWindow()->Model()->Entries().empty())
                    ? "monitors"
                    : "monitors out of order");
      // The first letter picks the slot: "sniffer" is attached as Trafficmonitor and "log" as
      // IdsLog.
      for (const char* name : {"sniffer", "log"}) {
        auto* w = new QWidget;
        w->setObjectName(name);
        main.AttachChild(
            name[0] == 's' ? tarn::TMainChild::Trafficmonitor : tarn::TMainChild::IdsLog, w);
      }
    };
    const auto main = tarn::StartWorkstation(options);
    QCOMPARE(steps, QStringList({"temp rules", "monitors"}));

    std::vector<std::pair<int, QString>> rows;
    for (const auto& e : main->SystemLogWindow()->Model()->Entries())
      rows.emplace_back(e.Kind, e.Message);
    // Both start-up rows are of kind 1, and panel 1 shows the second row's text without " loaded".
    QCOMPARE(rows, (std::vector<std::pair<int, QString>>{{1, "Starting Application..."},
                                                         {1, "0 Rules from 1 Sets loaded"}}));
    QCOMPARE(main->PanelText(1), QString("0 Rules from 1 Sets"));

    QStringList children;
    for (QMdiSubWindow* sub : main->MdiArea()->subWindowList(QMdiArea::CreationOrder))
      children << sub->widget()->objectName();
    // Creation order puts the system log's sub-window between the temporary rules and the two
    // monitors.
    QCOMPARE(children, QStringList({"temp", "frmSystemLog", "sniffer", "log"}));

    QVERIFY(main->isVisible());
    QVERIFY(main->windowState() & Qt::WindowMaximized);
    QVERIFY(!main->ProgressWindow()->isVisible());
    for (QWidget* w : QApplication::topLevelWidgets())
      QVERIFY2(!qobject_cast<tarn::TfrmSplash*>(w), "the splash outlives the start");
    // Tiled horizontally: one above another, each the full width.
    const int width = main->MdiArea()->viewport()->width();
    int y = 0;
    for (QMdiSubWindow* sub : main->MdiArea()->subWindowList(QMdiArea::CreationOrder)) {
      QCOMPARE(sub->geometry().width(), width);
      QCOMPARE(sub->geometry().y(), y);
      y += sub->geometry().height();
    }
    // The heights add up to exactly the viewport height, so the tiling leaves no gap and no
    // overlap.
    QCOMPARE(y, main->MdiArea()->viewport()->height());
  }

  // INTERNAL of tarn.ini in CIDR form is read as the prefix it means; one that no address can
  // begin with is kept, and said once in the system log as soon as the log exists.
  void startUpReadsInternalAndWarnsOfOneNoAddressBeginsWith_data() {
    // Columns: the INTERNAL line written to tarn.ini (empty means no file at all), the prefix
    // StartWorkstation should keep, and the start of the expected warning (empty means none).
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("internal");
    QTest::addColumn<QString>("warning");
    // With no tarn.ini the internal network is the default "192.168.1".
    QTest::newRow("no file") << QString() << "192.168.1" << QString();
    QTest::newRow("plain prefix") << "INTERNAL=10.10.1"
                                  << "10.10.1" << QString();
    QTest::newRow("network") << "INTERNAL=10.0.0.0/8"
                             << "10." << QString();
    // A /32 keeps all four octets and still ends in a dot.
    QTest::newRow("one host") << "INTERNAL=192.168.1.7/32"
                              << "192.168.1.7." << QString();
    QTest::newRow("every address") << "INTERNAL=0.0.0.0/0"
                                   << "" << QString();
    // A /20 cuts across an octet, so the text is kept exactly as written and a warning is logged.
    QTest::newRow("off the octets")
        << "INTERNAL=192.168.1.0/20"
        << "192.168.1.0/20"
        << "tarn.ini: INTERNAL \"192.168.1.0/20\" can match no address (the length of a network "
           "in CIDR form must be /0, /8, /16, /24 or /32); accepted forms: ";
    QTest::newRow("no address") << "INTERNAL=abc"
                                << "abc"
                                << "tarn.ini: INTERNAL \"abc\" can match no address (no dotted "
                                   "address begins with it); accepted forms: ";
  }
  void startUpReadsInternalAndWarnsOfOneNoAddressBeginsWith() {
    QFETCH(QString, ini);
    QFETCH(QString, internal);
    QFETCH(QString, warning);
    tarn::test::TTempDir dir;
    // The line is written under a [network] section.
    if (!ini.isEmpty()) dir.Write("tarn.ini", "[network]\n" + ini.toStdString() + "\n");
    tarn::TWorkstationOptions options;
    options.ProgramDir = QString::fromStdString(dir.Path().string());
    options.SplashMs = 0;
    options.LoadPauseMs = 0;
    const auto main = tarn::StartWorkstation(options);
    QCOMPARE(QString::fromStdString(main->InternalNetwork()), internal);

    const auto& rows = main->SystemLogWindow()->Model()->Entries();
    // A warning adds one row between "Starting Application..." and the "loaded" row, which makes
    // three rows in place of two.
    QCOMPARE(rows.size(), size_t(warning.isEmpty() ? 2 : 3));
    QCOMPARE(rows.front().Message, QString("Starting Application..."));
    QVERIFY(rows.back().Message.endsWith(" loaded"));
    if (warning.isEmpty()) return;
    // The warning row has kind 2, while the start-up rows have kind 1.
    QCOMPARE(rows[1].Kind, 2);
    QVERIFY2(rows[1].Message.startsWith(warning), qPrintable(rows[1].Message));
    QVERIFY2(rows[1].Message.contains("192.168.1.0/24"), qPrintable(rows[1].Message));
  }

  // filledPermille is 1000 * (value - minimum) / (maximum - minimum); for example, 150 of 200
  // gives 1000 * 150 / 200 = 750.
  void setProgressShowsMaximumBeforePosition_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("filledPermille");
    // Both ends at 0 would turn a QProgressBar into a busy indicator, so the check at the end also
    // requires maximum > minimum.
    QTest::newRow("0 of 0 is an empty bar") << 0 << 0 << 0;
    QTest::newRow("1 of 1 is a full bar") << 1 << 1 << 1000;
    // 150 lies beyond the bar's starting range, and QProgressBar ignores a value outside its
    // range, so the maximum has to be set before the position.
    QTest::newRow("above the old range") << 150 << 200 << 750;
    // A position above the maximum shows a full bar, and a negative one shows an empty bar.
    QTest::newRow("beyond the maximum") << 5 << 3 << 1000;
    QTest::newRow("negative position") << -2 << 3 << 0;
  }
  void setProgressShowsMaximumBeforePosition() {
    QFETCH(int, position);
    QFETCH(int, maximum);
    QFETCH(int, filledPermille);
    // The window starts hidden, and SetProgress shows it.
    tarn::TfrmProgress progress;
    QVERIFY(!progress.isVisible());
    progress.SetProgress(position, maximum, "Loading Ruleset x.isf");
    QVERIFY(progress.isVisible());
    QCOMPARE(progress.Label()->text(), QString("Loading Ruleset x.isf"));
    const QProgressBar* bar = progress.Bar();
    QVERIFY2(bar->maximum() > bar->minimum(), "a busy indicator instead of a bar");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(1000 * (bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()),
             filledPermille);
  }

  // Three ways to close it are checked: there is no close button hint, and neither close() nor
  // Escape hides it.
  void progressWindowHasNoWayToBeClosedByTheUser() {
    tarn::TfrmProgress progress;
    progress.SetProgress(1, 2, "x");
    QVERIFY(!(progress.windowFlags() & Qt::WindowCloseButtonHint));
    progress.close();
    QTest::keyClick(&progress, Qt::Key_Escape);
    QVERIFY(progress.isVisible());
  }

  // The date is shown as day.month.two-digit year, so 1999 appears as "99", and the time as
  // zero-padded 24-hour clock.
  void systemLogRowsShowFixedDateAndTime() {
    tarn::TSysLogModel model;
    model.Append(2, QDateTime(QDate(2003, 2, 3), QTime(14, 5, 9)), "Error: Object=x, Message=y");
    model.Append(0, QDateTime(QDate(1999, 12, 31), QTime(0, 0, 0)), "Stopped Snooping.");
    QCOMPARE(model.rowCount(), 2);
    const auto cell = [&](int r, int c) { return model.data(model.index(r, c)).toString(); };
    QCOMPARE(cell(0, 0), QString("03.02.03"));
    QCOMPARE(cell(0, 1), QString("14:05:09"));
    QCOMPARE(cell(0, 2), QString("Error: Object=x, Message=y"));
    QCOMPARE(cell(1, 0), QString("31.12.99"));
    QCOMPARE(cell(1, 1), QString("00:00:00"));
    // Each kind has its own picture.
    const auto icon = [&](int r) {
      return model.data(model.index(r, 0), Qt::DecorationRole).value<QIcon>();
    };
    QVERIFY(!icon(0).isNull() && !icon(1).isNull());
    // The kinds 2 and 0 are told apart by comparing their icons drawn at 16 pixels.
    QVERIFY(icon(0).pixmap(16).toImage() != icon(1).pixmap(16).toImage());
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c)
      headers << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"Date", "Time", "Message"}));
  }

  // Entries keep the last row in view while it is, also when the window gets smaller; a user
  // who scrolled up stays where they are.
  void systemLogFollowsNewEntriesFromItsEndOnly() {
    // The window is shown and exposed so the tree view has real row heights and a scroll range.
    tarn::TfrmSystemLog log;
    log.resize(400, 200);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    QTreeView* view = log.View();
    int next = 0;
    // next counts across calls, so every entry's text carries its arrival number.
    const auto add = [&log, &next](int n) {
      for (int i = 0; i < n; ++i) log.Add(1, QString("entry %1").arg(next++));
    };
    add(50);
    QVERIFY(tarn::test::LastRowInView(view));
    log.resize(400, 120);  // a smaller window, as tiling gives it
    // Processing events lets the resize reach the view before the bottom is checked.
    QCoreApplication::processEvents();
    QVERIFY(tarn::test::LastRowInView(view));

    // TopRowText reads column 2, the message column. Adding 20 rows below must leave both the
    // scroll bar value and the top row as they were.
    tarn::test::ScrollToRow(view, 10);
    const int scrolled = view->verticalScrollBar()->value();
    add(20);
    QCOMPARE(view->verticalScrollBar()->value(), scrolled);
    QCOMPARE(tarn::test::TopRowText(view, 2), QString("entry 10"));

    // Returning to the bottom makes the log follow new entries again.
    view->scrollToBottom();
    add(1);
    QVERIFY(tarn::test::LastRowInView(view));
  }

  // A tree view, as the system log's, forgets where its rows are before the list that follows
  // it hears of a removal; the rows a user who scrolled up looks at still stay in place when
  // rows above them go.
  void treeListKeepsTheRowsInViewWhenRowsAboveGo() {
    QStringList rows;
    for (int i = 0; i < 100; ++i) rows << QString("row %1").arg(i);
    QStringListModel model(rows);
    QTreeView view;
    view.setRootIsDecorated(false);
    view.setModel(&model);
    new tarn::TFollowTail(&view);
    // The view must be laid out and exposed before scrolling, so that row 50 can really be at the
    // top.
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A view scrolls to the row that becomes current when its current row goes; here no row is
    // current, which leaves the place to the list that follows.
    view.selectionModel()->clearCurrentIndex();
    tarn::test::ScrollToRow(&view, 50);
    QCOMPARE(tarn::test::TopRowText(&view, 0), QString("row 50"));
    // Six rows above row 50 go; for "row 50" to stay on top, the scroll position must move up by
    // six rows.
    model.removeRows(0, 6);
    QCOMPARE(tarn::test::TopRowText(&view, 0), QString("row 50"));
    QVERIFY(!tarn::test::LastRowInView(&view));
  }

  // A full log drops its oldest rows, a sixteenth of the limit in one removal, and keeps the
  // rest in order with the newest last.
  void systemLogKeepsItsNewestRowsUpToItsLimit_data() {
    // perRemoval is limit / 16 but never less than 1: 100 / 16 gives 6, while 10 / 16 and 1 / 16
    // both give 0, which becomes 1.
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("perRemoval");
    QTest::newRow("a sixteenth at once") << 100 << 6;
    QTest::newRow("a limit under 32 drops one row at a time") << 10 << 1;
    QTest::newRow("a limit of one keeps the newest row") << 1 << 1;
  }
  void systemLogKeepsItsNewestRowsUpToItsLimit() {
    QFETCH(int, limit);
    QFETCH(int, perRemoval);
    tarn::TSysLogModel model(limit);
    // The spy's arguments are parent, first and last, so each removal must run from row 0 to row
    // perRemoval - 1.
    QSignalSpy removals(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    const int appended = 1000;
    const QDateTime when(QDate(2003, 2, 3), QTime(14, 5, 9));
    for (int i = 0; i < appended; ++i) {
      model.Append(i % 3, when, QString("entry %1").arg(i));
      // The row count may never pass the limit, checked after every single append.
      QVERIFY2(model.rowCount() <= limit, qPrintable(QString::number(model.rowCount())));
    }
    for (const QList<QVariant>& removal : removals) {
      QCOMPARE(removal.at(1).toInt(), 0);
      QCOMPARE(removal.at(2).toInt(), perRemoval - 1);
    }
    const int kept = model.rowCount();
    // The last removal leaves more than limit - perRemoval rows; with a limit of 100, between 95
    // and 100 rows are kept.
    QVERIFY2(kept > limit - perRemoval, qPrintable(QString::number(kept)));
    QCOMPARE(model.Dropped(), uint64_t(appended - kept));
    // Dropped counts every row removed, and each removal removes exactly perRemoval rows.
    QCOMPARE(uint64_t(removals.size()) * uint64_t(perRemoval), model.Dropped());

    const auto& entries = model.Entries();
    QCOMPARE(int(entries.size()), kept);
    for (int r = 0; r < kept; ++r) {
      // Row r holds the entry numbered appended - kept + r, and its kind is that number % 3, as it
      // was when appended.
      const int number = appended - kept + r;
      QCOMPARE(entries[size_t(r)].Message, QString("entry %1").arg(number));
      QCOMPARE(entries[size_t(r)].Kind, number % 3);
    }
    QCOMPARE(model.data(model.index(kept - 1, tarn::TSysLogModel::colMessage)).toString(),
             QString("entry %1").arg(appended - 1));

    // A message is bounded too: a huge one keeps its start and says it was cut.
    model.Append(2, when, QString(3 * tarn::kSysLogMaxMessage, 'x'));
    QCOMPARE(model.Entries().back().Message, QString(tarn::kSysLogMaxMessage, 'x') + " [cut]");
  }

  // The window says how many rows went. A list at its end stays there, and one that the user
  // scrolled up keeps the rows in view, also when the row they selected is among those that go.
  void systemLogSaysHowManyRowsWentAndKeepsItsPlace() {
    // A limit of 100 makes each removal drop 6 rows.
    tarn::TfrmSystemLog log(100);
    log.resize(400, 200);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    QTreeView* view = log.View();
    const QLabel* dropped = log.DroppedLabel();
    int next = 0;
    const auto add = [&log, &next](int n) {
      for (int i = 0; i < n; ++i) log.Add(1, QString("entry %1").arg(next++));
      QCoreApplication::processEvents();
    };
    // select reports whether the row really became selected before the rows around it go.
    const auto select = [view](int row) {
      view->setCurrentIndex(view->model()->index(row, 0));
      return view->selectionModel()->isRowSelected(row);
    };
    const auto lastRowText = [view] {
      return view->model()->index(view->model()->rowCount() - 1, 2).data().toString();
    };
    add(100);
    QVERIFY(!dropped->isVisible());

    QVERIFY(select(2));
    view->scrollToBottom();
    // The 101st entry goes over the limit of 100, and the selected row 2 is among the six rows
    // that go.
    add(1);  // entries 0 to 5 go
    QVERIFY(dropped->isVisible());
    QCOMPARE(dropped->textFormat(), Qt::PlainText);
    QVERIFY2(dropped->text().startsWith("The list keeps the newest 100 rows: 6 older rows have "
                                        "left it. "),
             qPrintable(dropped->text()));
    QVERIFY2(dropped->text().contains("standard log file"), qPrintable(dropped->text()));
    // The label sits below the view, not over its rows.
    QVERIFY(dropped->geometry().top() >= view->geometry().bottom());
    QVERIFY(tarn::test::LastRowInView(view));
    QCOMPARE(lastRowText(), QString("entry 100"));

    QVERIFY(select(3));
    tarn::test::ScrollToRow(view, 50);
    const QString top = tarn::test::TopRowText(view, 2);
    // The rows are now entries 6 to 100, so the selected row 3 is entry 9; the sixth add reaches
    // 101 rows and drops entries 6 to 11, 12 in all.
    add(6);  // entries 6 to 11 go
    QVERIFY2(dropped->text().contains(": 12 older rows have left it. "),
             qPrintable(dropped->text()));
    QCOMPARE(tarn::test::TopRowText(view, 2), top);

    view->scrollToBottom();
    // Entries 107 to 112 arrive, and one more removal brings the count to 18 dropped.
    add(6);
    QVERIFY2(dropped->text().contains(": 18 older rows have left it. "),
             qPrintable(dropped->text()));
    QVERIFY(tarn::test::LastRowInView(view));
    QCOMPARE(lastRowText(), QString("entry 112"));
  }

  void tilingSharesTheAreaInOneDirection_data() {
    QTest::addColumn<int>("stacking");
    // The orientation is the direction in which the tiles stack: Qt::Vertical places them one
    // above another.
    QTest::newRow("Tile Horizontally: one above another") << int(Qt::Vertical);
    QTest::newRow("Tile Vertically: side by side") << int(Qt::Horizontal);
  }
  void tilingSharesTheAreaInOneDirection() {
    QFETCH(int, stacking);
    QMdiArea area;
    // An odd width and a height that three does not divide check that uneven shares still add up
    // to the whole viewport.
    area.resize(601, 400);
    area.show();
    QList<QMdiSubWindow*> subs;
    for (int i = 0; i < 4; ++i) subs << tarn::AddKeepAliveChild(&area, new QWidget);
    subs[2]->showMinimized();  // keeps its place, the others share the room
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    const QRect room = area.viewport()->rect();
    tarn::TileSubWindows(&area, Qt::Orientation(stacking));

    int pos = 0;
    // Only the three windows that are not minimized share the room, in creation order, each
    // starting where the one before it ends.
    for (QMdiSubWindow* sub : {subs[0], subs[1], subs[3]}) {
      const QRect g = sub->geometry();
      if (stacking == Qt::Vertical) {
        QCOMPARE(g.x(), 0);
        QCOMPARE(g.width(), room.width());
        QCOMPARE(g.y(), pos);
        pos += g.height();
      } else {
        QCOMPARE(g.y(), 0);
        QCOMPARE(g.height(), room.height());
        QCOMPARE(g.x(), pos);
        pos += g.width();
      }
    }
    QCOMPARE(pos, stacking == Qt::Vertical ? room.height() : room.width());
    QVERIFY(subs[2]->isMinimized());
  }

  void splashIsTheSplashPictureCentred() {
    tarn::TfrmSplash splash;
    QCOMPARE(splash.size(), QSize(400, 300));
    const QRect s = splash.screen()->geometry();
    // The top-left corner is centred on the screen; on a 1920x1080 screen at the origin it is
    // (760, 390).
    QCOMPARE(splash.pos(),
             QPoint(s.left() + (s.width() - 400) / 2, s.top() + (s.height() - 300) / 2));
    QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    // The picture, not a fallback fill, is drawn.
    const QImage shot = splash.grab().toImage();
    // The picture comes from the :/SPLASH resource and must match the window's size.
    QImage picture(":/SPLASH");
    QCOMPARE(picture.size(), QSize(400, 300));
    // Both images are converted to RGB32 so that only their pixels are compared, not their
    // formats.
    QCOMPARE(shot.convertToFormat(QImage::Format_RGB32),
             picture.convertToFormat(QImage::Format_RGB32));
  }

  void singleByteTextKeepsEveryByte() {
    std::string all;
    // The string holds every byte from 1 to 255.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const QString shown = tarn::FromCp1252(all);
    // Each byte becomes exactly one character.
    QCOMPARE(shown.size(), qsizetype(255));
    // The string starts at byte 1, so byte 0x80 sits at index 0x7F.
    QCOMPARE(shown.at(0x80 - 1), QChar(0x20AC));  // the euro sign
    // value_or makes a failed conversion show up as a mismatch instead of a crash.
    QCOMPARE(tarn::ToCp1252(shown).value_or("lost"), all);
    // One character the code page cannot hold makes the whole conversion give no value, even
    // though the rest of the text is convertible.
    QVERIFY(!tarn::ToCp1252(QString::fromUtf8("10.10.\xe2\x82\xac\xe4\xb8\xad")).has_value());

    tarn::TCp1252Validator validator;
    QString text = QString::fromUtf8("caf\xc3\xa9");
    int pos = 0;
    // The validator accepts text that the code page can hold and rejects text that it cannot.
    QCOMPARE(validator.validate(text, pos), QValidator::Acceptable);
    text = QString::fromUtf8("\xe4\xb8\xad");
    QCOMPARE(validator.validate(text, pos), QValidator::Invalid);
  }
};

// QTEST_MAIN creates the QApplication that the widgets need. The .moc include is needed because
// Q_OBJECT is used in a .cpp file.
QTEST_MAIN(ShellWindowsTest)
#include "ShellWindows_test.moc"
