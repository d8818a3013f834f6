/*
 * Styles a fixed-size text label as a rounded tag, using one orange for both text and faint
 * background.
 */
#include "ui/BetaBadge.h"

#include "ui/Palette.h"

namespace brevants {

BetaBadge::BetaBadge(QWidget* parent) : QLabel("Beta", parent) {
  setObjectName("BetaBadge");
  setTextFormat(Qt::PlainText);
  setFont(textFont(TextStyle::caption2, QFont::Bold));
  setAccessibleName("Beta");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The selector matches the object name set above.
  setStyleSheet(QString("#BetaBadge { color: %1; background: %2; border-radius: 3px; padding: 2px 5px; }")
                    .arg(cssColor(Palette::warningOrange()), cssColor(Palette::warningOrange(), 0.14)));
}

}  // namespace brevants
