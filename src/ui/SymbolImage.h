#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace brevants {

// The design's symbol images ("key.fill", "gearshape", …), drawn in the given colour at any size
// whatever the desktop's icon theme; an empty icon for a name the table lacks.
QIcon symbolImage(const QString& name, const QColor& color = QColor(60, 60, 67));
// The same at `size` × `size` points, for a label.
QPixmap symbolPixmap(const QString& name, const QColor& color, int size);
// The Unicode glyph that stands in for a symbol image inside a text (empty when there is none).
QString symbolGlyph(const QString& name);

}  // namespace brevants
