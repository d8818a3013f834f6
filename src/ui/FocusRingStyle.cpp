#include "ui/FocusRingStyle.h"

#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QToolButton>

namespace brevants {

void paintFocusRing(QPainter* painter, const QRectF& rect, const QPalette& palette, double radius) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(palette.color(QPalette::WindowText), 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
  painter->restore();
}

namespace {

void drawRing(const QStyleOption& option, QPainter* painter) {
  paintFocusRing(painter, option.rect, option.palette);
}

// Rings a control drawn whole that the keyboard gave the focus, as Fusion shows its own focus
// frame. A style sheet that gives a button a border of its own draws its ring there and hands only
// the inside to this style.
void drawFocusRing(const QStyleOption& option, QPainter* painter, const QWidget* widget) {
  const auto focused = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
  if ((option.state & focused) == focused && (!widget || option.rect == widget->rect()))
    drawRing(option, painter);
}

}  // namespace

FocusRingStyle::FocusRingStyle(QStyle* base) : QProxyStyle(base) {}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  if (element == PE_FrameFocusRect) {
    // A button's ring goes round the whole button, never a second one round its label.
    if (!qobject_cast<const QPushButton*>(widget) && !qobject_cast<const QToolButton*>(widget))
      drawRing(*option, painter);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  if (element == PE_PanelLineEdit) drawFocusRing(*option, painter, widget);
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element == CE_PushButton) drawFocusRing(*option, painter, widget);
}

void FocusRingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if (control == CC_ToolButton || control == CC_Slider) drawFocusRing(*option, painter, widget);
}

}  // namespace brevants
