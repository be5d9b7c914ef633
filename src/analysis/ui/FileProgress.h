// The progress of a capture file being read, for the status bar: how far by bytes, the frames a
// second and the expected end, and Cancel, which stops the reading and keeps the rows so far.
#pragma once

#include <QWidget>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarn {

class TFileProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TFileProgress(QWidget* parent = nullptr);

  // Shows the bar at zero.
  void Begin();
  // done of total bytes read, frames handled, seconds since the file was opened.
  void Update(uint64_t done, uint64_t total, uint64_t frames, double seconds);
  // Hides the bar.
  void End();

  QProgressBar* Bar() const { return bar_; }
  QLabel* Text() const { return text_; }

 signals:
  void CancelRequested();

 private:
  QProgressBar* bar_;
  QLabel* text_;
  QPushButton* cancel_;
};

// "12,345 frames/s, about 0:42 left" (or only the rate while too little was read to tell).
QString FileProgressText(uint64_t done, uint64_t total, uint64_t frames, double seconds);

}  // namespace tarn
