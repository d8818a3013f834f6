#pragma once

// A dark desktop's palette, as a dark GNOME or KDE theme hands it to Qt: what the application
// must stay readable on.
#include <QColor>
#include <QPalette>

namespace brevants::testing {

inline QPalette darkDesktopPalette() {
  QPalette p;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, QColor(36, 36, 38));
    p.setColor(group, QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(group, QPalette::Base, QColor(28, 28, 30));
    p.setColor(group, QPalette::Text, QColor(235, 235, 235));
    p.setColor(group, QPalette::Button, QColor(50, 50, 52));
    p.setColor(group, QPalette::ButtonText, QColor(235, 235, 235));
  }
  return p;
}

}  // namespace brevants::testing
