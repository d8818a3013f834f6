#pragma once

class QVBoxLayout;

namespace brevants {

class SettingsForm;

// The Entry filters card: RSI and Stochastic offsets, the volume filter and the entry hours.
void buildEntryFiltersSection(SettingsForm& form, QVBoxLayout* rows);

}  // namespace brevants
