#pragma once

#include <QProxyStyle>

class QPainter;
class QPalette;
class QRectF;

namespace brevants {

// The ring a control that draws itself shows while it has the focus: 2 px in the window text
// colour, just inside `rect`.
void paintFocusRing(QPainter* painter, const QRectF& rect, const QPalette& palette, double radius = 4);

// Rings a push or tool button, a slider or a text field that has the keyboard focus, and the
// focus frame of a check box or a list's current row, with a 2 px line in the window text colour:
// the ring the styled buttons draw through their style sheets. Fusion's own focus frame is a faint
// tint that a keyboard user can barely find.
class FocusRingStyle : public QProxyStyle {
 public:
  explicit FocusRingStyle(QStyle* base);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
};

}  // namespace brevants
