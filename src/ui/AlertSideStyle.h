#pragma once

#include <QColor>
#include <QString>

#include "alerts/Brevant.h"
#include "ui/Palette.h"

namespace brevants {

// How every view names and colours an alert's side: the card, its detail sheet, the history table
// and the active strip agree.
inline QString sideText(Brevant::Side side) {
  return side == Brevant::Side::short_ ? QStringLiteral("SHORT") : QStringLiteral("LONG");
}

inline QColor sideColor(Brevant::Side side) {
  return side == Brevant::Side::short_ ? Palette::red() : Palette::green();
}

}  // namespace brevants
