// Capture control in the workstation: the warning box, the buttons and adapter box per state,
// a failed open, an adapter that goes away, the frames taken in before Pause and Stop, counters
// and panels, "&Clear Log", closing while capturing, and frames replayed from a capture file (or
// captured on loopback) through the capture object and the pipeline into the IDS log while the
// rule sets are reloaded.
#include "analysis/ui/CaptureController.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMessageBox>
#include <QtTest>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "analysis/ProtocolNames.h"
#include "analysis/RulesetSnapshot.h"
#include "analysis/ui/FilterBar.h"
#include "analysis/ui/SnifferForm.h"
#include "logs/ui/LogForm.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/TempDir.h"
#include "widgets/IconComboBox.h"

using namespace tarn;
using test::TFrameBuilder;

namespace {

// Drives TCaptureController through a Harness that binds its Start, Stop and Pause actions and
// records every SysLog row and the latest text of each status panel. Each backend supplies the
// adapter list and an Open: a capture file, an open that always fails, a scripted source that
// either holds one frame until it is woken or fails at its first read, or live capture. The tests
// trigger the actions or call the controller's commands, then compare state, enabled controls, log
// rows, panels, counters and the rows of the IDS log and monitor models. Frames are handled off
// the UI thread, so results that depend on them are awaited with QTRY_ macros, which keep Qt
// events flowing while they poll.
std::shared_ptr<const TProtocolNames> NoNames() {
  return std::make_shared<const TProtocolNames>("/nonexistent/prtdef32.dll");
}

// Offers one adapter, "eth7", and an Open that fills message and reason and returns no source; the
// failed-open test expects them in one row as "message: reason".
TCaptureBackend FailingBackend() {
  TCaptureBackend b;
  b.ListAdapters = [](std::string&) { return std::vector<TAdapter>{{"eth7", "Test adapter"}}; };
  b.Open = [](const std::string& device, std::string& message,
              std::string& reason) -> std::unique_ptr<TPacketSource> {
    message = "Cannot Open Adapter \"" + device + "\"";
    reason = "eth7: You don't have permission to perform this capture on that device";
    return nullptr;
  };
  return b;
}

// An adapter as the controller meets it: one that holds back one UDP frame that the kernel took
// in just before a stop (its reads wait for the stop), or one that goes away at its first read.
class TScriptedSource : public TPacketSource {
 public:
  // goesAway picks the behaviour: fail at the first Read, or block until Wake.
  explicit TScriptedSource(bool goesAway) : goesAway_(goesAway) {}
  // A failing read sets gone_, so AtEnd reports true and LastError is then available for the error
  // row.
  int Read(TFrameDispatch, void*) override {
    if (goesAway_) {
      gone_ = true;
      return -1;
    }
    std::unique_lock lock(mutex_);
    // Waits until Wake or for at most 10 seconds; since Open makes a fresh source for each
    // capture, woken_ starts false every time.
    wake_.wait_for(lock, std::chrono::seconds(10), [this] { return woken_; });
    return 0;
  }
  bool AtEnd() const override { return gone_; }
  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }
  // Hands over the held UDP frame once per call and reports one frame, so every Pause or Stop that
  // drains adds exactly one frame for matching.
  int Drain(TFrameDispatch dispatch, void* receiver) override {
    const auto size = static_cast<uint32_t>(held_.size());
    dispatch(receiver, {held_.data(), size, size});
    return 1;
  }
  const std::string& LastError() const override { return error_; }
  // Ethernet in libpcap link-type numbering, so the held frame is decoded from an Ethernet header.
  int LinkType() const override { return 1; }

 private:
  bool goesAway_;
  bool gone_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::string error_ = "The interface disappeared";
  // A default UDP frame, which the "udp frame" rule of AttackRules matches.
  std::vector<uint8_t> held_ = TFrameBuilder::Udp().Build();
};

TCaptureBackend ScriptedBackend(bool goesAway) {
  TCaptureBackend b;
  b.ListAdapters = [](std::string&) { return std::vector<TAdapter>{{"eth7", "Test adapter"}}; };
  // goesAway is captured by value, so every Open from this backend makes the same kind of source;
  // device and messages are ignored.
  b.Open = [goesAway](const std::string&, std::string&,
                      std::string&) -> std::unique_ptr<TPacketSource> {
    return std::make_unique<TScriptedSource>(goesAway);
  };
  return b;
}

// The controller with everything it tells the main window recorded.
struct Harness {
  // The actions are declared before the controller, so they exist when BindActions takes their
  // addresses and are destroyed only after the controller.
  explicit Harness(TCaptureBackend backend,
                   std::shared_ptr<const TProtocolNames> names = NoNames())
      : start("Start"),
        stop("Stop"),
        pause("Pause"),
        controller(std::make_unique<Tzniffer>(std::move(backend)), std::move(names), nullptr) {
    controller.BindActions(&start, &stop, &pause);
    // Each row keeps its kind: the tests see 0 on "Starting", "Pausing" and "Stopped" rows and 2
    // on errors.
    QObject::connect(&controller, &TCaptureController::SysLog, [this](int kind, const QString& m) {
      log.append({kind, m});
    });
    // Only the latest text of each panel is kept. In these tests panel 3 shows the packet count, 5
    // the alert count, 6 the byte count and 7 the elapsed time.
    QObject::connect(&controller, &TCaptureController::PanelText,
                     [this](int panel, const QString& t) { panels[panel] = t; });
  }
  // Four entries in the order start, stop, pause, adapter box, each "-" when disabled, so a whole
  // button layout compares in one QCOMPARE.
  QStringList Enables() const {
    return {start.isEnabled() ? "start" : "-", stop.isEnabled() ? "stop" : "-",
            pause.isEnabled() ? "pause" : "-",
            controller.AdapterBox()->isEnabled() ? "adapter" : "-"};
  }
  QAction start, stop, pause;
  TCaptureController controller;
  QList<QPair<int, QString>> log;
  QMap<int, QString> panels;
};

// The first set holds the TCP "attack" rule. The second puts a rule that never matches before the
// UDP rule, so a UDP hit also shows that a miss on one rule does not stop the rest of its set.
TIdsRulesets AttackRules() {
  TIdsRulesets sets;
  TIdsRule& attack = sets.Add().Rules.Add();
  attack.Protocol = 6;
  attack.Content = "attack";
  attack.Msg = "attack seen";
  attack.AlertMode = 3;
  auto& second = sets.Add();
  second.Rules.Add().Protocol = 250;  // never
  TIdsRule& udp = second.Rules.Add();
  udp.Protocol = 17;
  udp.Msg = "udp frame";
  return sets;
}

std::shared_ptr<const TRulesetSnapshot> Snapshot(TIdsRulesets sets) {
  return MakeSnapshot(std::move(sets));
}

}  // namespace

// QtTest runs each private slot as one test, in declaration order.
class CaptureControllerTest : public QObject {
  Q_OBJECT
 private slots:
  void startsStoppedWithZeroCounters() {
    // The writer is a temporary, so it is destroyed, leaving a capture file with no frames, before
    // the backend opens the path.
    test::TTempDir dir;
    test::TPcapWriter(dir.File("empty.pcap"));
    Harness h(CaptureFileBackend(dir.File("empty.pcap")));
    QCOMPARE(h.Enables(), QStringList({"start", "-", "-", "adapter"}));
    // Nothing is selected at first, so the box shows its empty text; the capture file is still
    // offered as item 0, under its path with a suffix.
    QCOMPARE(h.controller.AdapterBox()->currentIndex(), -1);
    QCOMPARE(h.controller.AdapterBox()->EmptyText(), QString("Select Adapter"));
    QCOMPARE(h.controller.AdapterBox()->itemText(0),
             QString::fromStdString(dir.File("empty.pcap") + " (capture file)"));
    // UpdateStatus publishes the counters; all are zero before any capture.
    h.controller.UpdateStatus();
    QCOMPARE(h.panels.value(3), QString("0"));
    QCOMPARE(h.panels.value(6), QString("0 bytes"));
    // The action data values are pinned so they stay as they are.
    QCOMPARE(h.start.data().toInt(), 50000);
    QCOMPARE(h.pause.data().toInt(), 50002);
  }

  void noAdapterShowsTheWarningAndChangesNothing() {
    test::TTempDir dir;
    test::TPcapWriter(dir.File("empty.pcap"));
    Harness h(CaptureFileBackend(dir.File("empty.pcap")));
    // Every command is tried with no adapter chosen, and each must give the same warning and leave
    // the controller as it was.
    for (auto command : {TCaptureCommand::Start, TCaptureCommand::Stop, TCaptureCommand::Pause}) {
      QString title, text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      // SetCaptureState blocks in the modal box, so this zero-delay timer fires inside the box's
      // event loop, reads the box and accepts it.
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
      });
      h.controller.SetCaptureState(command);
      QCOMPARE(title, QString("Warning"));
      QCOMPARE(text, QString("Please choose a adapter before you start snooping."));
      QCOMPARE(icon, QMessageBox::Warning);
      QCOMPARE(h.controller.State(), TCaptureState::Stopped);
      QCOMPARE(h.Enables(), QStringList({"start", "-", "-", "adapter"}));
      QVERIFY(h.log.isEmpty());
    }
  }

  // The names file is read on the clock, not by the worker; an oversized one is refused with
  // one row per change, and numbers are shown meanwhile.
  void oversizedNamesFileIsReportedOnceAndFixedFileIsRead() {
    test::TTempDir dir;
    // A valid header followed by ';' padding to 10 bytes over kMaxProtocolNamesBytes, so the size
    // alone is what causes the refusal.
    std::string big = "[prot]\n6=TCP\n";
    big.resize(static_cast<size_t>(kMaxProtocolNamesBytes) + 10, ';');
    dir.Write("prtdef32.dll", big);
    // A zero interval lets every tick look at the file again.
    auto names = std::make_shared<const TProtocolNames>(dir.File("prtdef32.dll"),
                                                        std::chrono::milliseconds(0));
    Harness h(FailingBackend(), names);
    // Two ticks on the unchanged file must give one row, not one per tick.
    h.controller.ElapsedTick();
    h.controller.ElapsedTick();
    QCOMPARE(h.log.size(), 1);
    QCOMPARE(h.log[0].first, 2);
    QVERIFY2(h.log[0].second.contains("is larger than 1048576 bytes"), qPrintable(h.log[0].second));
    QCOMPARE(names->NameOf(6), std::string("6"));
    // Rewriting the file is a change, so the next tick reads it; a successful read adds no row.
    dir.Write("prtdef32.dll", "[prot]\n6=TCP\n");
    h.controller.ElapsedTick();
    QCOMPARE(names->NameOf(6), std::string("TCP"));
    QCOMPARE(h.log.size(), 1);
  }

  void buttonsFollowTheStateAndPauseKeepsCounters() {
    test::TTempDir dir;
    test::TPcapWriter w(dir.File("three.pcap"));
    // Each frame is added with 1500 as its second argument; the byte panel later shows 4500 = 3 ×
    // 1500, so the count follows that value rather than the built frame's size.
    for (int i = 0; i < 3; ++i) w.Add(TFrameBuilder::Tcp().Build(), 1500);
    Harness h(CaptureFileBackend(dir.File("three.pcap")));
    h.controller.AdapterBox()->setCurrentIndex(0);

    h.start.trigger();
    QCOMPARE(h.controller.State(), TCaptureState::Running);
    QCOMPARE(h.Enables(), QStringList({"-", "stop", "pause", "-"}));
    // The frames are read on the worker, so the packet panel is polled until all three are
    // counted.
    QTRY_COMPARE(h.panels.value(3), QString("3"));
    QCOMPARE(h.panels.value(6), QString("4500 bytes"));
    // The tick comes right after start, so the elapsed time shown is still zero.
    h.controller.ElapsedTick();
    QCOMPARE(h.panels.value(7), QString("00:00:00"));

    h.pause.trigger();
    QCOMPARE(h.controller.State(), TCaptureState::Paused);
    QCOMPARE(h.Enables(), QStringList({"start", "stop", "-", "-"}));
    // Pause closes the capture but keeps the counters, as the next UpdateStatus shows.
    QVERIFY(!h.controller.Capture().Active());
    h.controller.UpdateStatus();
    QCOMPARE(h.panels.value(3), QString("3"));

    h.start.trigger();  // reopens the same file: three more frames
    QTRY_COMPARE(h.panels.value(3), QString("6"));
    h.stop.trigger();
    QCOMPARE(h.Enables(), QStringList({"start", "-", "-", "adapter"}));
    // Stop leaves the panels untouched; only the next status update shows the zeroed counters.
    QCOMPARE(h.panels.value(3), QString("6"));  // the panels keep their values after Stop
    h.controller.UpdateStatus();
    QCOMPARE(h.panels.value(3), QString("0"));
    QCOMPARE(h.panels.value(6), QString("0 bytes"));

    const QList<QPair<int, QString>> expected = {{0, "Starting Snooping..."},
                                                 {0, "Pausing Snooping..."},
                                                 {0, "Starting Snooping..."},
                                                 {0, "Stopped Snooping."}};
    QCOMPARE(h.log, expected);
  }

  void failedOpenStaysStoppedAndLogsTheReason() {
    Harness h(FailingBackend());
    h.controller.AdapterBox()->setCurrentIndex(0);
    h.start.trigger();
    QCOMPARE(h.controller.State(), TCaptureState::Stopped);
    QCOMPARE(h.Enables(), QStringList({"start", "-", "-", "adapter"}));
    QCOMPARE(h.log.size(), 1);
    QCOMPARE(h.log[0].first, 2);
    QCOMPARE(h.log[0].second, QString("Cannot Open Adapter \"eth7\": eth7: You don't have "
                                      "permission to perform this capture on that device"));
  }

  // What the adapter took in before Pause and Stop is matched before the command returns. A
  // frame handled while Stopped clears the counters, as every status update while Stopped does.
  void framesHeldAtPauseAndStopAreHandledByTheCommand() {
    // The scripted source holds one UDP frame until it is woken.
    Harness h(ScriptedBackend(/*goesAway=*/false));
    h.controller.SetRulesets(Snapshot(AttackRules()));
    h.controller.AdapterBox()->setCurrentIndex(0);
    h.start.trigger();
    // Pause wakes the blocked read and drains the held frame before returning, so the row and
    // counters are there with no waiting.
    h.pause.trigger();
    QCOMPARE(h.controller.LogWindow()->Model().rowCount(), 1);
    QCOMPARE(h.panels.value(3), QString("1"));
    QCOMPARE(h.panels.value(5), QString("1"));

    // This time the held frame is drained by Stop; its row is logged, but the state is already
    // Stopped, so the counters it raises are cleared again.
    h.start.trigger();
    h.stop.trigger();
    QCOMPARE(h.controller.LogWindow()->Model().rowCount(), 2);
    QCOMPARE(h.panels.value(3), QString("0"));
    QCOMPARE(h.panels.value(5), QString("0"));
    QCOMPARE(h.panels.value(6), QString("0 bytes"));
  }

  // The adapter goes away while capturing: one error row with the reason, then the capture is
  // stopped as Stop does, buttons included.
  void adapterThatGoesAwayStopsTheCapture() {
    Harness h(ScriptedBackend(/*goesAway=*/true));
    h.controller.AdapterBox()->setCurrentIndex(0);
    h.start.trigger();
    // The first read fails on the worker, so the state is polled until the controller has stopped
    // itself.
    QTRY_COMPARE(h.controller.State(), TCaptureState::Stopped);
    QCOMPARE(h.Enables(), QStringList({"start", "-", "-", "adapter"}));
    QVERIFY(!h.controller.Capture().Active());
    const QList<QPair<int, QString>> expected = {
        {0, "Starting Snooping..."},
        {2, "Read Error: PacketRecievePacket failed: The interface disappeared"},
        {0, "Stopped Snooping."}};
    QCOMPARE(h.log, expected);

    // A fresh source is opened, fails again and adds another three rows, six in all.
    h.start.trigger();  // the operator may try again
    QCOMPARE(h.controller.State(), TCaptureState::Running);
    QTRY_COMPARE(h.controller.State(), TCaptureState::Stopped);
    QCOMPARE(h.log.size(), 6);
  }

  void clearLogKeepsTheAlertCount() {
    test::TTempDir dir;
    test::TPcapWriter w(dir.File("hits.pcap"));
    // Four UDP frames, each matching the "udp frame" rule, so four rows and four alerts.
    for (int i = 0; i < 4; ++i) w.Add(TFrameBuilder::Udp().Build());
    Harness h(CaptureFileBackend(dir.File("hits.pcap")));
    h.controller.SetRulesets(Snapshot(AttackRules()));
    h.controller.AdapterBox()->setCurrentIndex(0);
    h.start.trigger();
    QTRY_COMPARE(h.controller.LogWindow()->Model().rowCount(), 4);
    QCOMPARE(h.panels.value(5), QString("4"));
    // ClearLog empties the view only; the alert counter and its panel keep 4.
    h.controller.ClearLog();
    QCOMPARE(h.controller.LogWindow()->Model().rowCount(), 0);
    QCOMPARE(h.controller.Counters().AlertCount.load(), 4u);
    QCOMPARE(h.panels.value(5), QString("4"));
    // Stop ends the capture before the Harness is destroyed.
    h.stop.trigger();
  }

  void closingWhileCapturingStopsFirst() {
    test::TTempDir dir;
    test::TPcapWriter(dir.File("empty.pcap"));
    Harness h(CaptureFileBackend(dir.File("empty.pcap")));
    h.controller.AdapterBox()->setCurrentIndex(0);
    h.start.trigger();
    // Shutdown is called from Paused, so stopping from a paused capture still logs the stop row.
    h.pause.trigger();
    h.controller.Shutdown();
    QCOMPARE(h.controller.State(), TCaptureState::Stopped);
    QCOMPARE(h.log.last(), (QPair<int, QString>{0, "Stopped Snooping."}));
    // After Starting, Pausing and one Stopped row the log holds three rows, and a second Shutdown
    // must add none.
    h.controller.Shutdown();  // already stopped: nothing more
    QCOMPARE(h.log.size(), 3);
  }

  // "Equal to protocol" chosen on the filter bar, with nothing typed: only TCP frames get a row.
  // The rule message and the frame content are single-byte texts shown as Windows-1252.
  void protocolFilterAndSingleByteTextsReachTheWindows() {
    test::TTempDir dir;
    test::TPcapWriter w(dir.File("mix.pcap"));
    const std::string content = "attack \x93quoted\x94 \x80\x85";
    // Only the two TCP frames pass the filter; the UDP frame is counted but gets no monitor row.
    w.Add(TFrameBuilder::Tcp().Payload(content).Build());
    w.Add(TFrameBuilder::Udp().Build());
    w.Add(TFrameBuilder::Tcp().Payload("attack").Build());
    TIdsRulesets sets = AttackRules();
    // The literal is split after \x93 because a hex escape takes every hex digit that follows, and
    // "a" would otherwise be read into it.
    sets[0].Rules[0].Msg =
        "\x93"
        "attack\x94 \x85 \x80";
    Harness h(CaptureFileBackend(dir.File("mix.pcap")));
    h.controller.SetRulesets(Snapshot(std::move(sets)));
    TFilterBar* bar = h.controller.FilterBar();
    bar->cmdFilter()->setCurrentIndex(7);
    bar->dxProtocolSelect()->setCurrentIndex(6);
    h.controller.AdapterBox()->setCurrentIndex(0);
    h.start.trigger();
    // The worker reads the file, so the test waits until all three frames are counted before
    // stopping.
    QTRY_COMPARE(h.controller.Counters().PacketCount.load(), 3u);
    h.stop.trigger();

    const TMonitorModel& monitor = h.controller.SnifferWindow()->Model();
    // Two monitor rows, both showing protocol 6 in column 1, while FilteredCount counts the two
    // frames that passed.
    QCOMPARE(monitor.rowCount(), 2);
    QCOMPARE(monitor.data(monitor.index(0, 1), Qt::DisplayRole).toString(), QString("6"));
    // The content starts inside the TCP header (the decoder's fixed offset); its end is the
    // payload.
    const QString shown = monitor.data(monitor.index(0, 9), Qt::DisplayRole).toString();
    QVERIFY2(shown.endsWith(QString::fromUtf8("attack \u201Cquoted\u201D \u20AC\u2026")),
             qPrintable(shown));
    QCOMPARE(h.controller.Counters().FilteredCount.load(), 2u);
    const TIdsLogModel& log = h.controller.LogWindow()->Model();
    // The IDS log is not filtered: two "attack" rows and one "udp frame" row.
    QCOMPARE(log.rowCount(), 3);
    // Column 4 holds the rule message, with each single byte mapped to its Windows-1252 character.
    QCOMPARE(log.data(log.index(0, 4), Qt::DisplayRole).toString(),
             QString::fromUtf8("\u201Cattack\u201D \u2026 \u20AC"));
  }

  // 30000 frames from a capture file through Tzniffer and the pipeline into the windows while the
  // UI thread keeps reloading (equal) rule sets: exactly the expected rows, in frame order.
  void replayWhileReloadingGivesTheExpectedRows() {
    test::TTempDir dir;
    test::TPcapWriter w(dir.File("mix.pcap"));
    QStringList expected;  // message and source address of each expected row
    constexpr uint64_t kFrames = 30000;
    for (uint64_t i = 0; i < kFrames; ++i) {
      const std::string source = "192.168.1." + std::to_string(i % 250 + 1);
      if (i % 3 == 0) {
        w.Add(TFrameBuilder::Tcp().From(source).Payload("GET /attack").Build());
        expected << "attack seen " + QString::fromStdString(source);
      } else if (i % 3 == 1) {
        w.Add(TFrameBuilder::Udp().From(source).Build());
        expected << "udp frame " + QString::fromStdString(source);
      } else {
        w.Add(TFrameBuilder::Tcp().From(source).Payload("harmless").Build());
      }
    }
    Harness h(CaptureFileBackend(dir.File("mix.pcap")));
    h.controller.SetRulesets(Snapshot(AttackRules()));
    h.controller.AdapterBox()->setCurrentIndex(0);
    h.start.trigger();
    // New snapshots are posted while frames are still being matched, and processEvents lets the
    // worker's results reach the windows, until every frame is counted.
    do {
      h.controller.SetRulesets(Snapshot(AttackRules()));
      QCoreApplication::processEvents();
    } while (h.controller.Counters().PacketCount < kFrames);
    h.stop.trigger();

    const TIdsLogModel& m = h.controller.LogWindow()->Model();
    QStringList rows;
    for (int r = 0; r < m.rowCount(); ++r)
      rows << m.data(m.index(r, 4), Qt::DisplayRole).toString() + " " +
                  m.data(m.index(r, 2), Qt::DisplayRole).toString();
    // Each row is the message in column 4 and the source in column 2, so the check covers both
    // content and order.
    QCOMPARE(rows, expected);
    QCOMPARE(m.data(m.index(0, 5), Qt::DisplayRole).toString(), QString("0"));
    QCOMPARE(m.data(m.index(1, 5), Qt::DisplayRole).toString(), QString("1"));
    QCOMPARE(m.data(m.index(1, 6), Qt::DisplayRole).toString(), QString("1"));
    const TMonitorModel& monitor = h.controller.SnifferWindow()->Model();
    QCOMPARE(monitor.rowCount(), 40);
    QCOMPARE(QString::fromStdString(monitor.Row(39).SourceAddress),
             QString::fromStdString("192.168.1." + std::to_string((kFrames - 1) % 250 + 1)));
  }

  // A real third-party capture: the HTTP response "uid=0(root)" of http_testmyids.pcap.
  void realCaptureRaisesTheClassicAlert() {
    const std::string path = std::string(TARN_SHARED_TESTDATA) + "/pcap/http_testmyids.pcap";
    // The file comes from a shared data directory, so its absence skips the test instead of
    // failing it.
    if (!QFile::exists(QString::fromStdString(path)))
      QSKIP("shared test data not present (TARN_SHARED_TESTDATA)");
    TIdsRulesets sets;
    TIdsRule& r = sets.Add().Rules.Add();
    r.Protocol = 6;
    // The pipes give the parenthesis as a hex byte inside the content.
    r.Content = "uid=0|28|root";
    r.Msg = "id check returned root";
    Harness h(CaptureFileBackend(path));
    h.controller.SetRulesets(Snapshot(std::move(sets)));
    h.controller.AdapterBox()->setCurrentIndex(0);
    h.start.trigger();
    // The capture holds ten frames, and only one of them carries the content.
    QTRY_COMPARE(h.controller.Counters().PacketCount.load(), 10u);
    h.stop.trigger();
    const TIdsLogModel& m = h.controller.LogWindow()->Model();
    QCOMPARE(m.rowCount(), 1);
    QCOMPARE(m.data(m.index(0, 2), Qt::DisplayRole).toString(), QString("82.165.177.154"));
    QCOMPARE(m.data(m.index(0, 3), Qt::DisplayRole).toString(), QString("10.16.1.11"));
  }

  // Live frames on the loopback interface, when this process may capture.
  void loopbackCaptureReachesTheLog() {
    // Running as root is what is checked here.
    if (geteuid() != 0) QSKIP("capturing on loopback needs root or cap_net_raw");
    Harness h(LiveCaptureBackend());
    const auto& names = h.controller.Capture().AdapterNames();
    const auto lo = std::find(names.begin(), names.end(), "lo");
    if (lo == names.end()) QSKIP("no loopback adapter offered");
    const std::string marker = "tarn-loopback-" + std::to_string(getpid());
    TIdsRulesets sets;
    TIdsRule& r = sets.Add().Rules.Add();
    r.Protocol = 17;
    r.Content = marker;
    r.Msg = "loopback marker";
    h.controller.SetRulesets(Snapshot(std::move(sets)));
    // The box index is taken from the position in AdapterNames, so the box must list adapters in
    // that order.
    h.controller.AdapterBox()->setCurrentIndex(static_cast<int>(lo - names.begin()));
    h.start.trigger();
    QCOMPARE(h.controller.State(), TCaptureState::Running);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Port 9 needs no listener; the datagrams only have to pass the capture tap.
    to.sin_port = htons(9);  // discard; nobody needs to listen
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 5; ++i) {
      sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      // Short gaps spread the five datagrams out while the capture reads them.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd);
    // Each datagram gives one row, polled for up to 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(h.controller.LogWindow()->Model().rowCount(), 5, 5000);
    h.stop.trigger();
    const TIdsLogModel& m = h.controller.LogWindow()->Model();
    QCOMPARE(m.data(m.index(0, 2), Qt::DisplayRole).toString(), QString("127.0.0.1"));
  }

  // Datagrams that reached their receiver right before Pause or Stop are in the IDS log when the
  // command returns, though the kernel may not have handed them over yet.
  void loopbackFramesBeforePauseAndStopReachTheLog() {
    if (geteuid() != 0) QSKIP("capturing on loopback needs root or cap_net_raw");
    Harness h(LiveCaptureBackend());
    const auto& names = h.controller.Capture().AdapterNames();
    const auto lo = std::find(names.begin(), names.end(), "lo");
    if (lo == names.end()) QSKIP("no loopback adapter offered");
    const std::string marker = "tarn-before-stop-" + std::to_string(getpid());
    TIdsRulesets sets;
    TIdsRule& r = sets.Add().Rules.Add();
    r.Protocol = 17;
    r.Content = marker;
    r.Msg = "marker";
    h.controller.SetRulesets(Snapshot(std::move(sets)));
    h.controller.AdapterBox()->setCurrentIndex(static_cast<int>(lo - names.begin()));

    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and getsockname writes the chosen port back into
    // to, so the sender reaches the receiver.
    QCOMPARE(bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    socklen_t len = sizeof to;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &len);
    const timeval patience{10, 0};  // a hang guard only
    // The receive timeout turns a lost datagram into a failed recv instead of a hung test.
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    constexpr int kDatagrams = 20;
    // Received means past the capture tap.
    auto sendAndReceive = [&] {
      char buffer[128];
      // All datagrams are sent first and then all are received, so returning true means each one
      // has passed the tap.
      for (int i = 0; i < kDatagrams; ++i)
        sendto(sender, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
      for (int i = 0; i < kDatagrams; ++i)
        if (recv(receiver, buffer, sizeof buffer, 0) <= 0) return false;
      return true;
    };

    h.start.trigger();
    QVERIFY(sendAndReceive());
    // Pause right after the last receive: the frames the kernel still holds must be drained by the
    // command, giving 20 rows as soon as it returns.
    h.pause.trigger();
    QCOMPARE(h.controller.LogWindow()->Model().rowCount(), kDatagrams);
    h.start.trigger();
    QVERIFY(sendAndReceive());
    // The second round is drained by Stop, giving 40 rows.
    h.stop.trigger();
    QCOMPARE(h.controller.LogWindow()->Model().rowCount(), 2 * kDatagrams);
    close(sender);
    close(receiver);
  }
};

// Builds the application object QtTest needs and runs every slot; the moc include is needed
// because the Q_OBJECT test class is defined in this file.
QTEST_MAIN(CaptureControllerTest)
#include "CaptureController_test.moc"
