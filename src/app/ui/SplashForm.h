// The start-up picture: frameless, always on top, centred on the screen, the size of the
// "SPLASH" picture (400 x 300).
#pragma once

#include <QPixmap>
#include <QWidget>

namespace tarn {

class TfrmSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSplash(QWidget* parent = nullptr);

  // Centres the window on its screen. A screen smaller than the picture gives a negative top
  // or left: the picture is cut by the screen edge rather than squeezed.
  void Centre();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

}  // namespace tarn
