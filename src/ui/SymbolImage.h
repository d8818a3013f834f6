#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace brevants {

// The design's symbol images ("key.fill", "gearshape", …) as desktop theme icons, falling back
// to a drawn Unicode glyph where the icon theme has no match (offscreen and minimal desktops).
QIcon symbolImage(const QString& name, const QColor& color = QColor(60, 60, 67), int size = 16);
// The Unicode glyph that stands in for a symbol image (empty when there is none).
QString symbolGlyph(const QString& name);

}  // namespace brevants
