/*
 * Hands the preferences manager a callback that reloads the shared trading settings.
 */
#include "settings/SettingsHooks.h"

#include "settings/TradingSettingsStore.h"
#include "storage/UserDefaultsManager.h"

namespace brevants {

void installSettingsHooks() {
  // The lambda puts off calling shared(), because this function itself runs inside shared()'s
  // static initialisation.
  UserDefaultsManager::shared().setTradingSettingsReloadHandler(
      [] { TradingSettingsStore::shared().reloadFromDefaults(); });
}

}  // namespace brevants
