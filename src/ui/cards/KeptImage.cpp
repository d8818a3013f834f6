#include "ui/cards/KeptImage.h"

#include <QPainter>
#include <QWidget>

namespace brevants {

void KeptImage::paint(QWidget* widget, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = widget->devicePixelRatioF();
  const QSize pixels = (QSizeF(widget->size()) * ratio).toSize();
  const qint64 paletteKey = widget->palette().cacheKey();
  if (image_.isNull() || image_.size() != pixels || image_.devicePixelRatio() != ratio ||
      paletteKey != paletteKey_ || widget->font() != font_) {
    paletteKey_ = paletteKey;
    font_ = widget->font();
    image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::transparent);
    QPainter painter(&image_);
    draw(painter);
  }
  QPainter painter(widget);
  painter.drawImage(QPointF(0, 0), image_);
}

}  // namespace brevants
