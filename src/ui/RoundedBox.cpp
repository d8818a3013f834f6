#include "ui/RoundedBox.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace brevants {

namespace {

// The whole box as one antialiased path: how the tile is made, and how a box too small to split
// into corners and edges is drawn.
void drawBox(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& stroke, qreal radius,
             qreal strokeWidth) {
  p.setRenderHint(QPainter::Antialiasing);
  const qreal inset = strokeWidth / 2;
  QPainterPath path;
  path.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
  p.fillPath(path, fill);
  if (strokeWidth > 0) p.strokePath(path, QPen(stroke, strokeWidth));
}

// A box of side 2 × margin + 1 device pixels: its corners are drawn as they are, and its middle row
// and column give the colour of every line of the straight edges.
struct Tile {
  QImage image;
  int margin = 0;
  // Edge colours from the outside in; lines past `depth` have the middle's colour.
  std::vector<QColor> top, bottom, left, right;
  QColor middle;
};

QColor colourOf(QRgb premultiplied) {
  return QColor::fromRgba(qUnpremultiply(premultiplied));
}

// The lines of an edge that differ from the middle, outermost first.
std::vector<QColor> edgeLines(const QImage& image, QPoint from, QPoint step, int margin, QRgb middle) {
  std::vector<QColor> lines;
  int depth = 0;
  for (int i = 0; i < margin; ++i)
    if (image.pixel(from + i * step) != middle) depth = i + 1;
  for (int i = 0; i < depth; ++i) lines.push_back(colourOf(image.pixel(from + i * step)));
  return lines;
}

const Tile& tileFor(const QColor& fill, const QColor& stroke, qreal radius, qreal strokeWidth, int dpr) {
  using Key = std::tuple<quint64, quint64, qreal, qreal, int>;
  // Painting happens on the UI thread only; the looks are the few colours of the light and dark
  // palettes, so the map stays small, and it is emptied should a theme change pile them up.
  static std::map<Key, Tile> tiles;
  const Key key{quint64(fill.rgba64()), quint64(strokeWidth > 0 ? stroke.rgba64() : QRgba64()), radius,
                strokeWidth, dpr};
  if (auto it = tiles.find(key); it != tiles.end()) return it->second;
  if (tiles.size() > 64) tiles.clear();
  Tile tile;
  const int logicalMargin = int(std::ceil(radius + strokeWidth / 2)) + 1;
  const int side = 2 * logicalMargin + 1;
  tile.margin = logicalMargin * dpr;
  tile.image = QImage(side * dpr, side * dpr, QImage::Format_ARGB32_Premultiplied);
  tile.image.fill(Qt::transparent);
  {
    QPainter p(&tile.image);
    p.scale(dpr, dpr);
    drawBox(p, QRectF(0, 0, side, side), fill, stroke, radius, strokeWidth);
  }
  const int m = tile.margin;
  const int last = tile.image.width() - 1;
  const QRgb middle = tile.image.pixel(m, m);
  tile.middle = colourOf(middle);
  tile.top = edgeLines(tile.image, {m, 0}, {0, 1}, m, middle);
  tile.bottom = edgeLines(tile.image, {m, last}, {0, -1}, m, middle);
  tile.left = edgeLines(tile.image, {0, m}, {1, 0}, m, middle);
  tile.right = edgeLines(tile.image, {last, m}, {-1, 0}, m, middle);
  return tiles.emplace(key, std::move(tile)).first->second;
}

// Translucent fills go in bands of a few dozen lines: Qt hands the blend of a taller area to its
// worker threads, and waking them costs more than blending a card's area on the spot.
void fill(QPainter& p, const QRect& r, const QColor& colour) {
  if (colour.alpha() == 0 || r.isEmpty()) return;
  constexpr int kBand = 64;
  if (colour.alpha() == 255) return p.fillRect(r, colour);
  for (int y = r.top(); y <= r.bottom(); y += kBand)
    p.fillRect(QRect(r.left(), y, r.width(), std::min(kBand, r.bottom() + 1 - y)), colour);
}

}  // namespace

void paintRoundedBox(QPainter& painter, const QRect& rect, const QColor& fillColour, const QColor& stroke,
                     qreal radius, qreal strokeWidth) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
  const int dpr = int(ratio);
  const QTransform& world = painter.worldTransform();
  const bool onPixels = dpr == ratio && dpr >= 1 && world.type() <= QTransform::TxTranslate &&
                        world.dx() == std::floor(world.dx()) && world.dy() == std::floor(world.dy());
  const Tile* tile = onPixels ? &tileFor(fillColour, stroke, radius, strokeWidth, dpr) : nullptr;
  const QRect box(rect.topLeft() * dpr, rect.size() * dpr);
  if (!tile || box.width() < 2 * tile->margin + 1 || box.height() < 2 * tile->margin + 1) {
    painter.save();
    drawBox(painter, rect, fillColour, stroke, radius, strokeWidth);
    painter.restore();
    return;
  }
  painter.save();
  // Device pixels from here on, so the tile's corners land on the pixels they were drawn for.
  painter.scale(1.0 / dpr, 1.0 / dpr);
  const int m = tile->margin;
  const int l = box.left(), t = box.top(), r = box.right() + 1, b = box.bottom() + 1;
  const int side = tile->image.width();
  painter.drawImage(QPoint(l, t), tile->image, QRect(0, 0, m, m));
  painter.drawImage(QPoint(r - m, t), tile->image, QRect(side - m, 0, m, m));
  painter.drawImage(QPoint(l, b - m), tile->image, QRect(0, side - m, m, m));
  painter.drawImage(QPoint(r - m, b - m), tile->image, QRect(side - m, side - m, m, m));
  const int top = int(tile->top.size()), bottom = int(tile->bottom.size());
  const int left = int(tile->left.size()), right = int(tile->right.size());
  for (int i = 0; i < top; ++i)
    fill(painter, QRect(QPoint(l + m, t + i), QPoint(r - m - 1, t + i)), tile->top[i]);
  for (int i = 0; i < bottom; ++i)
    fill(painter, QRect(QPoint(l + m, b - 1 - i), QPoint(r - m - 1, b - 1 - i)), tile->bottom[i]);
  for (int i = 0; i < left; ++i)
    fill(painter, QRect(QPoint(l + i, t + m), QPoint(l + i, b - m - 1)), tile->left[i]);
  for (int i = 0; i < right; ++i)
    fill(painter, QRect(QPoint(r - 1 - i, t + m), QPoint(r - 1 - i, b - m - 1)), tile->right[i]);
  // The middle, as three bands that leave the corners and edge lines alone.
  fill(painter, QRect(QPoint(l + m, t + top), QPoint(r - m - 1, t + m - 1)), tile->middle);
  fill(painter, QRect(QPoint(l + left, t + m), QPoint(r - right - 1, b - m - 1)), tile->middle);
  fill(painter, QRect(QPoint(l + m, b - m), QPoint(r - m - 1, b - bottom - 1)), tile->middle);
  painter.restore();
}

}  // namespace brevants
