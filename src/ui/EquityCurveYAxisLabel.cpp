/*
 * Draws an axis title turned a quarter to the left and sets it beside a chart in a row where only
 * the chart stretches.
 */
#include "ui/EquityCurveYAxisLabel.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/Palette.h"

namespace brevants {

VerticalLabel::VerticalLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFont(textFont(TextStyle::caption));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize VerticalLabel::sizeHint() const {
  const QFontMetrics m(font());
  return {m.height() + 4, m.horizontalAdvance(text_) + 8};
}

void VerticalLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  // With the origin at the bottom left and the turn, x runs up the widget, so a 20 by 100 widget
  // draws into a 100 by 20 rectangle.
  p.translate(0, height());
  p.rotate(-90);
  p.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter, text_);
}

QWidget* EquityCurveYAxisLabel::apply(QWidget* chart) const {
  if (!label || !showLabel) return chart;
  // Has no parent yet, so the caller must place it; it becomes the chart's parent.
  auto* container = new QWidget;
  container->setObjectName("EquityCurveYAxisLabel");
  auto* row = new QHBoxLayout(container);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(new VerticalLabel(*label, container));
  row->addWidget(chart, 1);
  return container;
}

}  // namespace brevants
