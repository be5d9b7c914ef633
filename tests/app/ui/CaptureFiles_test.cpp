// Capture files opened in the workstation: each shared capture, a pcapng and a gzip copy give
// the IDS log exactly the rows `tarn scan --read` gives for the same file and rules; a cut gzip
// file keeps the rows before its error row; Pause holds a file where it stands and Start reads on
// without a frame lost or repeated; the recent files remember what was opened.
#include <QMenu>
#include <QMenuBar>
#include <QtTest>
#include <filesystem>

#include "analysis/ui/CaptureController.h"
#include "analysis/ui/FileProgress.h"
#include "analysis/ui/SnifferForm.h"
#include "app/ui/CaptureSetup.h"
#include "app/ui/MainForm.h"
#include "base/IniFile.h"
#include "logs/LogLines.h"
#include "logs/ui/LogForm.h"
#include "rules/RulesetFile.h"
#include "support/CaptureFormats.h"
#include "support/FrameBuilder.h"
#include "support/PcapWriter.h"
#include "support/SharedRulesHome.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"
#include "support/ToolRun.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

const fs::path kShared = fs::path(TARN_SHARED_TESTDATA);

// Rules that hit most frames of any capture, and some that hit few.
TIdsRuleset BroadRules() {
  TIdsRuleset set;
  set.Rulesetname = "broad";
  const struct {
    uint8_t Protocol;
    const char* Content;
    const char* Msg;
  } rules[] = {{6, "", "any tcp"}, {17, "", "any udp"}, {6, "HTTP", "http"}, {1, "", "icmp"}};
  for (const auto& r : rules) {
    TIdsRule& rule = set.Rules.Add();
    rule.Protocol = r.Protocol;
    rule.Content = r.Content;
    rule.Msg = r.Msg;
  }
  return set;
}

// The IDS log rows as `tarn scan --format tsv` writes them.
std::string LogLines(const TIdsLogModel& model) {
  TIdsLineFormatter lines(TFormat::Tsv);
  std::string out;
  for (size_t r = 0; r < model.Log().Count(); ++r) lines.Append(model.Log().At(r), out);
  return out;
}

std::vector<test::TPcapFrame> MixedFrames(int count) {
  std::vector<test::TPcapFrame> frames;
  for (int i = 0; i < count; ++i) {
    test::TFrameBuilder b = i % 3 == 0   ? test::TFrameBuilder::Udp()
                            : i % 3 == 1 ? test::TFrameBuilder::Tcp().Payload("GET / HTTP/1.1")
                                         : test::TFrameBuilder::Tcp();
    test::TPcapFrame f;
    f.Bytes =
        b.From("10.1." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250)).Build();
    f.WireLength = static_cast<uint32_t>(f.Bytes.size());
    f.Seconds = 1700000000 + i / 100;
    f.Microseconds = i % 100 * 1000;
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace

class CaptureFilesTest : public QObject {
  Q_OBJECT

  test::TTimeZone utc_{"UTC"};  // as the tool runs
  test::TTempDir home_;
  std::unique_ptr<TfrmMain> main_;
  TCaptureController* c_ = nullptr;
  QStringList sysLog_;

  std::string Scan(const std::string& file) {
    const test::TToolResult r =
        test::TToolRun({"scan", "--read", file, "--home", home_.Path().string(), "--format", "tsv"})
            .Finish();
    return r.Out;
  }

  // Opens the file through the controller and waits for the run to stop.
  bool OpenAndWait(const std::string& file) {
    c_->LogWindow()->ClearLog();
    if (!c_->OpenCaptureFile(QString::fromStdString(file))) return false;
    return QTest::qWaitFor(
        [this] { return c_->State() == TCaptureState::Stopped && c_->FileRun().empty(); }, 60000);
  }

 private slots:
  void init() {
    QCOMPARE(test::MakeSharedRulesHome(home_, BroadRules()), std::string());
    home_.Write("tarn.ini", "[network]\nINTERNAL=192.168.0\n");
    main_ = std::make_unique<TfrmMain>(QString::fromStdString(home_.Path().string()));
    main_->SetLoadPause(0);
    main_->LoadRulesets();
    // The adapters play no part: a file is read in their place.
    c_ = AttachCaptureControl(*main_,
                              std::make_unique<Tzniffer>(CaptureFileBackend(home_.File("none"))));
    sysLog_.clear();
    connect(c_, &TCaptureController::SysLog, this, [this](int, const QString& m) { sysLog_ << m; });
    main_->show();
  }
  void cleanup() {
    main_.reset();
    c_ = nullptr;
  }

  void openedFilesGiveTheRowsOfTheScan() {
    std::vector<std::string> files;
    if (fs::is_directory(kShared / "pcap"))
      for (const auto& entry : fs::directory_iterator(kShared / "pcap"))
        files.push_back(entry.path().string());
    else
      qInfo("no shared test captures at %s: generated ones only", kShared.c_str());
    const auto frames = MixedFrames(3000);
    home_.Write("mixed.pcap", test::ClassicPcap(frames, false, false));
    home_.Write("mixed.pcapng", test::Pcapng(frames, 2));
    home_.Write("mixed.pcap.gz", test::Gzip(test::ClassicPcap(frames, true, true)));
    for (const char* f : {"mixed.pcap", "mixed.pcapng", "mixed.pcap.gz"})
      files.push_back(home_.File(f));

    size_t rows = 0;
    for (const std::string& file : files) {
      const std::string want = Scan(file);
      QVERIFY2(OpenAndWait(file), file.c_str());
      const std::string got = LogLines(c_->LogWindow()->Model());
      QVERIFY2(got == want, (file + ": the IDS log differs from the scan's rows").c_str());
      rows += static_cast<size_t>(std::count(got.begin(), got.end(), '\n'));
      // The run's figures, in the system log and the status bar.
      const QString name = QFileInfo(QString::fromStdString(file)).fileName();
      QVERIFY2(sysLog_.last().startsWith(
                   QString("Capture file \"%1\": ").arg(QString::fromStdString(file))),
               qPrintable(sysLog_.last()));
      QVERIFY(main_->PanelText(0).startsWith(name + ": "));
      QVERIFY(!c_->FileProgressWidget()->isVisible());
    }
    QVERIFY(rows > 3000);
    // The latest first, at most five, in tarn.ini and the File menu.
    QCOMPARE(ReadProfileString(home_.File("tarn.ini"), "recent", "File1", ""),
             home_.File("mixed.pcap.gz"));
    auto* recent = main_->menuBar()->findChild<QAction*>("actRecentFile1");
    QVERIFY(recent);
    QCOMPARE(recent->text(), QString("&1 mixed.pcap.gz"));
    QVERIFY(!main_->menuBar()->findChild<QAction*>("actRecentFile6"));
  }

  void cutGzipFileKeepsTheRowsBeforeItsErrorRow() {
    const std::string whole = test::Gzip(test::ClassicPcap(MixedFrames(3000), false, false));
    home_.Write("cut.pcap.gz", whole.substr(0, whole.size() / 2));
    const std::string want = Scan(home_.File("cut.pcap.gz"));
    QVERIFY(!want.empty());
    QVERIFY(OpenAndWait(home_.File("cut.pcap.gz")));
    QCOMPARE(LogLines(c_->LogWindow()->Model()), want);
    const QStringList errors = sysLog_.filter("cut off");
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith("Read Error"), qPrintable(errors[0]));
    QVERIFY2(sysLog_.last().contains("ended by the read error"), qPrintable(sysLog_.last()));
  }

  void pauseHoldsTheFileAndStartReadsOn() {
    home_.Write("long.pcap", test::ClassicPcap(MixedFrames(150000), false, false));
    const std::string want = Scan(home_.File("long.pcap"));
    c_->LogWindow()->ClearLog();
    QVERIFY(c_->OpenCaptureFile(QString::fromStdString(home_.File("long.pcap"))));
    main_->Action(TMainCommand::Pause)->trigger();
    QCOMPARE(c_->State(), TCaptureState::Paused);
    QTest::qWait(100);
    const uint64_t held = c_->Counters().PacketCount.load();
    QTest::qWait(300);
    QCOMPARE(c_->Counters().PacketCount.load(), held);
    // The live adapters stay out of reach meanwhile.
    QVERIFY(!c_->AdapterBox()->isEnabled());
    main_->Action(TMainCommand::Start)->trigger();
    QVERIFY(QTest::qWaitFor(
        [this] { return c_->State() == TCaptureState::Stopped && c_->FileRun().empty(); }, 60000));
    QCOMPARE(c_->Counters().PacketCount.load(), uint64_t(150000));
    QVERIFY2(LogLines(c_->LogWindow()->Model()) == want, "rows lost or repeated over the pause");
  }

  void stopEndsTheReadingAndKeepsTheRows() {
    home_.Write("long.pcap", test::ClassicPcap(MixedFrames(150000), false, false));
    QVERIFY(c_->OpenCaptureFile(QString::fromStdString(home_.File("long.pcap"))));
    main_->Action(TMainCommand::Pause)->trigger();
    const size_t rows = c_->LogWindow()->Model().Log().Count();
    emit c_->FileProgressWidget()->CancelRequested();
    QCOMPARE(c_->State(), TCaptureState::Stopped);
    QVERIFY(c_->FileRun().empty());
    QVERIFY(c_->LogWindow()->Model().Log().Count() >= rows);
    QVERIFY2(sysLog_.last().contains("stopped at"), qPrintable(sysLog_.last()));
    // The adapters are back for Start.
    QVERIFY(c_->AdapterBox()->isEnabled());
  }
};

QTEST_MAIN(CaptureFilesTest)
#include "CaptureFiles_test.moc"
