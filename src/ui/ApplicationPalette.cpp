/*
 * Builds a fixed light palette and installs it application-wide along with a style that respects
 * it. The palette is filled for each colour group, so inactive windows look like active ones and
 * disabled controls differ only in muted text and a grey highlight. Installation sets the style
 * first, then the application palette, then the tooltip palette.
 */
#include "ui/ApplicationPalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

#include "ui/FlatScrollBarStyle.h"
#include "ui/FocusRingStyle.h"
#include "ui/Palette.h"

namespace brevants {

QPalette applicationPalette() {
  const QColor window = Palette::windowBackground();
  const QColor text(28, 28, 30);
  const QColor muted(142, 142, 147);
  QPalette p;
  // A role set for one group leaves the others alone, hence the loop over all three.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, disabled ? muted : text);
    p.setColor(group, QPalette::Base, Qt::white);
    p.setColor(group, QPalette::AlternateBase, QColor(245, 245, 247));
    p.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 255));
    p.setColor(group, QPalette::ToolTipText, text);
    // Alpha 110 of 255 lets about 43% of the colour through, so placeholders look fainter than
    // typed text.
    p.setColor(group, QPalette::PlaceholderText, QColor(60, 60, 67, 110));
    p.setColor(group, QPalette::Text, disabled ? muted : text);
    p.setColor(group, QPalette::Button, QColor(250, 250, 250));
    p.setColor(group, QPalette::ButtonText, disabled ? muted : text);
    p.setColor(group, QPalette::BrightText, Qt::white);
    p.setColor(group, QPalette::Light, Qt::white);
    p.setColor(group, QPalette::Midlight, QColor(242, 242, 242));
    p.setColor(group, QPalette::Mid, QColor(200, 200, 200));
    p.setColor(group, QPalette::Dark, QColor(160, 160, 160));
    p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
    p.setColor(group, QPalette::Highlight, disabled ? QColor(200, 200, 200) : Palette::blue());
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::Link, Palette::blue());
    p.setColor(group, QPalette::LinkVisited, Palette::purple());
  }
  return p;
}

void applyApplicationPalette() {
  // A desktop style may paint its own dark surfaces whatever the palette says; Fusion paints
  // with the palette alone.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(new FocusRingStyle(new FlatScrollBarStyle(fusion)));
  // Comes after setStyle(), because switching styles can reset the palette. It also runs when
  // Fusion could not be created and the current style stays.
  QApplication::setPalette(applicationPalette());
  // Tooltips keep a palette of their own, which the application palette does not replace.
  QToolTip::setPalette(applicationPalette());
}

}  // namespace brevants
