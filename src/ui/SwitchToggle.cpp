#include "ui/SwitchToggle.h"

#include <QPainter>

#include "ui/FocusRingStyle.h"
#include "ui/Palette.h"

namespace brevants {

namespace {
constexpr int kWidth = 34;
constexpr int kHeight = 20;
// Room around the track for the focus ring, with a gap between them: a ring on the track's own
// edge vanishes into the tint of a switch that is on.
constexpr int kRingRoom = 3;
}  // namespace

SwitchToggle::SwitchToggle(QWidget* parent) : QCheckBox(parent) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const {
  return {kWidth + 2 * kRingRoom, kHeight + 2 * kRingRoom};
}

bool SwitchToggle::hitButton(const QPoint& pos) const {
  return rect().contains(pos);
}

void SwitchToggle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(kRingRoom, kRingRoom, kWidth, kHeight).adjusted(1, 1, -1, -1);
  const bool on = isChecked();
  const double opacity = isEnabled() ? 1.0 : 0.45;
  QColor fill = on ? Palette::blue() : QColor(120, 120, 128);
  fill.setAlphaF(float((on ? 1.0 : 0.32) * opacity));
  QColor outline = on ? Palette::blue().darker(115) : QColor(60, 60, 67);
  outline.setAlphaF(float((on ? 0.9 : 0.55) * opacity));
  p.setPen(QPen(outline, 1));
  p.setBrush(fill);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double d = track.height() - 4;
  const QRectF knob(on ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d);
  QColor knobColor(Qt::white);
  knobColor.setAlphaF(float(opacity));
  p.setPen(QPen(QColor(0, 0, 0, int(60 * opacity)), 0.8));
  p.setBrush(knobColor);
  p.drawEllipse(knob);
  if (hasFocus()) paintFocusRing(&p, QRectF(rect()), palette(), (height() - 2) / 2.0);
}

}  // namespace brevants
