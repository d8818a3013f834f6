#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <span>
#include <vector>

class QPainter;

namespace brevants {

// One shape of a drawing, positioned and coloured. The charts compute these from their inputs
// without a screen, so the numbers can be checked directly; painting them is a thin loop.
struct DrawOp {
  enum class Kind {
    fillRect,
    fillRoundedRect,
    strokeRoundedRect,
    line,
    polyline,
    fillPolygon,
    strokePolygon,
    text
  };
  Kind kind = Kind::fillRect;
  QRectF rect;               // rects; for text, the box the text is aligned in
  QLineF line;               // line
  QPolygonF points;          // polyline and polygons
  QColor color;              // with the opacity as alpha
  double width = 1;          // stroke width
  double radius = 0;         // rounded rects
  std::vector<double> dash;  // on/off lengths in points; empty = solid
  QString text;
  QFont font;
  int alignment = 0;  // Qt::Alignment flags for text
  bool antialias = true;
};

using DrawList = std::vector<DrawOp>;

// A colour at an opacity (multiplies the colour's own alpha).
QColor withOpacity(const QColor& color, double opacity);

void paintDrawList(QPainter& painter, std::span<const DrawOp> ops);

// Builders, so geometry code reads as the shapes it makes.
DrawOp fillRectOp(const QRectF& rect, const QColor& color, bool antialias = true);
DrawOp lineOp(const QLineF& line, const QColor& color, double width, std::vector<double> dash = {});
DrawOp textOp(const QString& text, const QFont& font, const QColor& color, const QRectF& box, int alignment);

// QFontMetricsF(font).horizontalAdvance(text), measured once per text and font.
double textAdvance(const QString& text, const QFont& font);

// A length measured from fonts, measured again only when the application font has changed:
// layouts ask for a few such lengths for every tile, and measuring a font costs more than the
// rest of a tile's layout.
class FontMeasure {
 public:
  explicit FontMeasure(double (*measure)()) : measure_(measure) {}
  double operator()();

 private:
  double (*measure_)();
  QFont* measuredFor_ = nullptr;  // never freed: kept in statics, it may outlive the application's fonts
  double value_ = 0;
};

}  // namespace brevants
