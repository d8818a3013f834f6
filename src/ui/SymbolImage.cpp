#include "ui/SymbolImage.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace brevants {

namespace {

// Each symbol is drawn on a 24 × 24 grid in one colour: strokes and fills in the colour, and the
// marks inside a filled shape ("xmark.circle.fill") cut out of it so the button shows through.
// The desktop's icon theme is never asked: a dark theme's white icons vanish on light buttons.
class SymbolPainter {
 public:
  SymbolPainter(QPainter& painter, const QColor& color) : p_(painter), color_(color) {}

  // Sets mode, brush and pen afresh, as the other three drawing methods do, so calls can be mixed
  // without one inheriting the state of the last. The width is in grid units and scales with the
  // picture: 2 becomes 4 pixels in a 48-pixel image.
  void stroke(const QPainterPath& path, double width = 2) {
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.setBrush(Qt::NoBrush);
    p_.setPen(QPen(color_, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p_.drawPath(path);
  }
  void fill(const QPainterPath& path) {
    // An earlier cut leaves the painter in Clear mode, where a fill would erase instead of paint.
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.setPen(Qt::NoPen);
    p_.setBrush(color_);
    p_.drawPath(path);
  }
  // Clear mode turns the covered pixels transparent whatever the pen's colour, so black is
  // arbitrary here. It erases whatever was drawn before it, so a later fill over the same place
  // would close the gap again.
  void cutStroke(const QPainterPath& path, double width = 2) {
    p_.setCompositionMode(QPainter::CompositionMode_Clear);
    p_.setBrush(Qt::NoBrush);
    p_.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p_.drawPath(path);
  }
  void cutFill(const QPainterPath& path) {
    p_.setCompositionMode(QPainter::CompositionMode_Clear);
    p_.setPen(Qt::NoPen);
    p_.setBrush(Qt::black);
    p_.drawPath(path);
  }

 private:
  // Borrowed: the painter must stay active for as long as this object draws.
  QPainter& p_;
  QColor color_;
};

QPainterPath line(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& point : points) {
    // The first point has to be a move, or the path would begin with a line from the grid's
    // origin. An empty list gives an empty path.
    if (first)
      path.moveTo(point);
    else
      path.lineTo(point);
    first = false;
  }
  return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath path = line(points);
  // Closing gives the first corner a proper join when stroked, where an open path would end in two
  // caps.
  path.closeSubpath();
  return path;
}

QPainterPath circle(QPointF centre, double radius) {
  QPainterPath path;
  path.addEllipse(centre, radius, radius);
  return path;
}

QPainterPath rounded(QRectF rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// Angles follow Qt: zero is at three o'clock and positive spans run counter-clockwise, so from -45
// with a span of 90 bulges to the right.
QPainterPath arc(QPointF centre, double radius, double fromDegrees, double spanDegrees) {
  QPainterPath path;
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // Without this move, arcTo would first draw a straight line from the path's current position to
  // the start of the arc.
  path.arcMoveTo(box, fromDegrees);
  path.arcTo(box, fromDegrees, spanDegrees);
  return path;
}

// `at` is the mark's reference point, not its exact middle. At (12, 12.5) with scale 1 the mark
// runs through (8, 12.5), (11, 15.5) and (16.5, 9).
QPainterPath checkMark(QPointF at, double scale) {
  return line({at + QPointF(-4, 0) * scale, at + QPointF(-1, 3) * scale, at + QPointF(4.5, -3.5) * scale});
}

QPainterPath xMark(QPointF at, double half) {
  QPainterPath path = line({at + QPointF(-half, -half), at + QPointF(half, half)});
  // Added as a separate subpath, so no line joins the end of one diagonal to the start of the
  // other.
  path.addPath(line({at + QPointF(half, -half), at + QPointF(-half, half)}));
  return path;
}

QPainterPath speakerBody() {
  return polygon({{3, 9}, {7, 9}, {12, 4.5}, {12, 19.5}, {7, 15}, {3, 15}});
}

QPainterPath phoneBody(QRectF rect) {
  QPainterPath path = rounded(rect, 2.5);
  // The short bar near the bottom edge has no area, so it shows when the path is stroked and not
  // when it is filled.
  path.addPath(
      line({{rect.center().x() - 1, rect.bottom() - 2.5}, {rect.center().x() + 1, rect.bottom() - 2.5}}));
  return path;
}

QPainterPath gear() {
  QPainterPath path;
  const QPointF c(12, 12);
  const int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    // The tooth is modelled at the top of a wheel centred on the origin. Its inner end, 5.5 from
    // the centre, lies within the disc of radius 7.5, so no gap opens between them.
    QPainterPath tooth = rounded(QRectF(-2, -10.5, 4, 5), 1);
    QTransform turn;
    // Points are mapped in reverse order of these calls: turned about the origin first, then moved
    // to the centre. Swapped, the teeth would swing round the grid's corner.
    turn.translate(c.x(), c.y());
    turn.rotate(360.0 * i / teeth);
    path.addPath(turn.map(tooth));
  }
  path.addPath(circle(c, 7.5));
  // Merges the teeth and the disc into one outline; under the path's default odd-even rule their
  // overlaps would be left as holes.
  return path.simplified();
}

QPainterPath seal() {
  QPainterPath path;
  const QPointF c(12, 12);
  const int points = 12;
  // Outer and inner points alternate every 15 degrees, starting at the top with (12, 1.5). The
  // last step, 24, lands on the first point again.
  for (int i = 0; i <= 2 * points; ++i) {
    const double angle = std::numbers::pi * i / points - std::numbers::pi / 2;
    const double radius = i % 2 ? 8.6 : 10.5;
    const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
    if (i == 0)
      path.moveTo(point);
    else
      path.lineTo(point);
  }
  path.closeSubpath();
  return path;
}

QPainterPath shield() {
  QPainterPath path;
  path.moveTo(12, 2.5);
  path.lineTo(20, 5.5);
  path.lineTo(20, 11);
  path.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
  // Mirrors the curve above about x = 12, so a change to one side needs the same change on the
  // other (16.5 pairs with 7.5).
  path.cubicTo(7.5, 19.5, 4, 16, 4, 11);
  path.lineTo(4, 5.5);
  path.closeSubpath();
  return path;
}

QPainterPath bell() {
  QPainterPath path;
  path.moveTo(12, 3);
  path.cubicTo(8, 3, 6, 6, 6, 10);
  path.lineTo(6, 14.5);
  path.lineTo(4, 17.5);
  path.lineTo(20, 17.5);
  path.lineTo(18, 14.5);
  path.lineTo(18, 10);
  path.cubicTo(18, 6, 16, 3, 12, 3);
  path.closeSubpath();
  return path;
}

QPainterPath pageWithFold(QRectF rect) {
  // The fold is just a corner cut off 4 units from the top right; a rectangle narrower or lower
  // than that would fold over itself.
  return polygon({rect.topLeft(),
                  {rect.right() - 4, rect.top()},
                  {rect.right(), rect.top() + 4},
                  rect.bottomRight(),
                  rect.bottomLeft()});
}

using Drawing = std::function<void(SymbolPainter&)>;

struct Entry {
  const char* glyph;  // the Unicode stand-in for the symbol inside a text
  // Draws in grid units and may run many times, so it should keep no state between calls.
  Drawing draw;
};

// Built on the first call and deliberately not destroyed, so the entries stay valid even while
// other statics are torn down at exit. Keys must be unique, since a map holds one entry per name.
const std::map<QString, Entry>& table() {
  static const auto* t = new std::map<QString, Entry>{
      {"list.bullet",
       {"☰",
        [](SymbolPainter& s) {
          for (double y : {6.0, 12.0, 18.0}) {
            s.fill(circle({5, y}, 1.8));
            s.stroke(line({{9.5, y}, {20.5, y}}));
          }
        }}},
      {"speaker.wave.2.fill",
       {"🔊",
        [](SymbolPainter& s) {
          s.fill(speakerBody());
          // Both waves are centred on the speaker's front edge at x = 12 and lie evenly about the
          // horizontal, from -45 to 45 and from -50 to 50 degrees.
          s.stroke(arc({12, 12}, 4, -45, 90));
          s.stroke(arc({12, 12}, 8, -50, 100));
        }}},
      {"speaker.slash",
       {"🔇",
        [](SymbolPainter& s) {
          s.stroke(speakerBody(), 1.8);
          s.stroke(line({{3, 3}, {21, 21}}));
        }}},
      {"iphone", {"📱", [](SymbolPainter& s) { s.stroke(phoneBody(QRectF(7, 2, 10, 20)), 1.8); }}},
      {"iphone.radiowaves.left.and.right",
       {"📳",
        [](SymbolPainter& s) {
          s.stroke(phoneBody(QRectF(8.5, 4, 7, 16)), 1.8);
          s.stroke(arc({12, 12}, 7, -35, 70), 1.6);
          // From 145 to 215 degrees, centred on 180: the mirror image of the arc on the right.
          s.stroke(arc({12, 12}, 7, 145, 70), 1.6);
          s.stroke(arc({12, 12}, 10.5, -35, 70), 1.6);
          s.stroke(arc({12, 12}, 10.5, 145, 70), 1.6);
        }}},
      {"checkmark.seal.fill",
       {"✔",
        [](SymbolPainter& s) {
          s.fill(seal());
          s.cutStroke(checkMark({12, 12.5}, 1), 2.2);
        }}},
      {"key.fill",
       {"🔑",
        [](SymbolPainter& s) {
          s.fill(circle({7.5, 12}, 5));
          // The shaft starts at x = 11, inside the head that reaches 12.5, so the two read as one
          // piece.
          s.fill(rounded(QRectF(11, 10.8, 11, 2.6), 0.8));
          s.fill(QPainterPath(rounded(QRectF(16, 12, 2.2, 4.5), 0.6)));
          s.fill(QPainterPath(rounded(QRectF(19.3, 12, 2.2, 3.5), 0.6)));
          s.cutFill(circle({6, 12}, 1.8));
        }}},
      {"gearshape",
       {"⚙",
        [](SymbolPainter& s) {
          s.fill(gear());
          s.cutFill(circle({12, 12}, 3.2));
        }}},
      {"doc.text",
       {"📄",
        [](SymbolPainter& s) {
          s.stroke(pageWithFold(QRectF(5.5, 2.5, 13, 19)), 1.8);
          for (double y : {10.0, 13.5, 17.0}) s.stroke(line({{8.5, y}, {15.5, y}}), 1.6);
        }}},
      {"xmark.circle.fill",
       {"✖",
        [](SymbolPainter& s) {
          s.fill(circle({12, 12}, 10));
          s.cutStroke(xMark({12, 12}, 4), 2.2);
        }}},
      {"exclamationmark.shield",
       {"⚠",
        [](SymbolPainter& s) {
          s.stroke(shield(), 1.8);
          s.stroke(line({{12, 7.5}, {12, 12.5}}));
          s.fill(circle({12, 16}, 1.2));
        }}},
      {"exclamationmark.triangle.fill",
       {"⚠",
        [](SymbolPainter& s) {
          QPainterPath triangle = polygon({{12, 2.5}, {22, 20.5}, {2, 20.5}});
          s.fill(triangle);
          // The stroke's round joins blunt the sharp corners and widen the shape by 0.75 on each
          // side.
          s.stroke(triangle, 1.5);
          s.cutStroke(line({{12, 8.5}, {12, 13.5}}), 2.2);
          s.cutFill(circle({12, 17}, 1.3));
        }}},
      {"plus",
       {"+",
        [](SymbolPainter& s) {
          s.stroke(line({{12, 4}, {12, 20}}), 2.2);
          s.stroke(line({{4, 12}, {20, 12}}), 2.2);
        }}},
      {"minus.circle.fill",
       {"⊖",
        [](SymbolPainter& s) {
          s.fill(circle({12, 12}, 10));
          s.cutStroke(line({{7, 12}, {17, 12}}), 2.4);
        }}},
      {"trash",
       {"🗑",
        [](SymbolPainter& s) {
          s.stroke(line({{4, 6}, {20, 6}}), 1.8);
          s.stroke(line({{9.5, 6}, {9.5, 3.5}, {14.5, 3.5}, {14.5, 6}}), 1.6);
          s.stroke(polygon({{6, 6}, {18, 6}, {17, 21}, {7, 21}}), 1.8);
          for (double x : {10.0, 14.0}) s.stroke(line({{x, 10}, {x, 17}}), 1.5);
        }}},
      {"arrow.up.right",
       {"↗",
        [](SymbolPainter& s) {
          s.stroke(line({{6, 18}, {18, 6}}), 2.2);
          s.stroke(line({{9, 6}, {18, 6}, {18, 15}}), 2.2);
        }}},
      {"arrow.down.right",
       {"↘",
        [](SymbolPainter& s) {
          s.stroke(line({{6, 6}, {18, 18}}), 2.2);
          s.stroke(line({{18, 9}, {18, 18}, {9, 18}}), 2.2);
        }}},
      {"chart.line.uptrend.xyaxis",
       {"📈",
        [](SymbolPainter& s) {
          s.stroke(line({{3.5, 3}, {3.5, 20.5}, {21, 20.5}}), 1.8);
          s.stroke(line({{6.5, 16}, {10.5, 11}, {14, 14}, {20, 6}}), 2);
        }}},
      {"clock",
       {"🕒",
        [](SymbolPainter& s) {
          s.stroke(circle({12, 12}, 9.5), 1.8);
          s.stroke(line({{12, 6.5}, {12, 12}, {16, 14}}), 1.8);
        }}},
      {"bell.fill",
       {"🔔",
        [](SymbolPainter& s) {
          s.fill(bell());
          s.fill(circle({12, 20}, 2));
        }}},
      {"doc.on.doc",
       {"⧉",
        [](SymbolPainter& s) {
          s.stroke(rounded(QRectF(8, 7, 12, 14), 2), 1.8);
          // Strokes do not hide one another, so the page behind is left open and stops short of
          // the front page, which starts at (8, 7).
          s.stroke(line({{5, 16}, {4, 16}, {4, 4}, {15, 4}, {15, 5}}), 1.8);
        }}},
      {"link",
       {"🔗",
        [](SymbolPainter& s) {
          QTransform turn;
          turn.translate(12, 12);
          turn.rotate(-45);
          // The two capsules overlap by 2 units around the centre before the turn. With y pointing
          // down, -45 degrees tilts the chain from bottom left to top right.
          s.stroke(turn.map(rounded(QRectF(-10, -3.5, 11, 7), 3.5)), 2);
          s.stroke(turn.map(rounded(QRectF(-1, -3.5, 11, 7), 3.5)), 2);
        }}},
      {"paperplane.fill",
       {"✈",
        [](SymbolPainter& s) {
          s.fill(polygon({{2.5, 11}, {21.5, 3}, {14.5, 21.5}, {11.5, 13}}));
        }}},
      {"qrcode",
       {"▦",
        [](SymbolPainter& s) {
          for (QPointF corner : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
            s.stroke(rounded(QRectF(corner, QSizeF(7, 7)), 1), 1.6);
            // The inset centres the dot in its frame: 2.3 + 2.4 + 2.3 = 7.
            s.fill(QPainterPath(rounded(QRectF(corner + QPointF(2.3, 2.3), QSizeF(2.4, 2.4)), 0.4)));
          }
          for (QPointF cell :
               {QPointF(14, 14), QPointF(18, 14), QPointF(16, 17), QPointF(14, 19.5), QPointF(19, 19.5)})
            s.fill(QPainterPath(rounded(QRectF(cell, QSizeF(2.5, 2.5)), 0.4)));
        }}},
      {"info.circle",
       {"ⓘ",
        [](SymbolPainter& s) {
          s.stroke(circle({12, 12}, 9.5), 1.8);
          s.fill(circle({12, 7.5}, 1.3));
          s.stroke(line({{12, 11}, {12, 17}}), 2);
        }}},
      {"checkmark.circle.fill",
       {"✔",
        [](SymbolPainter& s) {
          s.fill(circle({12, 12}, 10));
          s.cutStroke(checkMark({12, 12.5}, 1), 2.2);
        }}},
      {"circle",
       {"○",
        [](SymbolPainter& s) {
          s.stroke(circle({12, 12}, 9.5), 1.8);
        }}},
      {"book",
       {"📖",
        [](SymbolPainter& s) {
          // Both pages stay open along the spine, which is stroked once by its own line below.
          QPainterPath left;
          left.moveTo(12, 6.5);
          left.cubicTo(9.5, 4.5, 6, 4, 2.5, 4.5);
          left.lineTo(2.5, 18.5);
          left.cubicTo(6, 18, 9.5, 18.5, 12, 20.5);
          QPainterPath right;
          right.moveTo(12, 6.5);
          right.cubicTo(14.5, 4.5, 18, 4, 21.5, 4.5);
          right.lineTo(21.5, 18.5);
          right.cubicTo(18, 18, 14.5, 18.5, 12, 20.5);
          s.stroke(left, 1.8);
          s.stroke(right, 1.8);
          s.stroke(line({{12, 6.5}, {12, 20.5}}), 1.6);
        }}},
      {"lock.fill",
       {"🔒",
        [](SymbolPainter& s) {
          s.stroke(line({{8, 11}, {8, 8}}), 2.2);
          // The half circle runs from (16, 8) over the top to (8, 8), meeting both legs; the body
          // drawn last covers their lower ends.
          s.stroke(arc({12, 8}, 4, 0, 180), 2.2);
          s.stroke(line({{16, 8}, {16, 11}}), 2.2);
          s.fill(rounded(QRectF(5, 10.5, 14, 11), 2));
        }}},
      {"list.bullet.rectangle",
       {"☰",
        [](SymbolPainter& s) {
          s.stroke(rounded(QRectF(2.5, 4, 19, 16), 2.5), 1.8);
          for (double y : {8.5, 12.0, 15.5}) {
            s.fill(circle({6.5, y}, 1.2));
            s.stroke(line({{9.5, y}, {18, y}}), 1.6);
          }
        }}},
  };
  return *t;
}

// Draws the symbol afresh at every size and pixel density the icon is asked for, so it stays
// sharp; a disabled control shows it faded.
class SymbolIconEngine final : public QIconEngine {
 public:
  SymbolIconEngine(Drawing draw, QColor color) : draw_(std::move(draw)), color_(color) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The image holds size times ratio pixels but is drawn into the logical rect: a 16 × 16 rect
    // at ratio 2 gets 32 × 32 pixels, so nothing is enlarged.
    painter->drawImage(rect, image(rect.size(), ratio, mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pixmap = QPixmap::fromImage(image(size, scale, mode, state));
    // Makes the pixmap report its logical size; a 24-unit request at scale 2 holds 48 pixels and
    // would otherwise be laid out twice as large.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
  }

  QIconEngine* clone() const override { return new SymbolIconEngine(draw_, color_); }
  QString key() const override { return QStringLiteral("brevants-symbol"); }

 private:
  // The on/off state is ignored, and modes other than Disabled look alike.
  QImage image(const QSize& size, qreal ratio, QIcon::Mode mode, QIcon::State) const {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the gaps around and inside the symbol must be
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(image.width(), image.height());
    // Centres the square grid in an oblong image: 40 × 20 gives a side of 20 and a shift of 10 to
    // the right. It comes before the scaling because the shift is in pixels.
    painter.translate((image.width() - side) / 2, (image.height() - side) / 2);
    painter.scale(side / 24.0, side / 24.0);
    QColor color = color_;
    // Multiplies the colour's own alpha, so an already translucent colour fades further: 0.8
    // becomes 0.28.
    if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.35);
    SymbolPainter symbol(painter, color);
    draw_(symbol);
    return image;
  }

  Drawing draw_;
  QColor color_;
};

}  // namespace

QString symbolGlyph(const QString& name) {
  auto it = table().find(name);
  return it == table().end() ? QString() : QString::fromUtf8(it->second.glyph);
}

QIcon symbolImage(const QString& name, const QColor& color) {
  auto it = table().find(name);
  if (it == table().end()) return {};
  // The icon takes ownership of the engine, which holds its own copies of the drawing and colour.
  return QIcon(new SymbolIconEngine(it->second.draw, color));
}

// An unknown name gives a null pixmap, since the icon behind it is empty.
QPixmap symbolPixmap(const QString& name, const QColor& color, int size) {
  return symbolImage(name, color).pixmap(QSize(size, size));
}

}  // namespace brevants
