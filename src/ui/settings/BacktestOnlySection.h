#pragma once

class QVBoxLayout;

namespace brevants {

class SettingsForm;

// The Backtest only card: history depth and compounding during replay.
void buildBacktestOnlySection(SettingsForm& form, QVBoxLayout* rows);

}  // namespace brevants
