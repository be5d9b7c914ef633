// Pictures drawn with QPainter, so that no image files have to travel with the program.
#include "widgets/DrawnIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace tarn {

namespace {

struct TTriangleLook {
  QColor fill;
  QColor mark;
};

// Draws a 16 x 16 warning triangle, filled and outlined in a darker shade of the fill, then an
// exclamation mark in the mark colour made of a bar above a dot.
QPixmap Triangle(const TTriangleLook& look) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath tri;
  tri.moveTo(8, 1);
  tri.lineTo(15, 14.5);
  tri.lineTo(1, 14.5);
  tri.closeSubpath();
  p.setPen(QPen(look.fill.darker(170), 1));
  p.setBrush(look.fill);
  p.drawPath(tri);
  p.setPen(Qt::NoPen);
  p.setBrush(look.mark);
  p.drawRect(QRectF(7.1, 5, 1.8, 5.2));
  p.drawEllipse(QRectF(7, 11.2, 2, 2));
  return pm;
}

}  // namespace

QPixmap AlertPixmap(int alertMode) {
  // Built once on the first call and reused. The index is the alert mode: modes 0 and 1 share the
  // same yellow look, 2 is green, 3 is red, and 4 and 5 are cyan with a dark or a white mark.
  static const std::array<QPixmap, kAlertIconCount> icons = [] {
    const QColor yellow(255, 215, 0), green(0, 170, 0), red(220, 0, 0), cyan(0, 200, 220);
    const QColor dark(20, 20, 20), white(Qt::white);
    return std::array<QPixmap, kAlertIconCount>{Triangle({yellow, dark}), Triangle({yellow, dark}),
                                                Triangle({green, dark}),  Triangle({red, white}),
                                                Triangle({cyan, dark}),   Triangle({cyan, white})};
  }();
  // An out-of-range mode gives a null pixmap instead of reading past the array.
  if (alertMode < 0 || alertMode >= kAlertIconCount) return {};
  return icons[static_cast<size_t>(alertMode)];
}

QColor AlertTextColour(int alertMode) {
  // Modes 1 and 3 give red text, 2 green, and 4 and 5 blue; mode 0 and any other value give an
  // invalid colour, so the list's own text colour stays.
  switch (alertMode) {
    case 1:
    case 3:
      return QColor(255, 0, 0);
    case 2:
      return QColor(0, 128, 0);
    case 4:
    case 5:
      return QColor(0, 0, 255);
    default:
      return {};
  }
}

QIcon AdapterIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A network card: green board with a gold edge connector and a port.
  p.setPen(QPen(QColor(0, 90, 40), 1));
  p.setBrush(QColor(40, 150, 80));
  p.drawRect(QRectF(1.5, 3.5, 13, 8));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 180, 40));
  // Five contact pins, at x = 3, 5, 7, 9 and 11, along the board's lower edge.
  for (int x = 3; x < 13; x += 2) p.drawRect(QRectF(x, 11.5, 1, 2.5));
  p.setBrush(QColor(60, 60, 60));
  p.drawRect(QRectF(10, 5, 3.5, 3.5));
  return QIcon(pm);
}

QIcon FilterIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath funnel;
  funnel.moveTo(1.5, 2.5);
  funnel.lineTo(14.5, 2.5);
  funnel.lineTo(9.5, 8.5);
  funnel.lineTo(9.5, 14);
  funnel.lineTo(6.5, 12.5);
  funnel.lineTo(6.5, 8.5);
  funnel.closeSubpath();
  p.setPen(QPen(QColor(30, 60, 140), 1));
  p.setBrush(QColor(90, 140, 230));
  p.drawPath(funnel);
  return QIcon(pm);
}

}  // namespace tarn
