// Draws the soak benchmark's CSV (bench/run-soak) as a PNG: resident memory over time in the upper
// panel, the rows in the IDS log list in the lower one, with the moment the row limit was first
// reached marked in both. Run with QT_QPA_PLATFORM=offscreen.
//   soak_plot CSV PNG [TITLE]
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Holds one sample of the soak CSV; RssMib is the file's kibibytes divided by 1024, and
// RowsDropped only serves to find the first moment the list was full.
struct TPoint {
  double Seconds = 0, RssMib = 0, RowsInList = 0, RowsDropped = 0;
};

std::vector<TPoint> ReadCsv(const QString& path) {
  std::vector<TPoint> points;
  QFile file(path);
  // A file that cannot be opened gives an empty vector, which main reports as having no samples.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return points;
  QTextStream in(&file);
  in.readLine();  // seconds,rss_kib,frames,rows_in_list,rows_dropped,rows_not_shown
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split(',');
    // Lines with fewer than five fields, such as a trailing empty line, are skipped; columns 2 and
    // 5 (frames, rows_not_shown) are never read.
    if (f.size() < 5) continue;
    points.push_back({f[0].toDouble(), f[1].toDouble() / 1024.0, f[3].toDouble(), f[4].toDouble()});
  }
  return points;
}

// A round step that gives about five ticks up to `top`.
double TickStep(double top) {
  // Guards the log10 below, which has no value at zero or below.
  if (top <= 0) return 1;
  const double raw = top / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Picks the smallest of 1, 2 or 5 times a power of ten that reaches top/5: top 330 gives raw 66,
  // power 10, and 10, 20 and 50 all fall short, so the step is 100.
  for (const double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) return m * power;
  return 10 * power;
}

QString TickText(double v) {
  // Shortens only round values: 2500000 gives "2.5M" and 1500 gives "1.5k", but 1550 stays "1550"
  // because it is not a multiple of 100.
  if (v >= 1e6 && std::fmod(v, 1e5) == 0) return QString::number(v / 1e6) + "M";
  if (v >= 1e3 && std::fmod(v, 1e2) == 0) return QString::number(v / 1e3) + "k";
  return QString::number(v);
}

// One panel: axes with ticks, a grid, the curve, and the first fill as a dashed line.
void DrawPanel(QPainter& p, const QRect& area, const std::vector<TPoint>& points,
               double TPoint::*value, double seconds, double fillSecond, const QString& label,
               const QColor& color) {
  double top = 0;
  for (const TPoint& pt : points) top = std::max(top, pt.*value);
  // Leaves 10 % headroom and rounds up to a whole step: top 300 gives 330, step 100, yTop 400; a
  // curve that is all zero gets step 1 and yTop 1, so y() never divides by zero.
  const double yStep = TickStep(top * 1.1);
  const double yTop = std::max(yStep, std::ceil(top * 1.1 / yStep) * yStep);
  const double xStep = TickStep(seconds);
  auto x = [&](double s) { return area.left() + s / seconds * area.width(); };
  auto y = [&](double v) { return area.bottom() - v / yTop * area.height(); };

  // The grid goes first, so that the frame, the labels and the curve are painted over it.
  p.setPen(QColor(225, 225, 225));
  // Half a step of slack lets the last grid line through despite rounding in the repeated
  // additions.
  for (double v = 0; v <= yTop + yStep / 2; v += yStep)
    p.drawLine(QPointF(area.left(), y(v)), QPointF(area.right(), y(v)));
  for (double s = 0; s <= seconds + xStep / 2; s += xStep)
    p.drawLine(QPointF(x(s), area.top()), QPointF(x(s), area.bottom()));
  p.setPen(Qt::black);
  p.drawRect(area);
  for (double v = 0; v <= yTop + yStep / 2; v += yStep)
    p.drawText(QRectF(area.left() - 80, y(v) - 10, 74, 20), Qt::AlignRight | Qt::AlignVCenter,
               TickText(v));
  for (double s = 0; s <= seconds + xStep / 2; s += xStep)
    p.drawText(QRectF(x(s) - 40, area.bottom() + 4, 80, 20), Qt::AlignHCenter | Qt::AlignTop,
               TickText(s));
  p.drawText(QRectF(area.left(), area.top() - 22, area.width(), 20),
             Qt::AlignLeft | Qt::AlignBottom, label);
  // A negative fillSecond means the row limit was never reached, so no dashed line is drawn.
  if (fillSecond >= 0) {
    p.setPen(QPen(QColor(200, 60, 60), 1, Qt::DashLine));
    p.drawLine(QPointF(x(fillSecond), area.top()), QPointF(x(fillSecond), area.bottom()));
  }
  QPolygonF curve;
  for (const TPoint& pt : points) curve << QPointF(x(pt.Seconds), y(pt.*value));
  p.setPen(QPen(color, 2));
  p.drawPolyline(curve);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: soak_plot CSV PNG [TITLE]\n", stderr);
    return 2;
  }
  // Overwrite flag 0 keeps any platform the caller already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const std::vector<TPoint> points = ReadCsv(QString::fromLocal8Bit(argv[1]));
  if (points.empty()) {
    std::fprintf(stderr, "no samples in %s\n", argv[1]);
    return 1;
  }
  // At least one second, so that x() never divides by zero when there is a single sample at second
  // 0.
  const double seconds = std::max(1.0, points.back().Seconds);
  double fillSecond = -1;
  // The first sample with dropped rows marks the row limit as first reached.
  for (const TPoint& pt : points)
    if (pt.RowsDropped > 0) {
      fillSecond = pt.Seconds;
      break;
    }

  QImage image(1200, 820, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = p.font();
  font.setPixelSize(14);
  p.setFont(font);
  const QString title = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString("Soak");
  p.drawText(QRect(0, 8, image.width(), 24), Qt::AlignHCenter, title);
  // The 100 px left margin leaves room for the tick labels, which are drawn up to 80 px left of
  // each panel.
  const int left = 100, width = image.width() - left - 30;
  DrawPanel(p, QRect(left, 70, width, 300), points, &TPoint::RssMib, seconds, fillSecond,
            "resident memory (MiB)", QColor(30, 90, 180));
  DrawPanel(p, QRect(left, 440, width, 300), points, &TPoint::RowsInList, seconds, fillSecond,
            "rows in the IDS log list" +
                QString(fillSecond >= 0 ? "  (dashed: the row limit first reached)" : ""),
            QColor(40, 140, 60));
  p.setPen(Qt::black);
  p.drawText(QRect(left, 770, width, 24), Qt::AlignHCenter, "seconds");
  p.end();
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
