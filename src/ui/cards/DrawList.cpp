/*
 * Paints lists of drawing operations in order, later ones over earlier ones, and supplies the
 * builders and text measurements that layout code uses to make them. Painting a text takes its
 * layout from a cache keyed by text and font, and text widths have a cache of their own. Both
 * caches and the font measure keep unguarded state between calls, so calls must not overlap across
 * threads.
 */
#include "ui/cards/DrawList.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStaticText>

namespace brevants {

// The clamp keeps the product in the range setAlphaF accepts: alpha 0.5 at opacity 0.5 gives 0.25,
// and an opacity above 1 can at most make the colour opaque.
QColor withOpacity(const QColor& color, double opacity) {
  QColor c = color;
  c.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
  return c;
}

namespace {

QPen penFor(const DrawOp& op) {
  QPen pen(op.color, op.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  // A zero width would divide by zero below, so such a pen stays solid.
  if (!op.dash.empty() && op.width > 0) {
    // Qt measures dashes in pen widths.
    QList<qreal> pattern;
    // Lengths of 4 on and 2 off with a width of 2 become 2 and 1.
    for (double d : op.dash) pattern.append(d / op.width);
    pen.setDashPattern(pattern);
    pen.setDashOffset(0);
  }
  return pen;
}

// A text in a font, the key of what is kept per text: cards show the same labels again and
// again (a resize lays out and repaints every visible card).
struct TextInFont {
  QFont font;
  QString text;
  bool operator==(const TextInFont&) const = default;
};

// Must use the same two fields as the equality above, so that equal keys hash alike.
size_t qHash(const TextInFont& key, size_t seed = 0) {
  return qHashMulti(seed, key.font, key.text);
}

// Kept values per text and font, forgotten all at once when there are many (the labels of the
// cards on screen are far fewer).
template <typename Value, typename Make>
const Value& keptPerText(QHash<TextInFont, Value>& kept, const QString& text, const QFont& font, Make make) {
  // Clearing comes before the lookup, so the entry returned survives this call. The next call on
  // the same hash may clear or rehash it, so callers must not hold the reference across calls.
  if (kept.size() > 4000) kept.clear();
  auto it = kept.find(TextInFont{font, text});
  if (it == kept.end()) it = kept.insert(TextInFont{font, text}, make());
  return *it;
}

// Laying out a text costs more than drawing it.
const QStaticText& laidOutText(const QString& text, const QFont& font) {
  static auto* kept = new QHash<TextInFont, QStaticText>;
  return keptPerText(*kept, text, font, [&] {
    QStaticText laidOut(text);
    // Plain text keeps a label containing markup characters from being read as rich text.
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laying out here, with the font of the key, makes the size available to paintText before
    // anything is drawn.
    laidOut.prepare(QTransform(), font);
    return laidOut;
  });
}

}  // namespace

// Returns a copy, so unlike a laid out text the result stays valid after later calls.
double textAdvance(const QString& text, const QFont& font) {
  static auto* kept = new QHash<TextInFont, double>;
  return keptPerText(*kept, text, font, [&] { return QFontMetricsF(font).horizontalAdvance(text); });
}

namespace {

void paintText(QPainter& painter, const DrawOp& op) {
  painter.setPen(op.color);
  // The painter needs the font the text was laid out with, or drawStaticText would lay it out
  // again. Colour is not part of the cache key because it comes from the pen.
  painter.setFont(op.font);
  const QStaticText& text = laidOutText(op.text, op.font);
  const QSizeF size = text.size();
  // A text that does not fit its box is drawn the usual way, which clips it to the box.
  if (op.text.contains(QLatin1Char('\n')) || size.width() > op.rect.width() + 0.5 ||
      size.height() > op.rect.height() + 0.5) {
    painter.drawText(op.rect, op.alignment, op.text);
    return;
  }
  // Static text has no alignment box, so the top left corner is worked out here. A text 20 wide,
  // centred in a box from 10 to 50, starts at 30 - 10 = 20. Without a matching flag it goes left
  // and top.
  const auto align = Qt::Alignment(op.alignment);
  double x = op.rect.left();
  if (align & Qt::AlignRight)
    x = op.rect.right() - size.width();
  else if (align & Qt::AlignHCenter)
    x = op.rect.center().x() - size.width() / 2;
  double y = op.rect.top();
  if (align & Qt::AlignBottom)
    y = op.rect.bottom() - size.height();
  else if (align & Qt::AlignVCenter)
    y = op.rect.center().y() - size.height() / 2;
  painter.drawStaticText(QPointF(x, y), text);
}

}  // namespace

// Each operation sets the pen, brush and font it needs and nothing is restored, so a caller that
// draws afterwards must set its own.
void paintDrawList(QPainter& painter, std::span<const DrawOp> ops) {
  for (const DrawOp& op : ops) {
    painter.setRenderHint(QPainter::Antialiasing, op.antialias);
    switch (op.kind) {
      case DrawOp::Kind::fillRect:
        painter.fillRect(op.rect, op.color);
        break;
      case DrawOp::Kind::fillRoundedRect: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(op.color);
        painter.drawRoundedRect(op.rect, op.radius, op.radius);
        break;
      }
      case DrawOp::Kind::strokeRoundedRect: {
        painter.setPen(penFor(op));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path; moving the path in by half the width keeps the outline
        // inside the rectangle.
        const double inset = op.width / 2;
        painter.drawRoundedRect(op.rect.adjusted(inset, inset, -inset, -inset), op.radius, op.radius);
        break;
      }
      case DrawOp::Kind::line:
        painter.setPen(penFor(op));
        painter.drawLine(op.line);
        break;
      case DrawOp::Kind::polyline:
        painter.setPen(penFor(op));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(op.points);
        break;
      case DrawOp::Kind::fillPolygon:
        painter.setPen(Qt::NoPen);
        painter.setBrush(op.color);
        // Winding fill also fills areas where the outline overlaps itself in the same direction,
        // which the odd-even rule would leave as holes.
        painter.drawPolygon(op.points, Qt::WindingFill);
        break;
      case DrawOp::Kind::strokePolygon:
        painter.setPen(penFor(op));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(op.points);
        break;
      case DrawOp::Kind::text:
        paintText(painter, op);
        break;
    }
  }
}

double FontMeasure::operator()() {
  const QFont font = QGuiApplication::font();
  // The first call has no font to compare with and measures; later calls reuse the value until the
  // application font differs.
  if (!measuredFor_ || font != *measuredFor_) {
    value_ = measure_();
    if (measuredFor_)
      *measuredFor_ = font;
    else
      measuredFor_ = new QFont(font);
  }
  return value_;
}

DrawOp fillRectOp(const QRectF& rect, const QColor& color, bool antialias) {
  DrawOp op;
  op.kind = DrawOp::Kind::fillRect;
  op.rect = rect;
  op.color = color;
  op.antialias = antialias;
  return op;
}

DrawOp lineOp(const QLineF& line, const QColor& color, double width, std::vector<double> dash) {
  DrawOp op;
  op.kind = DrawOp::Kind::line;
  op.line = line;
  op.color = color;
  op.width = width;
  op.dash = std::move(dash);
  return op;
}

DrawOp textOp(const QString& text, const QFont& font, const QColor& color, const QRectF& box, int alignment) {
  DrawOp op;
  op.kind = DrawOp::Kind::text;
  op.text = text;
  op.font = font;
  op.color = color;
  op.rect = box;
  op.alignment = alignment;
  return op;
}

}  // namespace brevants
