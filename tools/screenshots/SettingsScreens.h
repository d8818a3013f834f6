#pragma once

#include <QString>

namespace brevants {

// The trading settings sheet (both tabs, every section open, locked, at its smallest size, on a
// dark palette) and the two-pass explainer in each highlight state.
void renderSettingsScreens(const QString& folder);

}  // namespace brevants
