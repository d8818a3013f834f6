#pragma once

#include <QColor>
#include <QPixmap>

namespace brevants {

// The few symbol images of the cards, drawn so they look the same on every desktop theme:
// "clock.fill", "arrow.up.right.circle.fill" / "arrow.down.right.circle.fill", "chevron.right".
QPixmap clockFillSymbol(const QColor& color, int size);
QPixmap arrowCircleFillSymbol(bool up, const QColor& color, int size);
QPixmap chevronRightSymbol(const QColor& color, int size);

}  // namespace brevants
