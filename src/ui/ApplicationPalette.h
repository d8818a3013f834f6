#pragma once

#include <QPalette>

namespace brevants {

// The application's own light palette. The views draw with fixed light colours (tile fills,
// badges, secondary texts), so the whole application keeps this palette whatever the desktop
// uses: on a dark desktop a sheet would otherwise turn dark under dark text.
QPalette applicationPalette();

// Installs the palette and a style that draws with it for every window and sheet, present and
// future. Run once, right after the application object is created.
void applyApplicationPalette();

}  // namespace brevants
