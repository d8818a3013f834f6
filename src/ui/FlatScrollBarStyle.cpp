/*
 * Replaces the geometry, hit testing and painting of scroll bars and passes every other control to
 * the base style. One calculation of the thumb's start and length feeds subControlRect, and both
 * the hit test and the painting ask subControlRect for their rectangles. What the pointer hits
 * therefore follows the same layout as what is drawn.
 */
#include "ui/FlatScrollBarStyle.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace brevants {

namespace {

// Null means "not a scroll bar, or not its option type", which the callers take as the sign to use
// the base style.
const QStyleOptionSlider* scrollBarOption(QStyle::ComplexControl control, const QStyleOptionComplex* option) {
  return control == QStyle::CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
}

// The thumb's start and length along a track of `length` pixels.
std::pair<int, int> thumbSpan(const QStyleOptionSlider& bar, int length, int minimum) {
  // Widened before subtracting, since a range from a large negative minimum to a large maximum
  // does not fit an int.
  const qint64 range = qint64(bar.maximum) - bar.minimum;
  int size = length;
  if (range > 0) {
    const qint64 page = std::max(bar.pageStep, 1);
    // A 200 px track with range 900 and page 100 gives 200 * 100 / 1000 = 20 px, raised to the
    // minimum if that is larger. The minimum is itself capped at the track's length, because
    // std::clamp needs its lower bound no higher than its upper one.
    size = int(std::clamp<qint64>(qint64(length) * page / (range + page), std::min(minimum, length), length));
  }
  // The thumb's start can only travel over the track left free by its length; a thumb that fills
  // the track starts at 0.
  const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                    length - size, bar.upsideDown);
  return {start, size};
}

}  // namespace

FlatScrollBarStyle::FlatScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

QRect FlatScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                         SubControl sub, const QWidget* widget) const {
  const QStyleOptionSlider* bar = scrollBarOption(control, option);
  if (!bar) return QProxyStyle::subControlRect(control, option, sub, widget);
  const QRect r = bar->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int length = horizontal ? r.width() : r.height();
  const auto [start, size] = thumbSpan(*bar, length, pixelMetric(PM_ScrollBarSliderMin, option, widget));
  auto span = [&](int from, int extent) {
    return horizontal ? QRect(r.x() + from, r.y(), extent, r.height())
                      : QRect(r.x(), r.y() + from, r.width(), extent);
  };
  QRect result;
  switch (sub) {
    case SC_ScrollBarGroove:
      result = r;
      break;
    case SC_ScrollBarSlider:
      result = span(start, size);
      break;
    case SC_ScrollBarSubPage:
      result = span(0, start);
      break;
    case SC_ScrollBarAddPage:
      // Takes whatever the other two parts leave, so page, thumb and page cover the track without
      // gap or overlap.
      result = span(start + size, length - start - size);
      break;
    default:  // no arrow buttons, no first/last buttons
      return {};
  }
  // Mirrors the part within the bar for right-to-left layouts; a vertical bar's parts span its
  // full width and stay put.
  return visualRect(bar->direction, r, result);
}

QStyle::SubControl FlatScrollBarStyle::hitTestComplexControl(ComplexControl control,
                                                             const QStyleOptionComplex* option,
                                                             const QPoint& point,
                                                             const QWidget* widget) const {
  if (!scrollBarOption(control, option))
    return QProxyStyle::hitTestComplexControl(control, option, point, widget);
  for (const SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
    if (subControlRect(control, option, sub, widget).contains(point)) return sub;
  return SC_None;
}

void FlatScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const {
  const QStyleOptionSlider* bar = scrollBarOption(control, option);
  if (!bar) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  const QPalette& palette = bar->palette;
  painter->fillRect(bar->rect, palette.color(QPalette::Window));
  if (bar->maximum <= bar->minimum) return;  // nothing to scroll: the track alone
  const bool horizontal = bar->orientation == Qt::Horizontal;
  QRectF thumb = subControlRect(control, option, SC_ScrollBarSlider, widget);
  // A thin thumb centred in the track, drawn darker while it is held or under the pointer.
  thumb = horizontal ? thumb.adjusted(2, 3, -2, -3) : thumb.adjusted(3, 2, -3, -2);
  const bool active = (bar->state & State_Sunken) || (bar->activeSubControls & SC_ScrollBarSlider);
  QColor color = palette.color(QPalette::WindowText);
  // Disabled is tested first, so a disabled bar stays faint even while its thumb counts as active.
  color.setAlphaF(!(bar->state & State_Enabled) ? 0.15f : active ? 0.55f : 0.35f);
  const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(color);
  painter->drawRoundedRect(thumb, radius, radius);
  painter->restore();
}

}  // namespace brevants
