#include "ui/WrappedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brevants {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void WrappedLabel::forgetIfChanged() const {
  if (measuredText_ == text() && measuredFont_ == font()) return;
  measuredText_ = text();
  measuredFont_ = font();
  lineWidth_ = -1;
  layouts_.fill({});
}

int WrappedLabel::chrome() const {
  const QMargins m = contentsMargins();
  return m.left() + m.right() + 2 * margin();
}

const QStaticText& WrappedLabel::laidOut(int textWidth) const {
  forgetIfChanged();
  for (const Layout& l : layouts_)
    if (l.width == textWidth) return l.text;
  // A line that fits lies the same at every width it fits in, so the width the hints were measured
  // at serves the label's own width too; a right-to-left line is set against the far end instead.
  if (lineWidth_ >= 0 && textWidth > lineWidth_ && !measuredText_.isRightToLeft())
    for (const Layout& l : layouts_)
      if (l.width > lineWidth_) return l.text;
  Layout& slot = layouts_[nextSlot_];
  nextSlot_ = (nextSlot_ + 1) % layouts_.size();
  slot.width = textWidth;
  slot.text = QStaticText(text());
  slot.text.setTextFormat(Qt::PlainText);
  slot.text.setTextWidth(textWidth);
  slot.text.setPerformanceHint(QStaticText::AggressiveCaching);
  slot.text.prepare(QTransform(), font());
  return slot.text;
}

int WrappedLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int textHeight = int(std::ceil(laidOut(std::max(1, width - chrome())).size().height()));
  return std::max(textHeight, QFontMetrics(font()).height()) + m.top() + m.bottom() + 2 * margin();
}

QSize WrappedLabel::sizeHint() const {
  forgetIfChanged();
  const QFontMetrics metrics(font());
  if (lineWidth_ < 0) lineWidth_ = metrics.horizontalAdvance(text());
  // One line where it is short; a paragraph about 80 characters wide otherwise.
  const int width = std::min(lineWidth_ + 1, metrics.averageCharWidth() * 80) + chrome();
  return {width, heightForWidth(width)};
}

QSize WrappedLabel::minimumSizeHint() const {
  // A wrapped text can take any width its neighbours leave it; it then grows in height.
  const QFontMetrics metrics(font());
  const QMargins m = contentsMargins();
  return {metrics.averageCharWidth() * 6 + chrome(),
          metrics.lineSpacing() + m.top() + m.bottom() + 2 * margin()};
}

void WrappedLabel::paintEvent(QPaintEvent*) {
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(foregroundRole()));
  p.drawStaticText(area.topLeft(), laidOut(std::max(1, area.width())));
}

HeightKeepingLabel::HeightKeepingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  heights_.fill({-1, 0});
}

HeightKeepingLabel::Shape HeightKeepingLabel::shape() const {
  return {text(), contentsMargins(), margin(), indent(), int(alignment()), textFormat() | wordWrap() << 8};
}

int HeightKeepingLabel::heightForWidth(int width) const {
  if (Shape now = shape(); !(now == measured_)) {
    measured_ = std::move(now);
    heights_.fill({-1, 0});
  }
  for (const auto& [w, h] : heights_)
    if (w == width) return h;
  const int height = QLabel::heightForWidth(width);
  heights_[nextSlot_] = {width, height};
  nextSlot_ = (nextSlot_ + 1) % heights_.size();
  return height;
}

void HeightKeepingLabel::changeEvent(QEvent* event) {
  // The font, the style and the frame change the measure without changing the text.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::ContentsRectChange)
    heights_.fill({-1, 0});
  QLabel::changeEvent(event);
}

QLabel* makeWrappingLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new HeightKeepingLabel(text, parent);
  label->setFont(font);
  return label;
}

}  // namespace brevants
