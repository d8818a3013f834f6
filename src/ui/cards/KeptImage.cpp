/*
 * Draws a widget's picture into an image at the screen's pixel density when something it depends
 * on has changed, and copies that image onto the widget at each paint.
 */
#include "ui/cards/KeptImage.h"

#include <QPainter>
#include <QWidget>

namespace brevants {

void KeptImage::paint(QWidget* widget, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = widget->devicePixelRatioF();
  const QSize pixels = (QSizeF(widget->size()) * ratio).toSize();
  const qint64 paletteKey = widget->palette().cacheKey();
  const bool resized = image_.isNull() || image_.size() != pixels;
  if (stale_ || resized || image_.devicePixelRatio() != ratio || paletteKey != paletteKey_ ||
      widget->font() != font_) {
    stale_ = false;
    paletteKey_ = paletteKey;
    font_ = widget->font();
    if (resized) image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that draw works in widget coordinates at every density.
    image_.setDevicePixelRatio(ratio);
    // A reused buffer still holds the last picture and a new one is uninitialised.
    image_.fill(Qt::transparent);
    QPainter painter(&image_);
    draw(painter);
  }
  QPainter painter(widget);
  painter.drawImage(QPointF(0, 0), image_);
}

}  // namespace brevants
