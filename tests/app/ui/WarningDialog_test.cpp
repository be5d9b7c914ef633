// The "Warning" dialog: fixed layout, focus on "&Cancel" at open, and every way out but
// "Proceed" answering false.
#include "widgets/WarningDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using tarn::ConfirmWarning;
using tarn::TfrmWarning;

namespace {

// Runs fn on the warning dialog once ConfirmWarning shows it.
void OnWarning(std::function<void(TfrmWarning*)> fn) {
  // A zero-delay timer runs only once the event loop turns, which happens inside ConfirmWarning's
  // modal loop, so OnWarning must be called before ConfirmWarning. A failed QVERIFY here returns
  // only from the lambda.
  QTimer::singleShot(0, [fn] {
    auto* dialog = qobject_cast<TfrmWarning*>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    fn(dialog);
  });
}

// Keys go to whichever widget has the focus, or to the dialog when none does.
void Key(TfrmWarning* d, Qt::Key key) {
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, key);
}

}  // namespace

class WarningDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void layoutIsFixed() {
    TfrmWarning d;
    d.lbMessage()->setText(QString("a long warning text ").repeated(40));
    // Default until "&Cancel" takes the focus; a focused button is the one Enter presses.
    QVERIFY(d.ProceedButton()->isDefault());
    d.show();
    QCOMPARE(d.windowTitle(), QString("Warning"));
    // The size is fixed: minimum and maximum are equal, so the window cannot be resized.
    QCOMPARE(d.size(), QSize(343, 174));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QCOMPARE(d.lbMessage()->geometry(), QRect(64, 24, 257, 89));
    QVERIFY(d.lbMessage()->wordWrap());
    // Plain text, so markup in the message is shown literally.
    QCOMPARE(d.lbMessage()->textFormat(), Qt::PlainText);
    QCOMPARE(d.CancelButton()->text(), QString("&Cancel"));
    QCOMPARE(d.CancelButton()->geometry(), QRect(256, 136, 73, 25));
    QCOMPARE(d.ProceedButton()->text(), QString("Proceed"));
    QCOMPARE(d.ProceedButton()->geometry(), QRect(120, 136, 121, 25));
    // Tab from "&Cancel" reaches "Proceed", which the "Tab, then Enter" row relies on.
    QCOMPARE(d.CancelButton()->nextInFocusChain(), d.ProceedButton());
    // A text longer than the label is cut, not grown into.
    QCOMPARE(d.size(), QSize(343, 174));
    // The label would need more than its 89 pixels for this text, yet the dialog keeps its size.
    QVERIFY(d.lbMessage()->heightForWidth(257) > 89);
  }

  void onlyProceedConfirms_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("confirmed");
    // Cancel has the focus at open, so Enter presses Cancel; after Tab, Proceed has the focus and
    // Enter presses it.
    QTest::newRow("Enter at once") << "enter" << false;
    QTest::newRow("Tab, then Enter") << "tab enter" << true;
    QTest::newRow("Proceed") << "proceed" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("close box") << "close" << false;
  }

  void onlyProceedConfirms() {
    QFETCH(QString, way);
    QFETCH(bool, confirmed);
    QString shown;
    bool cancelFocused = false;
    OnWarning([&](TfrmWarning* d) {
      shown = d->lbMessage()->text();
      cancelFocused = d->CancelButton()->hasFocus();
      if (way == "enter") Key(d, Qt::Key_Return);
      if (way == "tab enter") {
        Key(d, Qt::Key_Tab);
        Key(d, Qt::Key_Return);
      }
      if (way == "proceed") d->ProceedButton()->click();
      if (way == "cancel") d->CancelButton()->click();
      if (way == "escape") Key(d, Qt::Key_Escape);
      if (way == "close") d->close();
    });
    // The markup passed in must come back from the label unchanged.
    QCOMPARE(ConfirmWarning("<b>Delete?</b>"), confirmed);
    QCOMPARE(shown, QString("<b>Delete?</b>"));
    QVERIFY(cancelFocused);
    // Every way out closes the dialog.
    QVERIFY(!QApplication::activeModalWidget());
  }

  // An empty message still shows the dialog, and Proceed still confirms.
  void emptyTextStillAsks() {
    OnWarning([](TfrmWarning* d) { d->ProceedButton()->click(); });
    QVERIFY(ConfirmWarning(QString()));
  }
};

QTEST_MAIN(WarningDialogTest)
#include "WarningDialog_test.moc"
