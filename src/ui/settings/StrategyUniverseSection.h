#pragma once

class QVBoxLayout;

namespace brevants {

class SettingsForm;

// The Strategy card (exit style, trade direction) and the Universe card (the candle scales that
// become bot cards).
void buildStrategySection(SettingsForm& form, QVBoxLayout* rows);
void buildUniverseSection(SettingsForm& form, QVBoxLayout* rows);

}  // namespace brevants
