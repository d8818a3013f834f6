#pragma once

class QVBoxLayout;

namespace brevants {

class SettingsForm;

// The Capital card: trade size, open positions, the options bankroll, the capital limit and the
// broker-cash limit.
void buildCapitalSection(SettingsForm& form, QVBoxLayout* rows);

}  // namespace brevants
