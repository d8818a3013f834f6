#pragma once

#include <QColor>

namespace brevants {

// The named colours the charts paint with, beside the palette's green, red, blue, orange, purple.
struct ChartColors {
  static QColor black() { return QColor(0, 0, 0); }
  static QColor white() { return QColor(255, 255, 255); }
  static QColor gray() { return QColor(142, 142, 147); }
  static QColor yellow() { return QColor(255, 204, 0); }
  static QColor cyan() { return QColor(50, 173, 230); }
  static QColor teal() { return QColor(48, 176, 199); }
};

}  // namespace brevants
