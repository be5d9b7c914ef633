// Capture control inside the main window: its boxes and commands, rule sets and "&Clear Log"
// from the main window, counters in its status bar, a capture stopped when it closes, and live
// loopback traffic through the capture helper.
#include "app/ui/CaptureSetup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QToolBar>
#include <QtTest>

#include "analysis/RulesetSnapshot.h"
#include "analysis/ui/CaptureController.h"
#include "analysis/ui/FilterBar.h"
#include "analysis/ui/SnifferForm.h"
#include "app/ui/MainForm.h"
#include "capture/PcapSource.h"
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
