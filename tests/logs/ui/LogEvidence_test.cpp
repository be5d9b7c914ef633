// The IDS log's find bar, copy, export, frame saving, row tool tips and frame pane: the narrowing
// follows rows that arrive while it is open, and the commands write the rows the list shows.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <filesystem>

#include "logs/ui/FrameDetailPane.h"
#include "logs/ui/LogContextMenu.h"
#include "logs/ui/LogFindBar.h"
#include "logs/ui/LogForm.h"
#include "support/FrameBuilder.h"
#include "support/PcapFrames.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"

using namespace tarn;

namespace {

// Rows share one time and destination. The rule set, the rule and the last byte of the source
// address vary, so find-bar searches can single them out.
TIdsLogRow Row(const std::string& msg, int set, int rule, uint8_t last = 5) {
  TIdsLogRow r;
  r.Time = 1044281109;  // 3 February 2003 14:05:09 UTC
  r.Msg = std::make_shared<const std::string>(msg);
  r.Ruleset = set;
  r.Rule = rule;
  r.Source = {192, 168, 1, last};
  r.Dest = {10, 0, 0, 1};
  r.HasSource = r.HasDest = true;
  return r;
}

// Lets a braced list of rows be passed straight to the form.
void Add(TfrmLog& form, std::vector<TIdsLogRow> rows) {
  form.AddIdsLog(rows);
}

// Reads column 4 of whatever model the view shows, which is the narrowed one while the find bar
// filters.
QStringList MessagesShown(const TfrmLog& form) {
  QStringList shown;
  const QAbstractItemModel* m = form.lView()->model();
  for (int r = 0; r < m->rowCount(); ++r) shown << m->index(r, 4).data().toString();
  return shown;
}

// A snapshot with one rule whose content is "GET", and the row and frame of one hit.
struct THit {
  std::shared_ptr<const TRulesetSnapshot> Snapshot;
  std::vector<TIdsLogRow> Rows;
  std::vector<TAlertFrame> Frames;
};

// The first Add makes an empty set at position 0, so the web rules are set 1 with rule index 0,
// matching the {1, 0} passed to MakeIdsLogRow. The payload holds GET, which the nocase content get
// matches. The frame's Id ties it to the row's FrameId.
THit WebHit(uint32_t frameId) {
  TIdsRulesets sets;
  sets.Add();
  TIdsRuleset& web = sets.Add();
  web.Rulesetname = "Web rules";
  web.Rulesetfilename = "rules/web.isf";
  TIdsRule& rule = web.Rules.Add();
  rule.Protocol = 6;
  rule.Content = "get";
  rule.Nocase = 1;
  rule.Sid = 1394;
  rule.Classtype = "web-application-attack";
  rule.Msg = "WEB GET seen";
  THit hit;
  hit.Snapshot = MakeSnapshot(std::move(sets));
  const auto bytes = test::TFrameBuilder::Tcp()
                         .From("192.168.1.9", 1025)
                         .To("10.0.0.1", 80)
                         .Payload("xx GET /")
                         .Build();
  // 1514 is the wire length, longer than the bytes actually built.
  const TDecodedPacket packet = DecodeFrame(bytes.data(), bytes.size(), 1514);
  hit.Rows.push_back(MakeIdsLogRow(*hit.Snapshot, {1, 0}, packet, 1044281109));
  hit.Rows.back().FrameId = frameId;
  TAlertFrame frame;
  frame.Id = frameId;
  frame.Seconds = 1044281109;
  frame.Microseconds = 250000;
  frame.WireLength = 1514;
  frame.Bytes.assign(bytes.begin(), bytes.end());
  hit.Frames.push_back(std::move(frame));
  return hit;
}

}  // namespace

class LogEvidenceTest : public QObject {
  Q_OBJECT
 private slots:
  // The text "attack" matches only the second row, whatever its case. The label counts matches
  // against all rows, and narrowing must leave column widths as they were.
  void findBarNarrowsWhileRowsArrive() {
    TfrmLog form;
    form.resize(700, 400);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Add(form, {Row("SCAN probe", 1, 0), Row("web ATTACK", 1, 1), Row("dns", 2, 0, 77),
               Row("other", 3, 12)});
    // Narrowing swaps the view's model, so the width is kept to check that it survives.
    const int widthBefore = form.lView()->columnWidth(4);

    form.ContextMenu()->FindAction()->trigger();
    TLogFindBar* bar = form.FindBar();
    QVERIFY(bar->isVisible());
    QTest::keyClicks(bar->Edit(), "attack");
    QCOMPARE(MessagesShown(form), QStringList{"web ATTACK"});
    QCOMPARE(bar->CountLabel()->text(), QString("1 of 4 rows"));
    QCOMPARE(form.lView()->columnWidth(4), widthBefore);

    // New rows are narrowed as they come, the count follows.
    Add(form, {Row("attack again", 1, 1), Row("quiet", 1, 2)});
    // Of the two new rows one matches, giving 2 of 6.
    QCOMPARE(MessagesShown(form), (QStringList{"web ATTACK", "attack again"}));
    QCOMPARE(bar->CountLabel()->text(), QString("2 of 6 rows"));

    // Addresses and the rule set and rule positions are searched too.
    const struct {
      const char* Text;
      QStringList Shown;
    } cases[] = {{"168.1.77", {"dns"}}, {"12", {"other"}}, {"SCAN PROBE", {"SCAN probe"}}};
    // 168.1.77 appears only in the dns row's source, 12 only as the rule of "other", and "SCAN
    // PROBE" matches despite its case.
    for (const auto& c : cases) {
      bar->Edit()->setText(c.Text);
      QCOMPARE(MessagesShown(form), c.Shown);
    }
    bar->Edit()->setText("10.0.0.1");
    QCOMPARE(form.lView()->model()->rowCount(), 6);  // every row goes to 10.0.0.1

    // A row picked in the narrowed list is the row of the log: selection and double-click.
    bar->Edit()->setText("other");
    form.lView()->selectRow(0);
    // SelectedRows gives log indices, so row 0 of the narrowed view maps back to row 3 of the log.
    QCOMPARE(form.SelectedRows(), std::vector<size_t>{3});
    QSignalSpy activated(&form, &TfrmLog::RuleActivated);
    emit form.lView()->doubleClicked(form.lView()->model()->index(0, 1));
    QCOMPARE(activated.count(), 1);
    // The signal carries the log row's rule set and rule, 3 and 12, not the view position.
    QCOMPARE(activated[0][0].toInt(), 3);
    QCOMPARE(activated[0][1].toInt(), 12);

    // Escape shows every row again, from the list's own model.
    QTest::keyClick(bar->Edit(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    // After Escape the view is back on the form's own model instead of the narrowing one.
    QCOMPARE(form.lView()->model(), static_cast<QAbstractItemModel*>(&form.Model()));
    QCOMPARE(form.lView()->model()->rowCount(), 6);
    QCOMPARE(form.lView()->columnWidth(4), widthBefore);
  }

  // On the list, Ctrl+F and Escape open and close the find bar, and Ctrl+C copies the same text as
  // the context menu's copy.
  void keysReachTheCommands() {
    TfrmLog form;
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Add(form, {Row("a", 0, 0)});
    form.lView()->setFocus();
    QTest::keyClick(form.lView(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form.FindBar()->isVisible());
    QTest::keyClick(form.lView(), Qt::Key_Escape);
    QVERIFY(!form.FindBar()->isVisible());
    form.lView()->selectRow(0);
    // Cleared first so the compare cannot pass on old clipboard content, and the non-empty check
    // rules out both sides being empty.
    QApplication::clipboard()->clear();
    QTest::keyClick(form.lView(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), form.ContextMenu()->CopyText());
    QVERIFY(!QApplication::clipboard()->text().isEmpty());
  }

  // Row 2 is selected before row 0, yet the copy lists them in log order. Fields are
  // tab-separated, so the tab in the first message is escaped as backslash t.
  void copyGivesTheSelectedRowsAsShown() {
    test::TTimeZone utc("UTC");
    TfrmLog form;
    Add(form, {Row("first\tpart \xE9", 0, 3), Row("second", 1, 0), Row("third", 2, 7)});
    form.lView()->selectionModel()->select(form.Model().index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.lView()->selectionModel()->select(form.Model().index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(
        form.ContextMenu()->CopyText(),
        QString::fromLatin1("03.02.2003\t14:05:09\t192.168.1.5\t10.0.0.1\tfirst\\tpart \xE9\t0\t3\n"
                            "03.02.2003\t14:05:09\t192.168.1.5\t10.0.0.1\tthird\t2\t7\n"));
  }

  // One row has a stored frame and one has none. The file chooser and the messenger are replaced
  // by lambdas, so the test sets the path and filter and collects the messages.
  void exportAndSaveFramesWriteTheChosenFiles() {
    test::TTimeZone utc("UTC");
    test::TTempDir dir;
    TfrmLog form;
    THit hit = WebHit(7);
    form.AddIdsLog(hit.Rows, hit.Frames, {hit.Snapshot->Stamps});
    Add(form, {Row("no frame", 0, 0)});

    QString path, filter;
    std::vector<std::pair<bool, QString>> messages;
    // The chooser hands back the filter through chosen and returns path. The suffix comes from the
    // filter, so the path "rows" is written as rows.jsonl.
    form.ContextMenu()->SetFileChooser([&](const QString&, const QString&, QString* chosen) {
      *chosen = filter;
      return path;
    });
    form.ContextMenu()->SetMessenger(
        [&](bool error, const QString& text) { messages.emplace_back(error, text); });

    // The filter chooses the form and the suffix; nothing selected writes every row.
    path = QString::fromStdString(dir.File("rows"));
    filter = "JSON lines (*.jsonl)";
    form.ContextMenu()->ExportAction()->trigger();
    const std::string jsonl = test::TTempDir::ReadAll(dir.File("rows.jsonl"));
    QVERIFY2(
        jsonl.rfind("{\"date\":\"03.02.2003\",\"time\":\"14:05:09\",\"source\":\"192.168.1.9\"",
                    0) == 0,
        jsonl.c_str());
    // Nothing is selected, so both rows are written as two lines.
    QCOMPARE(std::count(jsonl.begin(), jsonl.end(), '\n'), 2);
    filter = "Tab-separated values (*.tsv)";
    form.ContextMenu()->ExportAction()->trigger();
    QVERIFY(std::filesystem::exists(dir.File("rows.tsv")));
    // Successful exports post no message.
    QVERIFY(messages.empty());

    path = QString::fromStdString(dir.File("frames.pcap"));
    filter.clear();
    // Only the first row has a frame, so one frame is saved. One non-error message reports it and
    // names row 2 as having none.
    form.ContextMenu()->SaveFramesAction()->trigger();
    const auto frames = test::ReadPcapFrames(dir.File("frames.pcap"));
    QCOMPARE(frames.size(), size_t{1});
    QCOMPARE(frames[0].Microseconds, 250000);
    QCOMPARE(frames[0].WireLength, 1514u);
    QCOMPARE(messages.size(), size_t{1});
    QVERIFY(!messages[0].first);
    QVERIFY2(messages[0].second.contains("1 frame saved to") &&
                 messages[0].second.contains("1 row has no stored frame") &&
                 messages[0].second.contains("row 2."),
             qPrintable(messages[0].second));

    // A folder that does not exist: a message naming the file and the reason.
    path = QString::fromStdString(dir.File("missing/rows.tsv"));
    filter = "Tab-separated values (*.tsv)";
    form.ContextMenu()->ExportAction()->trigger();
    QCOMPARE(messages.size(), size_t{2});
    // first is true for an error message.
    QVERIFY(messages[1].first);
    QVERIFY2(messages[1].second.contains(path) &&
                 messages[1].second.contains("No such file or directory"),
             qPrintable(messages[1].second));
  }

  // The tip of a hit row lists the rule's set, file, SID, class type and message. Once opened, the
  // frame pane shows the addresses, the lengths and a hex dump, and marks the matched bytes.
  void toolTipAndFramePaneShowTheHit() {
    TfrmLog form;
    form.resize(700, 500);
    form.show();
    THit hit = WebHit(3);
    form.AddIdsLog(hit.Rows, hit.Frames, {hit.Snapshot->Stamps});
    hit.Snapshot.reset();  // the rows keep what they show
    const QString tip = form.Model().data(form.Model().index(0, 2), Qt::ToolTipRole).toString();
    for (const char* part : {"Rule set: Web rules", "File: rules/web.isf", "SID: 1394",
                             "Class type: web-application-attack", "Message: WEB GET seen"})
      QVERIFY2(tip.contains(part), qPrintable(tip));

    QVERIFY(!form.DetailPane()->isVisible());
    form.ContextMenu()->DetailsAction()->trigger();
    QVERIFY(form.DetailPane()->isVisible());
    form.lView()->selectRow(0);
    const QString text = form.DetailPane()->Text()->toPlainText();
    for (const char* part : {"Source: 192.168.1.9 port 1025", "Destination: 10.0.0.1 port 80",
                             "Length: 62 bytes captured, 1514 on the wire", "0000  "})
      QVERIFY2(text.contains(part), qPrintable(text));
    // The marked text is GET as in the payload, although the rule content is get with nocase.
    QCOMPARE(form.DetailPane()->MarkedText(), QString("GET"));

    // Once the frame is evicted the row still shows, its pane says so.
    form.Model().Frames().SetLimit(0);
    form.lView()->clearSelection();
    // Clearing, then selecting row 0 again, changes the selection once more so the pane reloads.
    form.lView()->selectRow(0);
    form.ContextMenu()->DetailsAction()->trigger();
    // The two triggers close and reopen the pane, which then describes the row whose frame is
    // gone.
    form.ContextMenu()->DetailsAction()->trigger();
    QVERIFY(form.DetailPane()->Text()->toPlainText().contains("is not stored"));
  }

  // The row tool tip reads as written whatever the rule set carries: markup in any of its
  // fields is text, also when the set's name at the start of the tip looks like markup.
  void toolTipShowsMarkupOfTheRuleSetAsText_data() {
    // Each row puts markup into one field, or into all of them. The img tag and the entity would
    // vanish or change if the tip were shown as rich text.
    QTest::addColumn<QString>("setName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("classType");
    QTest::addColumn<QString>("message");
    const QString tag = "<b>R</b>";
    const QString image = "<img src=\"missing.png\"> &amp;";
    QTest::newRow("set name") << tag << "rules/web.isf"
                              << "web" << image;
    QTest::newRow("file name") << "Web"
                               << "rules/" + tag + ".isf"
                               << "web" << image;
    QTest::newRow("class type") << "Web"
                                << "rules/web.isf" << tag << "plain";
    QTest::newRow("message") << "Web"
                             << "rules/web.isf"
                             << "web" << tag + image;
    // The two spaces also check that whitespace is not collapsed.
    QTest::newRow("every field") << tag + "  two spaces" << tag << tag << image;
  }
  void toolTipShowsMarkupOfTheRuleSetAsText() {
    QFETCH(QString, setName);
    QFETCH(QString, fileName);
    QFETCH(QString, classType);
    QFETCH(QString, message);
    TIdsRulesets sets;
    // An empty set comes first so the rule sits at set 1, rule 0, as the expected Position line
    // says.
    sets.Add();
    TIdsRuleset& set = sets.Add();
    set.Rulesetname = setName.toStdString();
    set.Rulesetfilename = fileName.toStdString();
    TIdsRule& rule = set.Rules.Add();
    rule.Sid = 7;
    rule.Classtype = classType.toStdString();
    rule.Msg = message.toStdString();
    const auto snapshot = MakeSnapshot(std::move(sets));
    const auto bytes =
        test::TFrameBuilder::Tcp().From("192.168.1.9", 1025).To("10.0.0.1", 80).Build();
    const TDecodedPacket packet = DecodeFrame(bytes.data(), bytes.size(), 1514);
    std::vector<TIdsLogRow> rows{MakeIdsLogRow(*snapshot, {1, 0}, packet, 1044281109)};
    // No frames are stored for this row, since only the tip is checked.
    std::vector<TAlertFrame> frames;
    TfrmLog form;
    form.resize(700, 300);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.AddIdsLog(rows, frames, {snapshot->Stamps});

    QWidget* viewport = form.lView()->viewport();
    // The tip is raised over column 4 by a real tool-tip event on the viewport, so Qt's own
    // rich-text detection applies.
    const QPoint at = form.lView()->visualRect(form.Model().index(0, 4)).center();
    QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    // QTRY_VERIFY polls, since the tip appears only after the event loop runs.
    QTRY_VERIFY(QToolTip::isVisible());
    const QString tip = QToolTip::text();
    QToolTip::hideText();

    // What a tool tip shows: its text, or the text of its markup when Qt takes it for markup.
    QString shown = tip;
    // If Qt takes the tip for markup, its plain text is what the user reads, so the compare passes
    // only when the markup was escaped.
    if (Qt::mightBeRichText(tip)) {
      QTextDocument document;
      document.setHtml(tip);
      shown = document.toPlainText();
    }
    const QString expected = QString(
                                 "Rule set: %1\nFile: %2\nPosition: set 1, rule 0\nSID: 7\n"
                                 "Class type: %3\nMessage: %4")
                                 .arg(setName, fileName, classType, message);
    QCOMPARE(shown, expected);
  }
};

// Runs the slots inside a QApplication, which the clipboard, windows and tool tips need.
QTEST_MAIN(LogEvidenceTest)
#include "LogEvidence_test.moc"
