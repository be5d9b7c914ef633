// The statistics window of the workstation: after each shared capture is opened, its top rules,
// top addresses and seconds are those counted from the rows of `tarn scan --read` on the same
// file and rules; a Start from Stopped clears it and Clear Log does not; a double-click opens
// the rule; the tables save as CSV (formula-like messages defused) and the charts as PNG.
#include <QChartView>
#include <QImage>
#include <QTableView>
#include <QtTest>
#include <filesystem>
#include <map>
#include <sstream>

#include "analysis/ui/CaptureController.h"
#include "analysis/ui/SnifferForm.h"
#include "analysis/ui/StatisticsForm.h"
#include "app/ui/CaptureSetup.h"
#include "app/ui/MainForm.h"
#include "logs/ui/LogForm.h"
#include "rules/RulesetFile.h"
#include "rules/ui/RulesSetForm.h"
#include "support/NextModal.h"
#include "support/PcapFrames.h"
#include "support/SharedRulesHome.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"
#include "support/ToolRun.h"
#include "widgets/KeepAliveSubWindow.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

// Root of the shared test data, fixed at build time; each test skips when the captures it needs
// are not under its pcap folder.
const fs::path kShared = fs::path(TARN_SHARED_TESTDATA);
// Starts with '=', so a spreadsheet would take it as a formula; it is the message of one rule, and
// it is looked for both in the rules table and, quoted and prefixed, in the saved CSV.
constexpr const char* kFormulaMessage = "=HYPERLINK(\"x\")";

// Builds the ruleset "broad": four rules on IP protocols 6, 17, 6 and 1, all with empty content
// except the third, which needs "HTTP" and carries the formula-like message.
TIdsRuleset BroadRules() {
  TIdsRuleset set;
  set.Rulesetname = "broad";
  // One entry per rule; each is copied into a rule that set.Rules.Add() appends and returns by
  // reference.
  const struct {
    uint8_t Protocol;
    const char* Content;
    const char* Msg;
  } rules[] = {
      {6, "", "any tcp"}, {17, "", "any udp"}, {6, "HTTP", kFormulaMessage}, {1, "", "icmp"}};
  for (const auto& r : rules) {
    TIdsRule& rule = set.Rules.Add();
    rule.Protocol = r.Protocol;
    rule.Content = r.Content;
    rule.Msg = r.Msg;
  }
  return set;
}

// Counts of the scan's rows, and the n largest of a table.
struct TScanCounts {
  // Hits per (set, rule) pair, taken from fields 5 and 6 of each row.
  std::map<std::pair<int, int>, uint64_t> Rules;
  // Alerts per source and per destination address, keyed by the text the window shows; an empty
  // field becomes "(no address)".
  std::map<QString, uint64_t> Sources, Dests;
  // Alerts per epoch second of the row's timestamp.
  std::map<int64_t, uint64_t> AlertsBySecond;
  uint64_t Alerts = 0;
};

// Lines with fewer than seven tab-separated fields (blank or header lines) are skipped; every
// other line is one alert. A non-numeric set or rule field makes std::stoi throw, which fails the
// test.
TScanCounts CountRows(const std::string& rows) {
  TScanCounts c;
  std::stringstream in(rows);
  for (std::string line; std::getline(in, line);) {
    const auto f = test::TsvFields(line);
    if (f.size() < 7) continue;
    ++c.Alerts;
    ++c.Rules[{std::stoi(f[5]), std::stoi(f[6])}];
    const auto address = [](const std::string& a) {
      return a.empty() ? QStringLiteral("(no address)") : QString::fromStdString(a);
    };
    ++c.Sources[address(f[2])];
    ++c.Dests[address(f[3])];
    // Fields 0 and 1 are joined into "dd.MM.yyyy hh:mm:ss" and parsed with no zone given, so the
    // epoch second depends on the process's local zone, which the fixture's utc_ member sets.
    const QDateTime t = QDateTime::fromString(QString::fromStdString(f[0] + " " + f[1]),
                                              QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    ++c.AlertsBySecond[t.toSecsSinceEpoch()];
  }
  return c;
}

// Keys are dropped, so only counts are compared and rows with tied counts may come in any order.
// Sorting through reverse iterators leaves the counts descending; for example {3, 7, 7, 1} with n
// = 2 gives {7, 7}, and a table with fewer than n entries gives all of them.
template <typename K>
QList<uint64_t> Largest(const std::map<K, uint64_t>& table, int n) {
  QList<uint64_t> counts;
  for (const auto& [key, count] : table) counts << count;
  std::sort(counts.rbegin(), counts.rend());
  return counts.mid(0, n);
}

// Removes thousands separators before parsing, so "1,234" gives 1234; text that is not a number
// gives 0.
uint64_t Count(const QString& text) {
  QString digits = text;
  digits.remove(QLatin1Char(','));
  return digits.toULongLong();
}

}  // namespace

class StatisticsWindowTest : public QObject {
  Q_OBJECT

  test::TTimeZone utc_{"UTC"};  // as the tool runs
  // Home folder of the main form, holding the shared rules and tarn.ini.
  test::TTempDir home_;
  std::unique_ptr<TfrmMain> main_;
  // Not owned: it points at the controller attached to main_, so it is cleared once main_ is gone.
  TCaptureController* c_ = nullptr;

  // Asks the controller each time rather than caching the window.
  TfrmStatistics* Stats() const { return c_->StatisticsWindow(); }

  // False when the controller refuses the file. Otherwise it polls for up to 60 s until the state
  // is Stopped and no file run is pending, which marks the end of the read; qWaitFor returns false
  // on timeout.
  bool OpenAndWait(const std::string& file) {
    if (!c_->OpenCaptureFile(QString::fromStdString(file))) return false;
    return QTest::qWaitFor(
        [this] { return c_->State() == TCaptureState::Stopped && c_->FileRun().empty(); }, 60000);
  }

  // Sorted so that every run reads the captures in the same order; empty when the pcap folder is
  // absent.
  std::vector<std::string> SharedCaptures() const {
    std::vector<std::string> files;
    if (fs::is_directory(kShared / "pcap"))
      for (const auto& entry : fs::directory_iterator(kShared / "pcap"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

 private slots:
  // Runs before each test. MakeSharedRulesHome returns error text, empty on success.
  // INTERNAL=192.168.0 is the prefix the address rows are checked against. Rulesets are loaded
  // before the capture control is attached, and triggering Statistics leaves its window shown for
  // every test.
  void init() {
    QCOMPARE(test::MakeSharedRulesHome(home_, BroadRules()), std::string());
    home_.Write("tarn.ini", "[network]\nINTERNAL=192.168.0\n");
    main_ = std::make_unique<TfrmMain>(QString::fromStdString(home_.Path().string()));
    main_->SetLoadPause(0);
    main_->LoadRulesets();
    c_ = AttachCaptureControl(*main_,
                              std::make_unique<Tzniffer>(CaptureFileBackend(home_.File("none"))));
    main_->show();
    main_->Action(TMainCommand::Statistics)->trigger();
  }
  // The form is destroyed first, then c_, which pointed into it, is cleared.
  void cleanup() {
    main_.reset();
    c_ = nullptr;
  }

  // Only checks the state init left behind: the action is enabled, the window is visible, and it
  // is the widget of the Statistics child frame.
  void windowOpensFromTheWindowMenu() {
    QVERIFY(main_->Action(TMainCommand::Statistics)->isEnabled());
    QVERIFY(Stats()->isVisible());
    QCOMPARE(main_->ChildFrame(TMainChild::Statistics)->widget(), Stats());
  }

  // For each capture, the tool scans the file with the same home and rules and emits TSV rows; the
  // counts from those rows are the expected figures for the window after the same file is opened.
  void tablesAndSeriesMatchTheScansRows() {
    const auto files = SharedCaptures();
    if (files.empty()) QSKIP("shared test captures not available (TARN_SHARED_TESTDATA)");
    for (const std::string& file : files) {
      const test::TToolResult scan = test::TToolRun({"scan", "--read", file, "--home",
                                                     home_.Path().string(), "--format", "tsv"})
                                         .Finish();
      const TScanCounts want = CountRows(scan.Out);
      QVERIFY2(OpenAndWait(file), file.c_str());
      // File name attached to each failure message.
      const char* where = file.c_str();

      // Top rules: the scan's count at each row's position, the largest counts of all.
      QList<uint64_t> hits;
      // Each row's (Set, Rule) must appear among the scanned rows with the same hit count in
      // column 3, and column 1 must hold that rule's message from the loaded snapshot.
      for (const auto& row : Stats()->RulesModel().Rows()) {
        const uint64_t h = Count(row.Cells[3]);
        QVERIFY2(want.Rules.count({row.Set, row.Rule}), where);
        QCOMPARE(h, want.Rules.at({row.Set, row.Rule}));
        QCOMPARE(row.Cells[1],
                 QString::fromStdString(*main_->Snapshot()->MessageOf(row.Set, row.Rule)));
        hits << h;
      }
      // Length and order together: the table holds the ten largest counts, descending, or fewer
      // when fewer rules fired.
      QCOMPARE(hits, Largest(want.Rules, 10));

      // Top addresses, internal ones marked.
      for (const auto& [model, rows] : {std::pair{&Stats()->SourcesModel(), &want.Sources},
                                        std::pair{&Stats()->DestsModel(), &want.Dests}}) {
        // Done the same way for sources and destinations: each shown address must be in the scan's
        // table with an equal count, and it is marked exactly when its text begins with the
        // INTERNAL prefix from tarn.ini.
        QList<uint64_t> counts;
        for (const auto& row : model->Rows()) {
          QVERIFY2(rows->count(row.Cells[0]), qPrintable(row.Cells[0]));
          QCOMPARE(Count(row.Cells[1]), rows->at(row.Cells[0]));
          QCOMPARE(row.Marked, row.Cells[0].startsWith(QStringLiteral("192.168.0")));
          counts << Count(row.Cells[1]);
        }
        QCOMPARE(counts, Largest(*rows, 10));
      }

      // Every second of the file from its first frame on (an earlier frame counts in the first
      // bucket; a file of hostile stamps gets wider buckets): frames from the file itself,
      // alerts from the rows.
      const auto frames = test::ReadPcapFrames(file);
      const auto& seconds = Stats()->SecondsModel().Rows();
      // A file with no frames must show no seconds rows, and then nothing more is checked.
      QCOMPARE(seconds.empty(), frames.empty());
      if (frames.empty()) continue;
      // Column 0 is the bucket start in ISO text and column 1 the bucket width in seconds; the
      // first bucket must start at the first frame's second.
      const int64_t first =
          QDateTime::fromString(seconds[0].Cells[0], Qt::ISODate).toSecsSinceEpoch();
      const int64_t width = seconds[0].Cells[1].toLongLong();
      QCOMPARE(first, frames.front().Seconds);
      // With first = 100 and width = 1, second 99 falls in bucket 0 and 103 in bucket 3; with
      // width 5, second 112 falls in bucket 2.
      const auto bucketOf = [&](int64_t s) {
        return s < first ? size_t{0} : static_cast<size_t>((s - first) / width);
      };
      // One entry per bucket from the first frame to the last; buckets with no frame stay at zero,
      // since resize fills the gap.
      std::vector<std::pair<uint64_t, uint64_t>> want2;  // frames, alerts
      for (const auto& f : frames) {
        if (want2.size() <= bucketOf(f.Seconds)) want2.resize(bucketOf(f.Seconds) + 1);
        ++want2[bucketOf(f.Seconds)].first;
      }
      // at() throws when an alert lies past the last frame's bucket, so such a row fails the test.
      for (const auto& [s, n] : want.AlertsBySecond) want2.at(bucketOf(s)).second += n;
      QCOMPARE(seconds.size(), want2.size());
      for (size_t i = 0; i < seconds.size(); ++i) {
        // Every row must have the width of the first row.
        QCOMPARE(seconds[i].Cells[1].toLongLong(), width);
        QCOMPARE(Count(seconds[i].Cells[2]), want2[i].first);
        QCOMPARE(Count(seconds[i].Cells[3]), want2[i].second);
      }
      // Each of the two chart series has one point per seconds row.
      QCOMPARE(Stats()->Points(0).size(), static_cast<qsizetype>(seconds.size()));
      QCOMPARE(Stats()->Points(1).size(), static_cast<qsizetype>(seconds.size()));
    }
  }

  // Clear Log empties the log, but the statistics keep their rows even after a forced refresh.
  // Opening the same file again from Stopped starts from zero, so the figures come out equal
  // rather than doubled.
  void startFromStoppedClearsAndClearLogDoesNot() {
    const std::string file = (kShared / "pcap" / "lan_mix_windows.pcap").string();
    if (!fs::exists(file)) QSKIP("shared test captures not available (TARN_SHARED_TESTDATA)");
    QVERIFY(OpenAndWait(file));
    const auto once = Stats()->RulesModel().Rows();
    QVERIFY(!once.empty());
    // The protocols table is also compared after the second read.
    const auto protocols = Stats()->ProtocolsModel().Rows();
    main_->Action(TMainCommand::ClearLog)->trigger();
    QCOMPARE(c_->LogWindow()->Model().Log().Count(), size_t{0});
    c_->RefreshStatistics();
    QCOMPARE(Stats()->RulesModel().Rows().size(), once.size());
    QCOMPARE(Stats()->RulesModel().Rows()[0].Cells, once[0].Cells);
    // Read again from Stopped: the same figures, not twice them.
    QVERIFY(OpenAndWait(file));
    QCOMPARE(Stats()->RulesModel().Rows()[0].Cells, once[0].Cells);
    QCOMPARE(Stats()->ProtocolsModel().Rows()[0].Cells, protocols[0].Cells);
  }

  // Finds the row with the formula-like message and double-clicks its message cell; the handler
  // records the rule editor's selected index and title, then closes it so the test can go on.
  void doubleClickOpensTheRule() {
    const std::string file = (kShared / "pcap" / "http_dns_ethereal.pcap").string();
    if (!fs::exists(file)) QSKIP("shared test captures not available (TARN_SHARED_TESTDATA)");
    QVERIFY(OpenAndWait(file));
    const auto& rows = Stats()->RulesModel().Rows();
    const auto formula = std::find_if(rows.begin(), rows.end(), [](const auto& r) {
      return r.Cells[1] == QString::fromLatin1(kFormulaMessage);
    });
    QVERIFY(formula != rows.end());
    const int at = static_cast<int>(formula - rows.begin());
    int selected = -1;
    QString title;
    // Registered before the click, since the editor opens modally and would block the test until
    // it is closed.
    test::OnNextModal([&](QWidget* modal) {
      auto* editor = qobject_cast<TfrmRulesSet*>(modal);
      QVERIFY(editor);
      selected = editor->SelectedIndex();
      title = editor->windowTitle();
      editor->close();
    });
    QTableView* view = Stats()->RulesView();
    const QModelIndex index = view->model()->index(at, 1);
    // Scrolled into view first so that the cell's rectangle lies inside the viewport before
    // clicking at its centre.
    view->scrollTo(index);
    const QRect cell = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    // The editor selects the row's rule, and its title names the ruleset "broad".
    QCOMPARE(selected, formula->Rule);
    QVERIFY2(title.contains(QStringLiteral("broad")), qPrintable(title));
  }

  // Given one base file name, SaveTablesCsv writes five files and returns their paths: the first
  // is the rules table, with "-rules" added to the base name, and the fifth is the seconds table.
  void tablesSaveAsCsvAndChartsAsPng() {
    const std::string file = (kShared / "pcap" / "http_dns_ethereal.pcap").string();
    if (!fs::exists(file)) QSKIP("shared test captures not available (TARN_SHARED_TESTDATA)");
    QVERIFY(OpenAndWait(file));
    const QStringList written =
        Stats()->SaveTablesCsv(QString::fromStdString(home_.File("out.csv")));
    QCOMPARE(written.size(), 5);
    QVERIFY(written[0].endsWith(QStringLiteral("out-rules.csv")));
    const std::string rules = test::TTempDir::ReadAll(written[0].toStdString());
    // The header is followed by CRLF. In the body, the formula-like message is quoted with its
    // inner quotes doubled and a leading apostrophe added.
    QVERIFY2(rules.starts_with("#,Message,Rule set,Hits,Share\r\n"), rules.c_str());
    // The message that a spreadsheet would run as a formula is text there.
    QVERIFY2(rules.find(",\"'=HYPERLINK(\"\"x\"\")\",broad,") != std::string::npos, rules.c_str());
    // Header plus one line per row, so no field may contain a line break.
    const size_t lines = static_cast<size_t>(std::count(rules.begin(), rules.end(), '\n'));
    QCOMPARE(lines, Stats()->RulesModel().Rows().size() + 1);
    const std::string seconds = test::TTempDir::ReadAll(written[4].toStdString());
    QCOMPARE(static_cast<size_t>(std::count(seconds.begin(), seconds.end(), '\n')),
             Stats()->SecondsModel().Rows().size() + 1);

    const QString png = QString::fromStdString(home_.File("charts.png"));
    Stats()->SaveChartsPng(png);
    QImage image(png);
    QVERIFY(!image.isNull());
    // The saved image is at least as wide as the time chart.
    QVERIFY(image.width() >= Stats()->TimeChart()->width());
    // A folder that does not exist is reported, not ignored.
    QVERIFY_THROWS_EXCEPTION(
        std::exception,
        Stats()->SaveChartsPng(QString::fromStdString(home_.File("missing/charts.png"))));
  }
};

QTEST_MAIN(StatisticsWindowTest)
#include "StatisticsWindow_test.moc"
