// A rounded box painted from its corner tile and plain fills must look as the whole box drawn as
// one antialiased path, wherever it lands and at any pixel ratio.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>

#include "ui/RoundedBox.h"

namespace brevants::testing {
namespace {

struct Look {
  const char* name;
  QColor fill;
  QColor stroke;
  qreal radius;
  qreal strokeWidth;
};

QImage canvas(QSize size, int dpr) {
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(QColor(236, 236, 236));
  return image;
}

int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

TEST(RoundedBoxTest, LooksAsTheWholeBoxDrawnAsOnePath) {
  const Look looks[] = {
      {"card", QColor(0, 0, 0, 10), QColor(0, 0, 0, 26), 8, 1},
      {"wide outline", QColor(0, 122, 255, 26), QColor(0, 122, 255, 115), 12, 1.5},
      {"no outline", QColor(0, 0, 0, 15), {}, 6, 0},
      {"outline only", Qt::transparent, QColor(10, 132, 255, 140), 6, 1},
      {"opaque", QColor(40, 40, 42), QColor(235, 235, 240), 6, 2},
  };
  // Tall enough for the fills to come in several bands, small enough to be drawn whole, and
  // placed off the origin.
  const QRect boxes[] = {QRect(0, 0, 300, 200), QRect(7, 5, 41, 27), QRect(3, 3, 18, 18),
                         QRect(11, 2, 640, 430)};
  for (int dpr : {1, 2})
    for (const Look& look : looks)
      for (const QRect& box : boxes) {
        SCOPED_TRACE(::testing::Message()
                     << look.name << " " << box.width() << "x" << box.height() << " @" << dpr);
        const QSize size = box.size() + QSize(20, 20);
        QImage tiled = canvas(size, dpr);
        {
          QPainter p(&tiled);
          paintRoundedBox(p, box, look.fill, look.stroke, look.radius, look.strokeWidth);
        }
        QImage whole = canvas(size, dpr);
        {
          QPainter p(&whole);
          p.setRenderHint(QPainter::Antialiasing);
          const qreal inset = look.strokeWidth / 2;
          QPainterPath path;
          path.addRoundedRect(QRectF(box).adjusted(inset, inset, -inset, -inset), look.radius, look.radius);
          p.fillPath(path, look.fill);
          if (look.strokeWidth > 0) p.strokePath(path, QPen(look.stroke, look.strokeWidth));
        }
        EXPECT_LE(largestDifference(tiled, whole), 1);
      }
}

}  // namespace
}  // namespace brevants::testing
