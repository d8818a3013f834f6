#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Preferences.h"
#include "platform/Published.h"

namespace brevants {

class UserDefaultsManager;

// The watchlist of a first run and of the start-up reset (25 symbols).
const std::vector<std::string>& defaultWatchlistSymbols();
// The built-in watchlist's version; an older stored list is replaced at start-up.
inline constexpr long long kWatchlistVersion = 3;
// How the session log names the built-in watchlist, with its version.
const std::string& defaultWatchlistDescription();

// The symbol rule: letters only (Unicode letters), at most 7 user-perceived characters, a first
// piece of at most 6 and an optional share class of at most 2 after one dot (AAPL, BRK.B).
// Stored symbols are kept as loaded even when they fail it, so anything that builds a file
// name, URL or message from a symbol must test it here first or encode the symbol.
bool isValidTicker(std::string_view text);

// The user's watchlist under "watchlist_symbols", saved through the preferences manager on every
// change. Main thread (reloadFromDefaults may be called from any thread).
class SymbolListStore {
 public:
  static constexpr const char* storageKey = "watchlist_symbols";

  // Created on first use; registers itself to reload after a cloud merge changed the watchlist.
  static SymbolListStore& shared();

  // nullptr collaborators stand for the process-wide preferences and manager, resolved at each use.
  explicit SymbolListStore(Preferences* prefs = nullptr, UserDefaultsManager* manager = nullptr);

  Published<std::vector<std::string>> symbols;

  void reloadFromDefaults();
  void loadFromDefaults();
  // Returns the message that rejects the text, or nothing when the symbol was added.
  std::optional<std::string> add(std::string_view text);
  void remove(std::string_view symbol);
  void removeAtOffsets(const std::set<std::size_t>& offsets);
  // Replaces the whole list as given (presets, the start-up reset).
  void setSymbols(std::vector<std::string> list);

 private:
  void save();
  Preferences& prefs() const;
  UserDefaultsManager& manager() const;

  Preferences* prefs_;
  UserDefaultsManager* manager_;
};

}  // namespace brevants
