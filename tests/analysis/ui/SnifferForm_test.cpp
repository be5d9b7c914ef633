// The traffic monitor window and the display filter controls of the "Filter" tool bar.
#include "analysis/ui/SnifferForm.h"

#include <QSignalSpy>
#include <QtTest>

#include "analysis/ProtocolNames.h"
#include "analysis/ui/FilterBar.h"
#include "support/TempDir.h"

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
    // The hidden text still counts: it switches the protocol test on.
    QCOMPARE(bar.Filter(), (TDisplayFilter{7, "10.0.0.1", 17}));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.last()[0].value<TDisplayFilter>(), bar.Filter());

    bar.cmdFilter()->setCurrentIndex(4);
    QVERIFY(bar.dxFilterText()->isVisible());
    QVERIFY(!bar.dxProtocolSelect()->isVisible());
  }

  void filterTextIsKeptAsTyped() {
    TProtocolNames names("/nonexistent/prtdef32.dll");
    TFilterBar bar(names);
    for (const QChar c : QString::fromUtf8(" 80\xC3\xA9\xE2\x82\xAC")) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(bar.dxFilterText(), &press);
    }
    // Blanks are kept; a character that is not one byte (the euro sign) is refused.
    QCOMPARE(bar.Filter().Text, std::string(" 80\xE9"));
  }
};

QTEST_MAIN(SnifferFormTest)
#include "SnifferForm_test.moc"
