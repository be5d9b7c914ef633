// The capture file progress bar of the status bar.
#include "analysis/ui/FileProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

namespace tarn {
namespace {

// Builds the status bar strip shown while a capture file is read: a progress bar with kSteps
// steps, a rate and time-left label, and a Cancel button whose click is passed on as
// CancelRequested. The widget starts hidden. Begin resets and shows it, Update sets the bar from
// bytes read and the label from FileProgressText, and End hides it again.
constexpr int kSteps = 1000;

}  // namespace

QString FileProgressText(uint64_t done, uint64_t total, uint64_t frames, double seconds) {
  const QLocale c = QLocale::c();
  QString text;
  if (seconds > 0)
    text =
        c.toString(static_cast<qulonglong>(std::llround(static_cast<double>(frames) / seconds))) +
        QStringLiteral(" frames/s");
  // The rest goes at the pace so far, once a little of the file is behind.
  if (total > 0 && done > 0 && done < total && seconds >= 0.5) {
    // Time left is elapsed seconds scaled by bytes remaining over bytes done: 10 s for 250 of 1000
    // bytes gives 10 × 750 / 250 = 30 s.
    const double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
    // Rounded up, so a fraction of a second still counts. 3600 s or more is shown as h:mm:ss and
    // less as m:ss, so 42 s reads "0:42".
    const auto s = static_cast<long long>(std::ceil(left));
    const QString clock =
        s >= 3600 ? QStringLiteral("%1:%2:%3")
                        .arg(s / 3600)
                        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(s % 60, 2, 10, QLatin1Char('0'))
                  : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    // The rate part is missing when seconds is 0, and then no comma goes before the time.
    text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("about ") + clock +
            QStringLiteral(" left");
  }
  return text;
}

TFileProgress::TFileProgress(QWidget* parent)
    : QWidget(parent),
      bar_(new QProgressBar(this)),
      text_(new QLabel(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
  setObjectName(QStringLiteral("FileProgress"));
  bar_->setObjectName(QStringLiteral("FileProgressBar"));
  bar_->setRange(0, kSteps);
  bar_->setFixedWidth(160);
  bar_->setFormat(QStringLiteral("%p%"));
  text_->setObjectName(QStringLiteral("FileProgressText"));
  text_->setTextFormat(Qt::PlainText);
  // The label is sized for a wide sample text, so it keeps its width as the figures change.
  text_->setMinimumWidth(text_->fontMetrics().horizontalAdvance(
      QStringLiteral("00,000,000 frames/s, about 00:00:00 left")));
  cancel_->setObjectName(QStringLiteral("FileProgressCancel"));
  cancel_->setToolTip(QStringLiteral("Stop reading the capture file; the rows so far stay"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar_);
  layout->addWidget(text_);
  layout->addWidget(cancel_);
  connect(cancel_, &QPushButton::clicked, this, &TFileProgress::CancelRequested);
  hide();
}

void TFileProgress::Begin() {
  bar_->setValue(0);
  text_->clear();
  show();
}

void TFileProgress::Update(uint64_t done, uint64_t total, uint64_t frames, double seconds) {
  // A total of 0 leaves the bar as it was. Done is capped at total so the value stays within
  // 0..kSteps; 500 of 2000 bytes gives 250.
  if (total > 0)
    bar_->setValue(static_cast<int>(static_cast<double>(std::min(done, total)) /
                                    static_cast<double>(total) * kSteps));
  text_->setText(FileProgressText(done, total, frames, seconds));
}

void TFileProgress::End() {
  hide();
}

}  // namespace tarn
