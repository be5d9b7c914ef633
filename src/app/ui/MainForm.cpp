#include "app/ui/MainForm.h"

#include <QMdiArea>

namespace tarn {

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  setWindowTitle("Marlowgrain IDS Beta 1");
  setCentralWidget(new QMdiArea(this));
}

}  // namespace tarn
