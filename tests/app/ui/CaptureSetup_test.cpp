// Capture control inside the main window: its boxes and commands, rule sets and "&Clear Log"
// from the main window, counters in its status bar, a capture stopped when it closes, and live
// loopback traffic through the capture helper.
#include "app/ui/CaptureSetup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QToolBar>
#include <QtTest>

#include "analysis/RulesetSnapshot.h"
#include "analysis/ui/CaptureController.h"
#include "analysis/ui/FilterBar.h"
#include "analysis/ui/SnifferForm.h"
#include "app/ui/MainForm.h"
#include "base/LogSettings.h"
#include "capture/PcapSource.h"
#include "logs/ui/LogFindBar.h"
#include "logs/ui/LogForm.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"
#include "widgets/IconComboBox.h"

using namespace tarn;

class CaptureSetupTest : public QObject {
  Q_OBJECT
 private slots:
  void runsInsideTheMainWindow() {
    test::TTempDir dir;
    test::TPcapWriter w(dir.File("two.pcap"));
    for (int i = 0; i < 2; ++i) w.Add(test::TFrameBuilder::Tcp().Build(), 1000);
    auto main = std::make_unique<TfrmMain>(QString::fromStdString(dir.Path().string()));
    TCaptureController* c = AttachCaptureControl(
        *main, std::make_unique<Tzniffer>(CaptureFileBackend(dir.File("two.pcap"))));
    QStringList log;
    connect(c, &TCaptureController::SysLog, [&log](int, const QString& m) { log << m; });
    main->show();

    // One adapter box and one filter bar, in the bars the main window keeps for them.
    QToolBar* adapters = main->ToolBar(TMainToolBar::Adapters);
    QToolBar* filter = main->ToolBar(TMainToolBar::Filter);
    QCOMPARE(adapters->actions().size(), 1);
    QCOMPARE(adapters->widgetForAction(adapters->actions()[0]), c->AdapterBox());
    QCOMPARE(filter->actions().size(), 1);
    QCOMPARE(filter->widgetForAction(filter->actions()[0]), c->FilterBar());
    QCOMPARE(main->findChildren<QComboBox*>("cmdAdapter").size(), 1);
    QCOMPARE(main->findChildren<QComboBox*>("cmdFilter").size(), 1);
    QVERIFY(c->AdapterBox()->isVisibleTo(main.get()));
    QVERIFY(c->FilterBar()->isVisibleTo(main.get()));
    QCOMPARE(c->AdapterBox()->width(), 280);
    QCOMPARE(c->AdapterBox()->toolTip(), QString("Adapter:"));
    QCOMPARE(c->FilterBar()->cmdFilter()->toolTip(), QString("Filter"));
    QVERIFY(main->Action(TMainCommand::Start)->isEnabled());
    QVERIFY(!main->Action(TMainCommand::Stop)->isEnabled());
    QVERIFY(main->Action(TMainCommand::IdsLog)->isEnabled());
    QCOMPARE(main->PanelText(6), QString("0 bytes"));

    TIdsRulesets sets;
    sets.Add().Rules.Add().Protocol = 6;
    emit main->RulesetsLoaded(MakeSnapshot(std::move(sets)));
    c->AdapterBox()->setCurrentIndex(0);
    main->Action(TMainCommand::Start)->trigger();
    QTRY_COMPARE(main->PanelText(3), QString("2"));
    QCOMPARE(main->PanelText(5), QString("2"));
    QCOMPARE(main->PanelText(6), QString("2000 bytes"));
    QTRY_VERIFY(!main->PanelText(7).isEmpty());
    QCOMPARE(c->LogWindow()->Model().rowCount(), 2);

    main->Action(TMainCommand::ClearLog)->trigger();
    QCOMPARE(c->LogWindow()->Model().rowCount(), 0);
    QCOMPARE(main->PanelText(5), QString("2"));

    main.reset();  // closing while Running stops first
    QCOMPARE(log, QStringList({"Starting Snooping...", "Stopped Snooping."}));
  }

  // The capture settings are noted at each Start: a buffer size that cannot be taken, and the
  // filter in use; a Start without them notes nothing.
  void startNotesTheCaptureSettings() {
    test::TTempDir dir;
    test::TPcapWriter w(dir.File("one.pcap"));
    w.Add(test::TFrameBuilder::Tcp().Build(), 100);
    dir.Write("tarn.ini", "[capture]\nFilter=tcp\nBufferSize=1k\n");
    auto main = std::make_unique<TfrmMain>(QString::fromStdString(dir.Path().string()));
    TCaptureController* c = AttachCaptureControl(
        *main, std::make_unique<Tzniffer>(CaptureFileBackend(dir.File("one.pcap"))));
    QStringList log;
    connect(c, &TCaptureController::SysLog, [&log](int, const QString& m) { log << m; });
    c->AdapterBox()->setCurrentIndex(0);
    main->Action(TMainCommand::Start)->trigger();
    main->Action(TMainCommand::Stop)->trigger();
    dir.Write("tarn.ini", "[network]\nINTERNAL=10\n");
    main->Action(TMainCommand::Start)->trigger();
    main->Action(TMainCommand::Stop)->trigger();
    QCOMPARE(log.size(), 6);
    QVERIFY(log[1].startsWith("tarn.ini: [capture] BufferSize=1k is not a number of bytes"));
    QCOMPARE(log[2], QString("Capture filter: tcp"));
    QCOMPARE(log.mid(3),
             QStringList({"Stopped Snooping.", "Starting Snooping...", "Stopped Snooping."}));
  }

  // A flood against a tiny row limit, through the real pipeline and windows: the newest rows stay
  // in order with their frames, the oldest go in blocks, one system log row per capture says so,
  // and the IDS log file keeps every row; find and the double-click work on what is left.
  void rowLimitKeepsTheNewestRows() {
    constexpr int kFrames = 1000, kLimit = 300;
    test::TTempDir dir;
    test::TPcapWriter w(dir.File("flood.pcap"));
    // Frame i comes from 10.0.<i / 256>.<i % 256>, so a row tells which frame it is.
    auto sourceOf = [](int i) {
      return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    };
    for (int i = 0; i < kFrames; ++i)
      w.Add(test::TFrameBuilder::Tcp().From(sourceOf(i)).Build(), 100);
    dir.Write("tarn.ini", "[log]\nMaxRows=" + std::to_string(kLimit) + "\n");
    TLogSettings logs;
    logs.Ids.Use = true;
    logs.Ids.FileName = dir.File("ids.log");
    SaveLogSettings(dir.File("tarn.ini"), logs);
    auto main = std::make_unique<TfrmMain>(QString::fromStdString(dir.Path().string()));
    TCaptureController* c = AttachCaptureControl(
        *main, std::make_unique<Tzniffer>(CaptureFileBackend(dir.File("flood.pcap"))));
    QStringList notes;
    connect(c, &TCaptureController::SysLog, [&notes](int, const QString& m) {
      if (m.startsWith("The IDS log keeps its newest")) notes << m;
    });
    main->show();
    TIdsRulesets sets;
    sets.Add().Rules.Add().Protocol = 6;
    emit main->RulesetsLoaded(MakeSnapshot(std::move(sets)));
    c->AdapterBox()->setCurrentIndex(0);
    TfrmLog* log = c->LogWindow();
    const TIdsLogModel& model = log->Model();

    // Two captures of the file: the first drops rows of its own batch, the second the log's.
    for (int capture = 1; capture <= 2; ++capture) {
      main->Action(TMainCommand::Start)->trigger();
      // The panel shows the last run's count until the first frame; the counter starts at 0.
      QTRY_COMPARE(c->Counters().PacketCount.load(), uint64_t(kFrames));
      main->Action(TMainCommand::Stop)->trigger();

      const size_t kept = model.Log().Count();
      QVERIFY2(kept <= kLimit && kept >= kLimit - kLimit / 16, std::to_string(kept).c_str());
      QCOMPARE(model.DroppedRows(), uint64_t(capture * kFrames) - kept);
      for (size_t r = 0; r < kept; ++r) {
        const int frame = kFrames - static_cast<int>(kept) + static_cast<int>(r);
        const TIdsLogRow& row = model.Log().At(r);
        QCOMPARE(row.SourceText(), sourceOf(frame));
        const TAlertFrame* stored = model.Frames().Find(row.FrameId);
        QVERIFY(stored != nullptr);
      }
      // Only the frames of rows that remain.
      QCOMPARE(model.Frames().Count(), kept);
      QCOMPARE(notes.size(), capture);
      QVERIFY2(notes.last().contains("newest 300 rows") &&
                   notes.last().contains("the IDS log file (Log preferences) keeps every row"),
               qPrintable(notes.last()));
      QVERIFY(log->CappedStatus()->isVisibleTo(log));
      QVERIFY(log->CappedStatus()->text().contains(QString::number(model.DroppedRows()) +
                                                   " older rows"));
    }
    const std::string file = test::TTempDir::ReadAll(dir.File("ids.log"));
    QCOMPARE(std::count(file.begin(), file.end(), '\n'), 2 * kFrames);

    // Find: a kept row is found, a dropped one is not.
    log->OpenFind();
    log->FindBar()->Edit()->setText(QString::fromStdString(sourceOf(kFrames - 1)));
    QCOMPARE(log->lView()->model()->rowCount(), 1);
    log->FindBar()->Edit()->setText(QString::fromStdString(sourceOf(0)));
    QCOMPARE(log->lView()->model()->rowCount(), 0);
    log->FindBar()->Close();

    // The double-click on the first remaining row names its rule.
    QSignalSpy activated(log, &TfrmLog::RuleActivated);
    main->Action(TMainCommand::IdsLog)->trigger();
    QTRY_VERIFY(log->lView()->isVisible());
    const QModelIndex first = log->lView()->model()->index(0, 4);
    log->lView()->scrollTo(first);
    const QRect cell = log->lView()->visualRect(first);
    QTest::mouseClick(log->lView()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(log->lView()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated[0], QVariantList({0, 0}));

    main->Action(TMainCommand::ClearLog)->trigger();
    QVERIFY(!log->CappedStatus()->isVisibleTo(log));
    QCOMPARE(model.DroppedRows(), 0u);
  }

  // The workstation's own capture: loopback read through the capture helper of the program
  // directory, alerts in the IDS log and the counters in the status bar.
  void loopbackAlertsArriveThroughTheHelper() {
    std::string message, reason;
    if (!TLivePcapSource::Open("lo", true, message, reason))
      QSKIP("the capture helper needs root or its capabilities to open loopback");
    test::TTempDir dir;
    // The capture filter of tarn.ini reaches the helper: datagrams to port 10 carry the marker
    // too, but never reach the rules.
    dir.Write("tarn.ini", "[capture]\nFilter=udp dst port 9\n");
    auto main = std::make_unique<TfrmMain>(QString::fromStdString(dir.Path().string()));
    TCaptureController* c =
        AttachCaptureControl(*main, std::make_unique<Tzniffer>(WorkstationCaptureBackend(
                                        TARN_PROGRAM_DIR, dir.File("tarn.ini"))));
    QStringList log;
    connect(c, &TCaptureController::SysLog, [&log](int, const QString& m) { log << m; });
    const auto& names = c->Capture().AdapterNames();
    const auto lo = std::find(names.begin(), names.end(), "lo");
    QVERIFY(lo != names.end());
    const std::string marker = "tarn-workstation-probe-" + std::to_string(getpid());
    TIdsRulesets sets;
    TIdsRule& rule = sets.Add().Rules.Add();
    rule.Protocol = 17;
    rule.Content = marker;
    rule.Msg = "probe through the helper";
    emit main->RulesetsLoaded(MakeSnapshot(std::move(sets)));
    c->AdapterBox()->setCurrentIndex(static_cast<int>(lo - names.begin()));
    main->Action(TMainCommand::Start)->trigger();
    QCOMPARE(c->State(), TCaptureState::Running);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);  // discard; nobody needs to listen
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in other = to;
    other.sin_port = htons(10);
    for (int i = 0; i < 3; ++i) {
      sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&other),
             sizeof other);
      sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(fd);
    QTRY_COMPARE_WITH_TIMEOUT(c->LogWindow()->Model().rowCount(), 3, 5000);
    QTRY_COMPARE(main->PanelText(5), QString("3"));
    main->Action(TMainCommand::Stop)->trigger();
    const TIdsLogModel& m = c->LogWindow()->Model();
    QCOMPARE(m.data(m.index(0, 2), Qt::DisplayRole).toString(), QString("127.0.0.1"));
    QCOMPARE(m.data(m.index(0, 4), Qt::DisplayRole).toString(),
             QString("probe through the helper"));
    QCOMPARE(m.rowCount(), 3);
    QCOMPARE(log, QStringList({"Starting Snooping...", "Capture filter: udp dst port 9",
                               "Stopped Snooping."}));
    QVERIFY(c->Capture().Statistics().Available);
  }
};

QTEST_MAIN(CaptureSetupTest)
#include "CaptureSetup_test.moc"
