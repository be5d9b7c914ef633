#include <QtTest>

#include "app/ui/MainForm.h"

class MainFormTest : public QObject {
  Q_OBJECT
 private slots:
  void captionIsTheProductName() {
    tarn::TfrmMain form;
    QCOMPARE(form.windowTitle(), QString("Marlowgrain IDS Beta 1"));
  }
};

QTEST_MAIN(MainFormTest)
#include "MainForm_test.moc"
