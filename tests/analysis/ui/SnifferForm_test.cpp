// The traffic monitor window and the display filter controls of the "Filter" tool bar.
#include "analysis/ui/SnifferForm.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>

#include "analysis/ProtocolNames.h"
#include "analysis/ui/FilterBar.h"
#include "support/TempDir.h"
#include "support/ViewRows.h"
#include "widgets/Cp1252.h"

using namespace tarn;

namespace {

std::vector<TMonitorRow> Rows(int first, int last) {
  std::vector<TMonitorRow> rows;
  for (int i = first; i <= last; ++i) {
    TMonitorRow r;
    r.SourcePort = std::to_string(i);
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

class SnifferFormTest : public QObject {
  Q_OBJECT
 private slots:
  void windowAndColumns() {
    TfrmSniffer form;
    QCOMPARE(form.windowTitle(), QString("Trafficmonitor"));
    QStringList captions;
    for (int c = 0; c < form.Model().columnCount(); ++c)
      captions << form.Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(captions, QStringList({"Stamp", "Protocol", "Source Address", "Source Port",
                                    "Dest Address", "Dest Port", "TLL", "SEQ", "ACK", "Content"}));
    QCOMPARE(form.Model().MaxRows(), 40);
  }

  // However the frames are split into batches, 41 frames leave the rows of frames 2 to 41.
  void keepsTheNewestFortyRows() {
    for (const QList<int>& split :
         {QList<int>{41}, QList<int>{40, 1}, QList<int>{1, 39, 1}, QList<int>{20, 20, 1}}) {
      TfrmSniffer form;
      int next = 1;
      for (int n : split) {
        auto rows = Rows(next, next + n - 1);
        form.AddRows(rows);
        next += n;
      }
      const TMonitorModel& m = form.Model();
      QCOMPARE(m.rowCount(), 40);
      QCOMPARE(m.data(m.index(0, 3), Qt::DisplayRole).toString(), QString("2"));
      QCOMPARE(m.data(m.index(39, 3), Qt::DisplayRole).toString(), QString("41"));
    }
  }

  // New frames keep the last row in view while it is. A user who scrolled up keeps the rows
  // they look at in view while older rows above them are dropped; scrolled back down, the list
  // follows again.
  void listFollowsNewFramesFromItsEndOnly() {
    TfrmSniffer form;
    form.resize(600, 300);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView* view = form.lView();
    int next = 1;
    const auto add = [&form, &next](int n) {
      auto rows = Rows(next, next + n - 1);
      form.AddRows(rows);
      next += n;
    };
    add(30);
    QVERIFY(test::LastRowInView(view));
    add(30);  // frames 21 to 60 are kept
    QVERIFY(test::LastRowInView(view));

    test::ScrollToRow(view, 14);
    QCOMPARE(test::TopRowText(view, 3), QString("35"));
    add(5);  // frames 21 to 25 go, above the rows in view
    QCOMPARE(test::TopRowText(view, 3), QString("35"));
    QVERIFY(!test::LastRowInView(view));

    view->scrollToBottom();
    add(3);
    QVERIFY(test::LastRowInView(view));
    add(1000);
    QVERIFY(test::LastRowInView(view));

    // The current row, out of view, is dropped: the list stays at its end.
    view->setCurrentIndex(view->model()->index(2, 0));
    view->scrollToBottom();
    add(5);
    QVERIFY(test::LastRowInView(view));
  }

  void filterModesAndTheProtocolBox() {
    test::TTempDir dir;
    TProtocolNames names(dir.Write("prtdef32.dll", "[prot]\n6=TCP\n17=UDP\n"));
    TFilterBar bar(names);
    bar.show();
    QCOMPARE(bar.cmdFilter()->count(), 8);
    QCOMPARE(bar.cmdFilter()->itemText(0), QString("No filter"));
    QCOMPARE(bar.cmdFilter()->itemText(7), QString("Equal to protocol"));
    QCOMPARE(bar.cmdFilter()->currentIndex(), -1);
    QCOMPARE(bar.dxProtocolSelect()->count(), 256);
    QCOMPARE(bar.dxProtocolSelect()->itemText(6), QString("TCP"));
    QCOMPARE(bar.dxProtocolSelect()->itemText(47), QString("47"));
    QVERIFY(bar.dxFilterText()->isVisible());
    QVERIFY(!bar.dxProtocolSelect()->isVisible());

    QSignalSpy changed(&bar, &TFilterBar::FilterChanged);
    bar.dxFilterText()->setText("10.0.0.1");
    bar.cmdFilter()->setCurrentIndex(7);
    QVERIFY(!bar.dxFilterText()->isVisible());
    QVERIFY(bar.dxProtocolSelect()->isVisible());
    bar.dxProtocolSelect()->setCurrentIndex(17);
    QCOMPARE(bar.Filter(), (TDisplayFilter{7, "10.0.0.1", 17}));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.last()[0].value<TDisplayFilter>(), bar.Filter());

    // The hidden text keeps its value for the address and port modes.
    bar.cmdFilter()->setCurrentIndex(4);
    QVERIFY(bar.dxFilterText()->isVisible());
    QVERIFY(!bar.dxProtocolSelect()->isVisible());
    QCOMPARE(bar.dxFilterText()->text(), QString("10.0.0.1"));
  }

  // "Equal to protocol" with an empty text box: the protocol chosen alone decides.
  void protocolModeNeedsNoFilterText() {
    test::TTempDir dir;
    TProtocolNames names(dir.Write("prtdef32.dll", "[prot]\n6=TCP\n17=UDP\n"));
    TFilterBar bar(names);
    const TFilterFields tcp{"10.0.0.1", "10.0.0.2", "1025", "80", 6};
    const TFilterFields udp{"10.0.0.1", "10.0.0.2", "", "", 17};
    bar.cmdFilter()->setCurrentIndex(7);
    QVERIFY(DisplayFilterShows(bar.Filter(), tcp));  // nothing chosen yet
    QVERIFY(DisplayFilterShows(bar.Filter(), udp));
    bar.dxProtocolSelect()->setCurrentIndex(17);
    QVERIFY(bar.dxFilterText()->text().isEmpty());
    QVERIFY(!DisplayFilterShows(bar.Filter(), tcp));
    QVERIFY(DisplayFilterShows(bar.Filter(), udp));
  }

  void filterTextIsKeptAsTyped() {
    TProtocolNames names("/nonexistent/prtdef32.dll");
    TFilterBar bar(names);
    for (const QChar c : QString::fromUtf8(" 80\u00E9\u20AC\u4E2D\u2026")) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(bar.dxFilterText(), &press);
    }
    // Blanks are kept; the euro sign and the ellipsis are single bytes, a CJK sign is refused.
    QCOMPARE(bar.Filter().Text, std::string(" 80\xE9\x80\x85"));
  }

  // Every byte, the undefined ones included, goes into the box and comes back unchanged; text
  // that is no single-byte text is refused also when it is set from code.
  void filterTextRoundTripsEveryByte() {
    TProtocolNames names("/nonexistent/prtdef32.dll");
    TFilterBar bar(names);
    std::string bytes;
    for (int b = 0x20; b < 0x100; ++b) bytes.push_back(static_cast<char>(b));
    bar.dxFilterText()->setText(FromCp1252(bytes));
    QCOMPARE(bar.dxFilterText()->text().at(0x93 - 0x20), QChar(0x201C));
    QCOMPARE(bar.Filter().Text, bytes);

    QSignalSpy changed(&bar, &TFilterBar::FilterChanged);
    bar.dxFilterText()->setText(QString::fromUtf8("10.0.0.\u4E2D"));
    QCOMPARE(bar.Filter().Text, bytes);
    QCOMPARE(bar.dxFilterText()->text(), FromCp1252(bytes));
    QCOMPARE(changed.count(), 0);
  }

  void rowTextsShowAsWindows1252() {
    TfrmSniffer form;
    std::vector<TMonitorRow> rows(1);
    rows[0].Content = "GET \x93x\x94 \x80\x85\x99 \x81\x8D\x8F\x90\x9D";
    const std::string content = rows[0].Content;
    form.AddRows(rows);
    const QString shown = form.Model().data(form.Model().index(0, 9), Qt::DisplayRole).toString();
    QCOMPARE(shown.left(12), QString::fromUtf8("GET \u201Cx\u201D \u20AC\u2026\u2122 "));
    QCOMPARE(ToCp1252(shown).value_or("lost"), content);
  }

  // The designed widths are the least; each column shows its typical content in the current
  // font, also after the font grows, and the last column takes the rest of the width.
  void columnsAndFilterBoxesFitTheirContent() {
    TfrmSniffer form;
    std::vector<TMonitorRow> rows(1);
    rows[0].Protocol = "Reliable-Data-Protocol";
    form.AddRows(rows);
    test::TTempDir dir;
    TProtocolNames names(dir.Write("prtdef32.dll", "[prot]\n6=TCP\n17=UDP\n"));
    TFilterBar bar(names);
    const QString stamp = QString::fromStdString(StampText(std::time(nullptr)));
    for (int pointSize : {0, 22}) {
      if (pointSize > 0) {
        QFont big = form.font();
        big.setPointSize(pointSize);
        form.setFont(big);
        bar.setFont(big);
      }
      const QTableView* view = form.lView();
      const QFontMetrics fm(view->font());
      const auto atLeast = [&](int column, const QString& text) {
        QVERIFY2(view->columnWidth(column) >= fm.horizontalAdvance(text),
                 qPrintable(QString("column %1 narrower than '%2'").arg(column).arg(text)));
      };
      atLeast(0, stamp);
      atLeast(1, "Reliable-Data-Protocol");
      atLeast(2, "255.255.255.255");
      atLeast(4, "255.255.255.255");
      atLeast(3, "65535");
      const int design[] = {100, 80, 100, 70, 100, 70, 40, 40, 40};
      for (int c = 0; c < 9; ++c) QVERIFY(view->columnWidth(c) >= design[c]);
      QVERIFY(view->horizontalHeader()->stretchLastSection());

      const QFontMetrics barFm(bar.font());
      QVERIFY(bar.cmdFilter()->width() >= 180);
      QVERIFY(bar.cmdFilter()->width() >=
              kComboTextIndent + barFm.horizontalAdvance("Equal to destination ip address"));
      QVERIFY(bar.dxFilterText()->width() >= 200);
      QVERIFY(bar.dxFilterText()->width() >= barFm.horizontalAdvance("255.255.255.255"));
    }
  }
};

QTEST_MAIN(SnifferFormTest)
#include "SnifferForm_test.moc"
