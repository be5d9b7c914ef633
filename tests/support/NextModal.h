// For window tests: acting on a modal dialog or message box that the code under test opens and
// waits on.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace tarn::test {

// Runs fn on the next modal window as soon as it is up.
template <typename F>
void OnNextModal(F fn) {
  QTimer::singleShot(0, [fn] {
    QWidget* modal = QApplication::activeModalWidget();
    QVERIFY(modal);
    fn(modal);
  });
}

}  // namespace tarn::test
