#pragma once

#include <QColor>
#include <QFont>

namespace brevants {

// The colours of the views: the desktop's system colours as the design names them.
struct Palette {
  static QColor green();
  static QColor red();
  static QColor purple();
  static QColor blue();
  static QColor orange();
  static QColor warningOrange();
  // Muted texts ("the secondary colour").
  static QColor secondary();
  static QColor windowBackground();
  static QColor primaryText();
};

// The text styles the views are laid out with, as point sizes of the desktop's UI font.
enum class TextStyle {
  largeTitle,
  title,
  title2,
  title3,
  headline,
  body,
  callout,
  subheadline,
  footnote,
  caption,
  caption2
};
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// The fixed-pitch face prices, counts and timeframes are set in, at a size and weight.
QFont monospacedFont(double pointSize, QFont::Weight weight = QFont::Normal);
// The same at a text style's size.
QFont monospacedFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// `font` in the fixed-pitch face, everything else kept (a text style's font set in figures).
QFont monospaced(QFont font);

// Colour as a style-sheet value, with opacity.
QString cssColor(const QColor& color, double opacity = 1.0);

}  // namespace brevants
