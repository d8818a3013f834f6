#pragma once

#include <QProxyStyle>

namespace brevants {

// The application's style: Fusion with flat scroll bars — a rounded thumb on a plain track, no
// arrow buttons. Fusion paints its scroll bars with gradients over the whole track, which on a
// scrolled sheet cost more than the sheet's own content; a flat bar is a few solid fills.
class FlatScrollBarStyle : public QProxyStyle {
 public:
  explicit FlatScrollBarStyle(QStyle* base);

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget = nullptr) const override;
  SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   const QPoint& point, const QWidget* widget = nullptr) const override;
};

}  // namespace brevants
