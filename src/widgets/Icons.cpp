// The pictures, each drawn with QPainter.
#include "widgets/Icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <functional>

namespace tarn {
namespace {

// Every picture is drawn on a 32 x 32 grid and offered at 16, 24 and 32 pixels.
QIcon Paint(const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  for (int size : {16, 24, 32}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit grid onto the pixmap: at 16 pixels the factor is 0.5, so the grid point
    // (32, 32) lands on (16, 16).
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    p.end();
    // Each of the three sizes goes into the one icon, and QIcon picks the pixmap that fits the
    // size asked for.
    icon.addPixmap(pm);
  }
  return icon;
}

const QColor kInk(0x33, 0x3d, 0x4a);
const QColor kPaper(0xfb, 0xfc, 0xfe);
const QColor kBlue(0x2f, 0x6f, 0xc0);
const QColor kGreen(0x2e, 0x9d, 0x4f);
const QColor kRed(0xc8, 0x33, 0x2b);
const QColor kAmber(0xe0, 0x9a, 0x1b);

// Leaves its pen and brush set on the painter, so a caller that draws more afterwards sets its
// own.
void Sheet(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kInk, 2));
  p.setBrush(kPaper);
  p.drawRoundedRect(r, 2, 2);
}

// Draws count horizontal lines step units apart: Lines(p, 10, 22, 9, 4) draws at y = 9, 14, 19 and
// 24. Only the pen changes, so the brush of an earlier Sheet stays set.
void Lines(QPainter& p, qreal x1, qreal x2, qreal y, int count, qreal step = 5) {
  p.setPen(QPen(kInk.lighter(160), 2, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < count; ++i) p.drawLine(QPointF(x1, y + i * step), QPointF(x2, y + i * step));
}

void Disc(QPainter& p, const QColor& fill, const QRectF& r) {
  p.setPen(QPen(fill.darker(130), 1.5));
  p.setBrush(fill);
  p.drawEllipse(r);
}

// The disc takes the lower right corner of the grid, from 17 to 31, so it overlaps whatever the
// picture drew there.
void Badge(QPainter& p, const QColor& fill, const QString& mark) {
  Disc(p, fill, QRectF(17, 17, 14, 14));
  p.setPen(Qt::white);
  QFont f;
  f.setPixelSize(12);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(17, 17, 14, 14), Qt::AlignCenter, mark);
}

// Eight teeth, one every 45 degrees, each a 5 by 6 rectangle whose centre sits at distance r from
// c, so it straddles the rim. A hole of radius r / 2.5 is then painted in paper colour, 3.6 units
// for r = 9.
void Gear(QPainter& p, QPointF c, qreal r) {
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  for (int i = 0; i < 8; ++i) {
    // Saving and restoring around each tooth makes every rotation start again from the unrotated
    // painter, rather than adding up.
    p.save();
    p.translate(c);
    p.rotate(i * 45.0);
    p.drawRect(QRectF(-2.5, -r - 3, 5, 6));
    p.restore();
  }
  p.drawEllipse(c, r, r);
  p.setBrush(kPaper);
  p.drawEllipse(c, r / 2.5, r / 2.5);
}

// The painter comes fresh from Paint for each size, but within one picture the pen and brush carry
// over between steps, so each case sets the ones it needs.
void DrawOne(TIcon which, QPainter& p) {
  switch (which) {
    case TIcon::New:
      Sheet(p, QRectF(7, 3, 18, 26));
      p.setPen(Qt::NoPen);
      p.setBrush(kAmber);
      p.drawEllipse(QPointF(24, 7), 5, 5);
      break;
    case TIcon::Open: {
      p.setPen(QPen(kInk, 2));
      p.setBrush(QColor(0xf2, 0xc9, 0x4c));
      p.drawRoundedRect(QRectF(3, 8, 26, 19), 2, 2);
      p.setBrush(QColor(0xf7, 0xdc, 0x86));
      QPainterPath lid;
      lid.moveTo(3, 27);
      lid.lineTo(8, 14);
      lid.lineTo(30, 14);
      lid.lineTo(26, 27);
      lid.closeSubpath();
      p.drawPath(lid);
      break;
    }
    case TIcon::Save:
      p.setPen(QPen(kInk, 2));
      p.setBrush(kBlue);
      p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
      p.setBrush(kPaper);
      p.drawRect(QRectF(9, 4, 14, 9));
      p.drawRect(QRectF(8, 18, 16, 10));
      break;
    case TIcon::Print:
      Sheet(p, QRectF(9, 3, 14, 10));
      p.setPen(QPen(kInk, 2));
      p.setBrush(QColor(0xb8, 0xc2, 0xcf));
      p.drawRoundedRect(QRectF(3, 12, 26, 12), 3, 3);
      Sheet(p, QRectF(9, 20, 14, 9));
      break;
    case TIcon::Logfiles:
      Sheet(p, QRectF(6, 3, 20, 26));
      Lines(p, 10, 22, 9, 4);
      break;
    case TIcon::Settings:
      Gear(p, QPointF(16, 16), 9);
      break;
    case TIcon::Rulesets:
      Sheet(p, QRectF(4, 3, 24, 26));
      for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(kGreen, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(8, 8 + i * 7, 4, 4));
        Lines(p, 15, 24, 10 + i * 7, 1);
      }
      break;
    case TIcon::Reload: {
      p.setPen(QPen(kGreen, 3.5, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: the
      // arc starts at 60 degrees and runs 290, leaving a 70-degree gap at the upper right where
      // the arrow head is drawn.
      p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 290 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      QPolygonF head({QPointF(20, 2), QPointF(28, 9), QPointF(18, 12)});
      p.drawPolygon(head);
      break;
    }
    case TIcon::IdsLog: {
      QPainterPath shield;
      shield.moveTo(16, 3);
      shield.lineTo(27, 7);
      shield.cubicTo(27, 18, 22, 25, 16, 29);
      shield.cubicTo(10, 25, 5, 18, 5, 7);
      shield.closeSubpath();
      p.setPen(QPen(kInk, 2));
      p.setBrush(kRed);
      p.drawPath(shield);
      p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(16, 9), QPointF(16, 17));
      p.drawPoint(QPointF(16, 22));
      break;
    }
    case TIcon::SystemLog:
      Sheet(p, QRectF(4, 3, 20, 26));
      Lines(p, 8, 20, 9, 3);
      Badge(p, kBlue, QStringLiteral("i"));
      break;
    case TIcon::TemporaryRules:
      Sheet(p, QRectF(4, 3, 20, 26));
      Lines(p, 8, 20, 9, 3);
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kAmber);
      p.save();
      // The rectangle is drawn about the origin after moving it to (22, 20) and turning it 45
      // degrees, so it lies across the sheet's lower right corner.
      p.translate(22, 20);
      p.rotate(45);
      p.drawRect(QRectF(-3, -11, 6, 18));
      p.restore();
      break;
    case TIcon::TrafficMonitor: {
      p.setPen(QPen(kInk, 2));
      p.setBrush(QColor(0x1d, 0x27, 0x33));
      p.drawRoundedRect(QRectF(3, 5, 26, 22), 3, 3);
      p.setPen(QPen(QColor(0x5c, 0xe0, 0x7a), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPolygonF pulse({QPointF(6, 17), QPointF(11, 17), QPointF(13, 10), QPointF(17, 23),
                       QPointF(20, 14), QPointF(22, 17), QPointF(26, 17)});
      p.drawPolyline(pulse);
      break;
    }
    case TIcon::Statistics: {
      // Bars of a chart on its axes.
      p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::SquareCap));
      p.drawPolyline(QPolygonF({QPointF(4, 4), QPointF(4, 28), QPointF(28, 28)}));
      p.setPen(QPen(kInk, 1));
      p.setBrush(kBlue);
      p.drawRect(QRectF(8, 16, 5, 10));
      p.drawRect(QRectF(15, 8, 5, 18));
      p.setBrush(kGreen);
      p.drawRect(QRectF(22, 12, 5, 14));
      break;
    }
    case TIcon::TileHorizontally:
      p.setPen(QPen(kInk, 2));
      p.setBrush(kPaper);
      p.drawRect(QRectF(4, 4, 24, 11));
      p.drawRect(QRectF(4, 17, 24, 11));
      p.setBrush(kBlue);
      p.drawRect(QRectF(4, 4, 24, 3));
      p.drawRect(QRectF(4, 17, 24, 3));
      break;
    case TIcon::TileVertically:
      p.setPen(QPen(kInk, 2));
      p.setBrush(kPaper);
      p.drawRect(QRectF(4, 4, 11, 24));
      p.drawRect(QRectF(17, 4, 11, 24));
      p.setBrush(kBlue);
      p.drawRect(QRectF(4, 4, 11, 3));
      p.drawRect(QRectF(17, 4, 11, 3));
      break;
    case TIcon::Start: {
      p.setPen(QPen(kGreen.darker(130), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(kGreen);
      p.drawPolygon(QPolygonF({QPointF(8, 4), QPointF(27, 16), QPointF(8, 28)}));
      break;
    }
    case TIcon::Stop:
      p.setPen(QPen(kRed.darker(130), 1.5));
      p.setBrush(kRed);
      p.drawRoundedRect(QRectF(6, 6, 20, 20), 2, 2);
      break;
    case TIcon::Pause:
      p.setPen(QPen(kAmber.darker(130), 1.5));
      p.setBrush(kAmber);
      p.drawRoundedRect(QRectF(7, 5, 7, 22), 1.5, 1.5);
      p.drawRoundedRect(QRectF(18, 5, 7, 22), 1.5, 1.5);
      break;
    case TIcon::Adapter:
      p.setPen(QPen(kInk, 2));
      p.setBrush(QColor(0x3f, 0x8f, 0x5a));
      p.drawRect(QRectF(3, 9, 26, 13));
      p.setBrush(QColor(0xd9, 0xb1, 0x4a));
      // Five pins 4.5 units apart, at x = 6, 10.5, 15, 19.5 and 24, hang below the board's lower
      // edge at y = 22.
      for (int i = 0; i < 5; ++i) p.drawRect(QRectF(6 + i * 4.5, 22, 3, 5));
      p.setBrush(kInk);
      p.drawRect(QRectF(20, 12, 6, 6));
      break;
    case TIcon::Application: {
      QPainterPath shield;
      shield.moveTo(16, 2);
      shield.lineTo(29, 7);
      shield.cubicTo(29, 19, 23, 26, 16, 30);
      shield.cubicTo(9, 26, 3, 19, 3, 7);
      shield.closeSubpath();
      p.setPen(QPen(QColor(0x14, 0x2c, 0x4c), 2));
      p.setBrush(QColor(0x1f, 0x5f, 0xa8));
      p.drawPath(shield);
      p.setPen(QPen(QColor(0x9f, 0xe8, 0xff), 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(16, 15), 7, 7);
      p.drawLine(QPointF(16, 15), QPointF(21, 10));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xff, 0x6b, 0x5b));
      p.drawEllipse(QPointF(19, 18), 2, 2);
      break;
    }
    case TIcon::NewRule:
      Sheet(p, QRectF(4, 3, 20, 26));
      Lines(p, 8, 20, 9, 3);
      p.setPen(QPen(kGreen, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(23, 16), QPointF(23, 28));
      p.drawLine(QPointF(17, 22), QPointF(29, 22));
      break;
    case TIcon::DeleteRule:
      Sheet(p, QRectF(4, 3, 20, 26));
      Lines(p, 8, 20, 9, 3);
      p.setPen(QPen(kRed, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(18, 17), QPointF(28, 27));
      p.drawLine(QPointF(28, 17), QPointF(18, 27));
      break;
    case TIcon::RuleProperties:
      Sheet(p, QRectF(4, 3, 20, 26));
      Lines(p, 8, 20, 9, 3);
      Gear(p, QPointF(23, 23), 5.5);
      break;
    case TIcon::AdapterEntry:
    // Nothing is drawn here: Icon() returns these two before it ever calls DrawOne.
    case TIcon::FilterEntry:
      break;  // small pictures of their own, below
  }
}

}  // namespace

// Declared here so that Icon() can call them; they are defined further down, outside the unnamed
// namespace.
QIcon AdapterEntryIcon();
QIcon FilterEntryIcon();

QIcon Icon(TIcon which) {
  // The box entries are small pictures of their own, drawn at 16 pixels.
  if (which == TIcon::AdapterEntry) return AdapterEntryIcon();
  if (which == TIcon::FilterEntry) return FilterEntryIcon();
  // Paint calls the lambda once for each of the three sizes.
  return Paint([which](QPainter& p) { DrawOne(which, p); });
}

// Each call paints a new icon; kinds outside 0 to 2 get a null QIcon.
QIcon SysLogKindIcon(int kind) {
  switch (kind) {
    case 0:
      return Paint([](QPainter& p) {
        Disc(p, kGreen, QRectF(3, 3, 26, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(12, 9), QPointF(23, 16), QPointF(12, 23)}));
      });
    case 1:
      return Paint([](QPainter& p) {
        Disc(p, kBlue, QRectF(3, 3, 26, 26));
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawPoint(QPointF(16, 9.5));
        p.drawLine(QPointF(16, 15), QPointF(16, 23));
      });
    case 2:
      return Paint([](QPainter& p) {
        Disc(p, kRed, QRectF(3, 3, 26, 26));
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
      });
    default:
      return {};
  }
}

// The small pictures of the lists and boxes.

namespace {

struct TTriangleLook {
  QColor fill;
  QColor mark;
};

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
  // The six pixmaps are built once, on the first call, and kept for later calls; modes 0 and 1
  // share the same look.
  static const std::array<QPixmap, kAlertIconCount> icons = [] {
    const QColor yellow(255, 215, 0), green(0, 170, 0), red(220, 0, 0), cyan(0, 200, 220);
    const QColor dark(20, 20, 20), white(Qt::white);
    return std::array<QPixmap, kAlertIconCount>{Triangle({yellow, dark}), Triangle({yellow, dark}),
                                                Triangle({green, dark}),  Triangle({red, white}),
                                                Triangle({cyan, dark}),   Triangle({cyan, white})};
  }();
  // Guards the array index, so a negative or too large mode gives a null pixmap.
  if (alertMode < 0 || alertMode >= kAlertIconCount) return {};
  return icons[static_cast<size_t>(alertMode)];
}

QColor AlertTextColour(int alertMode) {
  // Modes come in pairs with a shared colour; mode 0 and every unknown mode give an invalid
  // QColor, which leaves the row's own text colour in place.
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

// Drawn directly at 16 pixels, with no grid scaling, so coordinates here are pixels.
QIcon AdapterEntryIcon() {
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
  // Five connector pins, at x = 3, 5, 7, 9 and 11, along the board's lower edge.
  for (int x = 3; x < 13; x += 2) p.drawRect(QRectF(x, 11.5, 1, 2.5));
  p.setBrush(QColor(60, 60, 60));
  p.drawRect(QRectF(10, 5, 3.5, 3.5));
  return QIcon(pm);
}

QIcon FilterEntryIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The outline runs from the wide top edge down to a narrow stem and closes back at the top left.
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

// The rule dialog's list pictures, drawn at 16 pixels.

namespace {

// Paints one 16-pixel pixmap in pixel coordinates; ending the painter first finishes the drawing
// before the pixmap goes into the icon.
QIcon Small(const std::function<void(QPainter&)>& draw) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  p.end();
  return QIcon(pm);
}

// A rounded tag carrying a short word, for segments that are named rather than drawn.
QIcon WordTag(const QColor& fill, const QString& word) {
  // Capturing by reference is enough because Small calls the lambda before it returns, while fill
  // and word still exist.
  return Small([&](QPainter& p) {
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 3.5, 15, 9), 2, 2);
    QFont f;
    f.setPixelSize(7);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    p.setFont(f);
    p.setPen(Qt::white);
    // Narrowed to the tag when the font is wider than the 16 pixels.
    const qreal width = QFontMetricsF(f).horizontalAdvance(word);
    // The text is squeezed horizontally about x = 8, the tag's centre: a word 20 pixels wide gets
    // the factor 14 / 20 = 0.7, and its centre stays at 8.
    if (width > 14) {
      p.translate(8, 0);
      p.scale(14 / width, 1);
      p.translate(-8, 0);
    }
    // A 32-unit rectangle centred on x = 8, so the text is centred before scaling and the
    // squeezing keeps it inside the tag.
    p.drawText(QRectF(-8, 3, 32, 10), Qt::AlignCenter, word);
  });
}

void Arrow(QPainter& p, qreal y, qreal from, qreal to) {
  // The barbs point back against the direction of travel: from 3 to 13 the head is -3, so the
  // barbs end at x = 10, 2.5 above and below the line.
  const qreal head = to > from ? -3 : 3;
  p.drawLine(QPointF(from, y), QPointF(to, y));
  p.drawLine(QPointF(to, y), QPointF(to + head, y - 2.5));
  p.drawLine(QPointF(to, y), QPointF(to + head, y + 2.5));
}

// A coloured square with white marks drawn by marks.
QIcon Square(const QColor& fill, const std::function<void(QPainter&)>& marks) {
  return Small([&](QPainter& p) {
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The marks are drawn with the white pen and no brush already set, so they only need to give
    // their lines.
    marks(p);
  });
}

}  // namespace

QIcon ProtocolIcon(int index) {
  switch (index) {
    case 0:  // TCP: a connection, both ways
      return Square(kBlue, [](QPainter& p) {
        Arrow(p, 5.5, 3, 13);
        Arrow(p, 10.5, 13, 3);
      });
    case 1:  // UDP: one way, no answer
      return Square(kGreen, [](QPainter& p) { Arrow(p, 8, 3, 13); });
    case 2:  // IP: any packet, the globe
      return Square(QColor(0x5a, 0x6b, 0x82), [](QPainter& p) {
        p.drawEllipse(QRectF(3, 3, 10, 10));
        // A narrow ellipse within the circle draws a meridian, and the line at y = 8 draws the
        // equator.
        p.drawEllipse(QRectF(6, 3, 4, 10));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
      });
    case 3:  // ICMP: an echo, the ping
      return Square(kAmber, [](QPainter& p) {
        p.drawPoint(QPointF(4, 8));
        // Both arcs share the centre (5, 8) and sweep from -60 to +60 degrees, so they open to the
        // right of the dot like spreading waves.
        p.drawArc(QRectF(1, 4, 8, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(-2, 1, 14, 14), -60 * 16, 120 * 16);
      });
    default:
      return {};
  }
}

QIcon NetworkIcon(int segment) {
  switch (segment) {
    // Segment 0 gets a drawn circle; 1 and 2 get word tags, and any other value a null icon.
    case 0:  // any: a plain circle
      return Small([](QPainter& p) {
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(2, 2, 12, 12));
      });
    case 1:
      return WordTag(kRed, QStringLiteral("WAN"));
    case 2:
      return WordTag(kGreen, QStringLiteral("LAN"));
    default:
      return {};
  }
}

}  // namespace tarn
