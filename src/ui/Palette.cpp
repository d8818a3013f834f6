/*
 * Supplies the views' fixed colours and their fonts. textFont holds the table of sizes, and the
 * style overload of monospacedFont reads its size from there, so a change to the table moves both
 * faces together. cssColor turns a colour into text for style sheets.
 */
#include "ui/Palette.h"

#include <QApplication>
#include <QPalette>

namespace brevants {

QColor Palette::green() {
  return QColor(52, 199, 89);
}
QColor Palette::red() {
  return QColor(255, 59, 48);
}
QColor Palette::purple() {
  return QColor(175, 82, 222);
}
QColor Palette::blue() {
  return QColor(0, 122, 255);
}
QColor Palette::orange() {
  return QColor(255, 149, 0);
}
QColor Palette::warningOrange() {
  return QColor(255, 149, 0);
}
QColor Palette::secondary() {
  // Alpha 153 is 0.6, so the background shows through and tints the text.
  return QColor(60, 60, 67, 153);
}
QColor Palette::windowBackground() {
  return QColor(236, 236, 236);
}
QColor Palette::primaryText() {
  return QColor(0, 0, 0, 217);
}

QFont monospaced(QFont font) {
  font.setFamily("monospace");
  // The hint steers Qt to another fixed-pitch face when the family is not found.
  font.setStyleHint(QFont::Monospace);
  return font;
}

QFont monospacedFont(double pointSize, QFont::Weight weight) {
  // A font of its own rather than the application's: only its face, size and weight are set.
  QFont font = monospaced(QFont(QString()));
  font.setPointSizeF(pointSize);
  font.setWeight(weight);
  return font;
}

QFont monospacedFont(TextStyle style, QFont::Weight weight) {
  // Just the size is taken from textFont, so a headline here stays at the weight asked for and is
  // not raised to bold.
  return monospacedFont(textFont(style).pointSizeF(), weight);
}

QFont textFont(TextStyle style, QFont::Weight weight) {
  QFont f = QApplication::font();
  double size = 13;
  switch (style) {
    case TextStyle::largeTitle:
      size = 26;
      break;
    case TextStyle::title:
      size = 22;
      break;
    case TextStyle::title2:
      size = 17;
      break;
    case TextStyle::title3:
      size = 15;
      break;
    case TextStyle::headline:
      size = 13;
      // A headline is at least bold: Normal and DemiBold are raised, Black is kept.
      weight = std::max(weight, QFont::Bold);
      break;
    case TextStyle::body:
      size = 13;
      break;
    case TextStyle::callout:
      size = 12;
      break;
    case TextStyle::subheadline:
      size = 11;
      break;
    case TextStyle::footnote:
      size = 10;
      break;
    case TextStyle::caption:
      size = 10;
      break;
    case TextStyle::caption2:
      size = 10;
      break;
  }
  f.setPointSizeF(size);
  f.setWeight(weight);
  return f;
}

QString cssColor(const QColor& color, double opacity) {
  // The colour's own alpha counts too: alpha 0.6 at opacity 0.5 gives about 0.3.
  return QString("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF() * opacity);
}

}  // namespace brevants
