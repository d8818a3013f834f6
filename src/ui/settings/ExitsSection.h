#pragma once

class QVBoxLayout;

namespace brevants {

class SettingsForm;

// The Exits card: the exit mode, hold expiry, stop-loss and take-profit bases, the time exit and
// the minimum hold.
void buildExitsSection(SettingsForm& form, QVBoxLayout* rows);

}  // namespace brevants
