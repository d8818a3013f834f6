#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace brevants {

// Paints a rounded box over `rect`: `fill` inside, and an outline `strokeWidth` wide (none at 0)
// drawn inside the edge. The corners come from a small antialiased tile kept per look, drawn at its
// own size, and everything else is a few plain colour fills, so a box as tall as a page costs
// about what filling its area once costs; a stretched or antialiased drawing of the whole box is
// blended pixel by pixel through a scaled fetch.
void paintRoundedBox(QPainter& painter, const QRect& rect, const QColor& fill, const QColor& stroke,
                     qreal radius, qreal strokeWidth);

}  // namespace brevants
