#pragma once

#include <QFont>
#include <QImage>

#include <functional>

class QPainter;
class QWidget;

namespace brevants {

// A widget's picture kept between paints: scrolling a sheet repaints a chart many times a second
// while what it shows changes far less often, and drawing a kept image is a copy.
class KeptImage {
 public:
  // The next paint draws the picture afresh, into the same memory where the size allows: a fresh
  // image of a large chart costs the kernel a page fault per page on its first fill.
  void invalidate() { stale_ = true; }
  // Paints `widget` with the kept picture, first drawing it with `draw` (on a transparent image of
  // the widget's size) when it was invalidated or the widget's size, pixel ratio, palette or font
  // changed (a dark desktop or a larger font redraws it).
  void paint(QWidget* widget, const std::function<void(QPainter&)>& draw);

 private:
  QImage image_;
  bool stale_ = true;
  qint64 paletteKey_ = 0;
  QFont font_;
};

}  // namespace brevants
