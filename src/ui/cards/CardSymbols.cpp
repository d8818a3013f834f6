/*
 * Draws the card symbols in proportion to the requested size, on a transparent pixmap scaled for
 * the display, with clock hands and arrow in white whatever colour the disc has.
 */
#include "ui/cards/CardSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace brevants {

namespace {

// At size 14 and ratio 2 this makes 28 by 28 device pixels, while the painters still work in
// coordinates from 0 to 14. Without an application object the ratio is 1.
QPixmap canvas(int size) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(static_cast<int>(size * ratio), static_cast<int>(size * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

QPixmap clockFillSymbol(const QColor& color, int size) {
  QPixmap pixmap = canvas(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const QRectF face(0.5, 0.5, size - 1, size - 1);
  p.drawEllipse(face);
  // The hands are a ninth of the size wide; below size 10.8 the minimum of 1.2 keeps them visible.
  QPen hand(Qt::white, std::max(1.2, size / 9.0), Qt::SolidLine, Qt::RoundCap);
  p.setPen(hand);
  const QPointF c = face.center();
  p.drawLine(c, QPointF(c.x(), face.top() + size * 0.22));
  p.drawLine(c, QPointF(c.x() + size * 0.22, c.y() + size * 0.1));
  return pixmap;
}

QPixmap arrowCircleFillSymbol(bool up, const QColor& color, int size) {
  QPixmap pixmap = canvas(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
  QPen arrow(Qt::white, std::max(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(arrow);
  const double a = size * 0.3;
  const double b = size * 0.7;
  // y grows downward, so an up arrow starts at the larger y: at size 20 it runs from (6, 14) to
  // (14, 6), and its head strokes end at (9.6, 6) and (14, 10.4).
  const QPointF from(a, up ? b : a);
  const QPointF to(b, up ? a : b);
  p.drawLine(from, to);
  const double head = size * 0.22;
  p.drawLine(to, QPointF(to.x() - head, to.y()));
  p.drawLine(to, QPointF(to.x(), up ? to.y() + head : to.y() - head));
  return pixmap;
}

QPixmap chevronRightSymbol(const QColor& color, int size) {
  QPixmap pixmap = canvas(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, std::max(1.5, size / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(size * 0.35, size * 0.2), QPointF(size * 0.65, size * 0.5),
                            QPointF(size * 0.35, size * 0.8)}));
  return pixmap;
}

}  // namespace brevants
