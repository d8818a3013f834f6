#pragma once

#include <QString>

namespace brevants {

// The card grid, a tile with an active alert, the card detail sheet and the pattern guide.
void renderCardScreens(const QString& folder);

}  // namespace brevants
