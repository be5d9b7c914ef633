// The IDS log window: columns, rows in arrival order, icon and colour per alert mode, batches
// inserted at once, the list following them from its end, and "&Clear Log".
#include "logs/ui/LogForm.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "logs/ui/LogFindBar.h"
#include "support/TimeZone.h"
#include "support/ViewRows.h"
#include "widgets/Cp1252.h"
#include "widgets/Icons.h"

using namespace tarn;

namespace {

TIdsLogRow Row(const std::string& msg, uint8_t alertMode, int set, int rule) {
  TIdsLogRow r;
  r.Time = 1044281109;  // 3 February 2003 14:05:09 UTC
  r.Msg = std::make_shared<const std::string>(msg);
  r.Ruleset = set;
  r.Rule = rule;
  r.Source = {192, 168, 1, 5};
  r.Dest = {10, 0, 0, 1};
  r.HasSource = r.HasDest = true;
  r.AlertMode = alertMode;
  return r;
}

QString Cell(const TIdsLogModel& m, int row, int col) {
  return m.data(m.index(row, col), Qt::DisplayRole).toString();
}

}  // namespace

class LogFormTest : public QObject {
  Q_OBJECT
 private slots:
  void windowAndColumns() {
    TfrmLog form;
    QCOMPARE(form.windowTitle(), QString("IDS Logfile"));
    const QStringList expected = {"Date",    "Time",    "Source IP", "Destination IP",
                                  "Message", "Ruleset", "Rule"};
    QStringList captions;
    for (int c = 0; c < form.Model().columnCount(); ++c)
      captions << form.Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(captions, expected);
    QCOMPARE(form.lView()->columnWidth(4), 200);
    QCOMPARE(form.lView()->verticalHeader()->defaultSectionSize(), 22);
  }

  void rowsShowTheHitInArrivalOrder() {
    test::TTimeZone utc("UTC");
    TfrmLog form;
    std::vector<TIdsLogRow> batch = {Row("first \xE9", 0, 0, 3), Row("second", 1, 2, 0)};
    form.AddIdsLog(batch);
    const TIdsLogModel& m = form.Model();
    QCOMPARE(m.rowCount(), 2);
    const QStringList row0 = {Cell(m, 0, 0), Cell(m, 0, 1), Cell(m, 0, 2), Cell(m, 0, 3),
                              Cell(m, 0, 4), Cell(m, 0, 5), Cell(m, 0, 6)};
    const QStringList expected = {
        "03.02.2003", "14:05:09", "192.168.1.5", "10.0.0.1", QString::fromLatin1("first \xE9"),
        "0",          "3"};
    QCOMPARE(row0, expected);
    QCOMPARE(Cell(m, 1, 4), QString("second"));
    QCOMPARE(Cell(m, 1, 5), QString("2"));
  }

  // Curly quotes, the euro sign and the ellipsis are single bytes of the rule message; the five
  // bytes the code page leaves undefined still come back unchanged.
  void messageBytesShowAsWindows1252() {
    TfrmLog form;
    const std::string msg = "\x93quoted\x94 \x80 5\x85 \x81\x8D\x8F\x90\x9D";
    std::vector<TIdsLogRow> batch = {Row(msg, 0, 0, 0)};
    form.AddIdsLog(batch);
    const QString shown = Cell(form.Model(), 0, 4);
    QCOMPARE(shown.left(14), QString::fromUtf8("\u201Cquoted\u201D \u20AC 5\u2026 "));
    QCOMPARE(ToCp1252(shown).value_or("lost"), msg);
  }

  // The designed widths are the least; each column shows its typical content in the current
  // font, also after the font grows, and the last column takes the rest of the width.
  void columnsFitTheirContent() {
    TfrmLog form;
    const std::string longMsg = "ATTACK-RESPONSES directory listing of a Windows share seen";
    std::vector<TIdsLogRow> batch = {Row("short", 0, 0, 0), Row(longMsg, 0, 0, 0)};
    form.AddIdsLog(batch);
    for (int pointSize : {0, 22}) {
      if (pointSize > 0) {
        QFont big = form.font();
        big.setPointSize(pointSize);
        form.setFont(big);
      }
      const QTableView* view = form.lView();
      const QFontMetrics fm(view->font());
      const auto atLeast = [&](int column, const QString& text, int extra = 0) {
        QVERIFY2(view->columnWidth(column) >= fm.horizontalAdvance(text) + extra,
                 qPrintable(QString("column %1 narrower than '%2'").arg(column).arg(text)));
      };
      atLeast(0, "28.08.2003", 16);  // after the icon
      atLeast(1, "23:58:08");
      atLeast(2, "255.255.255.255");
      atLeast(3, "255.255.255.255");
      atLeast(4, QString::fromStdString(longMsg));
      const int design[] = {80, 80, 120, 120, 200, 50, 50};
      for (int c = 0; c < 7; ++c) QVERIFY(view->columnWidth(c) >= design[c]);
      QVERIFY(view->horizontalHeader()->stretchLastSection());
    }
  }

  void iconAndColourFollowTheAlertMode() {
    TfrmLog form;
    std::vector<TIdsLogRow> batch;
    for (uint8_t mode : {0, 1, 2, 3, 4, 5, 255}) batch.push_back(Row("m", mode, 0, 0));
    form.AddIdsLog(batch);
    const TIdsLogModel& m = form.Model();
    const QColor red(255, 0, 0), green(0, 128, 0), blue(0, 0, 255);
    const QVariant normal;
    const QVariant colours[] = {normal, red, green, red, blue, blue, normal};
    QList<QImage> icons;
    for (int row = 0; row < 7; ++row) {
      QCOMPARE(m.data(m.index(row, 3), Qt::ForegroundRole), colours[row]);
      QCOMPARE(m.data(m.index(row, 6), Qt::ForegroundRole), colours[row]);
      const QVariant deco = m.data(m.index(row, 0), Qt::DecorationRole);
      icons << deco.value<QPixmap>().toImage();
    }
    for (int row = 0; row < 6; ++row) QVERIFY2(!icons[row].isNull(), "modes 0..5 have an icon");
    QVERIFY2(icons[6].isNull(), "an unset alert mode shows no icon");
    QCOMPARE(icons[0], icons[1]);  // both yellow triangles
    for (int a : {1, 2, 3, 4})
      for (int b = a + 1; b < 6; ++b) QVERIFY2(icons[a] != icons[b], "distinct alert icons");
    QVERIFY(!m.data(m.index(0, 1), Qt::DecorationRole).isValid());
  }

  void batchIsOneInsertion() {
    TfrmLog form;
    QSignalSpy inserted(&form.Model(), &QAbstractItemModel::rowsInserted);
    std::vector<TIdsLogRow> batch(500, Row("x", 0, 0, 0));
    form.AddIdsLog(batch);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(form.Model().rowCount(), 500);
    QVERIFY(batch.empty());
  }

  // New hits keep the last row in view while it is; a user who scrolled up stays where they
  // are, and a row they selected in view stays in view. The find bar's narrowing follows too.
  void listFollowsNewHitsFromItsEndOnly() {
    TfrmLog form;
    form.resize(600, 300);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView* view = form.lView();
    int next = 0;
    const auto add = [&form, &next](int n, const std::string& msg = "x") {
      std::vector<TIdsLogRow> batch;
      for (int i = 0; i < n; ++i) batch.push_back(Row(msg, 0, 0, next++));
      form.AddIdsLog(batch);
    };
    add(5);
    add(500);
    QVERIFY(test::LastRowInView(view));
    add(500);
    QVERIFY(test::LastRowInView(view));

    test::ScrollToRow(view, 100);
    const int scrolled = view->verticalScrollBar()->value();
    add(500);
    QCOMPARE(view->verticalScrollBar()->value(), scrolled);
    QCOMPARE(test::TopRowText(view, 6), QString("100"));

    view->scrollToBottom();
    const int last = form.Model().rowCount() - 1;
    view->selectRow(last - 2);
    add(3);  // the selected row is still in view: the list follows
    QVERIFY(test::LastRowInView(view));
    add(500);  // it would leave the view: the list stops with it at the top
    QCOMPARE(test::TopRowText(view, 6), QString::number(last - 2));
    add(500);
    QCOMPARE(test::TopRowText(view, 6), QString::number(last - 2));

    view->clearSelection();
    view->scrollToBottom();
    form.OpenFind();
    form.FindBar()->Edit()->setText("match");
    add(10, "a match");
    add(500, "no");
    add(40, "match again");
    QCOMPARE(view->model()->rowCount(), 50);
    QVERIFY(test::LastRowInView(view));
  }

  // The row limit at its edges: no limit, a limit of one, a batch larger than the limit, and a
  // limit met exactly. Rows are numbered by their rule position, each with the frame of its number;
  // a set of stamps per batch shows which stay held.
  void rowLimitDropsTheOldestInBlocks() {
    struct TCase {
      uint64_t Limit;
      std::vector<int> Batches;  // rows per batch
      std::vector<int> Kept;     // the rule numbers left, oldest first
      size_t StampSets;
    };
    auto range = [](int from, int to) {
      std::vector<int> v;
      for (int i = from; i < to; ++i) v.push_back(i);
      return v;
    };
    const TCase cases[] = {
        {0, {40, 40}, range(0, 80), 2},       {1, {3, 1}, {3}, 1},
        {32, {100}, range(70, 100), 1},        // a block of 32/16 = 2 left free
        {32, {20, 12}, range(0, 32), 2},       // exactly at the limit: nothing goes
        {32, {20, 12, 1}, range(3, 33), 3},    // one more: a block goes from the log
        {32, {20, 20, 20}, range(30, 60), 2},  // the first batch's stamps go with its rows
    };
    for (const TCase& c : cases) {
      TIdsLogModel model;
      model.SetMaxRows(c.Limit);
      int next = 0;
      for (int count : c.Batches) {
        std::vector<TIdsLogRow> rows;
        std::vector<TAlertFrame> frames;
        for (int i = 0; i < count; ++i, ++next) {
          rows.push_back(Row("m", 0, 0, next));
          rows.back().FrameId = static_cast<uint32_t>(next + 1);
          frames.push_back({.Id = static_cast<uint32_t>(next + 1), .Bytes = "frame"});
        }
        model.AppendRows(rows, frames, {std::make_shared<const TRuleStamps>()});
      }
      const std::string name =
          "limit " + std::to_string(c.Limit) + ", rows " + std::to_string(next);
      std::vector<int> kept;
      for (size_t i = 0; i < model.Log().Count(); ++i) kept.push_back(model.Log().At(i).Rule);
      QVERIFY2(kept == c.Kept, name.c_str());
      QCOMPARE(model.DroppedRows(), uint64_t(next) - kept.size());
      QCOMPARE(model.rowCount(), static_cast<int>(kept.size()));
      // The frames of the rows left, and none before them.
      QCOMPARE(model.Frames().Count(), kept.size());
      if (!kept.empty())
        QVERIFY2(model.Frames().Find(static_cast<uint32_t>(kept.front() + 1)), name.c_str());
      QCOMPARE(model.Log().StampSets(), c.StampSets);
    }
  }

  // The row header places every row: through blocks leaving at the top, the find bar's
  // narrowing and "&Clear Log", it counts the rows the view shows and puts each at its place.
  void rowHeaderPlacesEveryRowThroughDrops() {
    TfrmLog form;
    form.Model().SetMaxRows(64);
    form.resize(600, 300);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView* view = form.lView();
    int next = 0;
    const auto check = [view](const char* step) {
      const QAbstractItemModel* m = view->model();
      QVERIFY2(view->verticalHeader()->count() == m->rowCount(), step);
      const int rowHeight = view->verticalHeader()->defaultSectionSize();
      for (int row = 0; row < m->rowCount(); ++row)
        QVERIFY2(view->rowViewportPosition(row) - view->rowViewportPosition(0) == row * rowHeight,
                 step);
      // The last row is the newest: what the view finds at its place is that row.
      if (m->rowCount() > 0) {
        view->scrollToBottom();
        const QModelIndex last = m->index(m->rowCount() - 1, 4);
        QVERIFY2(view->indexAt(view->visualRect(last).center()) == last, step);
      }
    };
    const auto add = [&](int n, const std::string& msg) {
      std::vector<TIdsLogRow> batch;
      for (int i = 0; i < n; ++i) batch.push_back(Row(msg, 0, 0, next++));
      form.AddIdsLog(batch);
      QCoreApplication::processEvents();
    };
    add(60, "hit");
    check("first rows");
    add(30, "hit");  // over the limit: the oldest go in a block
    check("after a block left");
    QCOMPARE(form.Model().Log().At(0).Rule, 30);
    form.OpenFind();
    form.FindBar()->Edit()->setText("odd");
    add(10, "odd");
    check("narrowed");
    QCOMPARE(view->model()->rowCount(), 10);
    add(64, "odd");
    check("narrowed after a block left");
    form.FindBar()->Edit()->clear();
    check("whole log again");
    form.Model().Clear();
    check("cleared");
    add(5, "hit");
    check("after clearing");
  }

  // The current row, out of view, leaves for the row limit: the list stays at its end, also
  // while the find bar narrows it.
  void droppedCurrentRowLeavesTheListAtItsEnd() {
    for (const bool narrowed : {false, true}) {
      TfrmLog form;
      form.Model().SetMaxRows(64);
      form.resize(600, 300);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      if (narrowed) {
        form.OpenFind();
        form.FindBar()->Edit()->setText("hit");
      }
      QTableView* view = form.lView();
      const auto add = [&form](int n) {
        std::vector<TIdsLogRow> batch(static_cast<size_t>(n), Row("hit", 0, 0, 0));
        form.AddIdsLog(batch);
        QCoreApplication::processEvents();
      };
      add(64);
      view->setCurrentIndex(view->model()->index(2, 0));
      view->scrollToBottom();
      add(10);
      QVERIFY2(test::LastRowInView(view), narrowed ? "narrowed" : "whole log");
    }
  }

  void clearLogRemovesEveryRow() {
    TfrmLog form;
    form.ClearLog();  // empty: nothing happens
    std::vector<TIdsLogRow> batch(3, Row("x", 0, 0, 0));
    form.AddIdsLog(batch);
    form.ClearLog();
    QCOMPARE(form.Model().rowCount(), 0);
    batch.assign(1, Row("after", 2, 0, 0));
    form.AddIdsLog(batch);
    QCOMPARE(Cell(form.Model(), 0, 4), QString("after"));
  }

  void doubleClickNamesTheRule() {
    TfrmLog form;
    std::vector<TIdsLogRow> batch = {Row("a", 0, 0, 1), Row("b", 0, 4, 7)};
    form.AddIdsLog(batch);
    QSignalSpy activated(&form, &TfrmLog::RuleActivated);
    emit form.lView()->doubleClicked(form.Model().index(1, 2));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated[0][0].toInt(), 4);
    QCOMPARE(activated[0][1].toInt(), 7);
  }
};

QTEST_MAIN(LogFormTest)
#include "LogForm_test.moc"
