#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Date.h"

namespace brevants {

// A property-list value as the preferences store keeps it: boolean, integer, double, text, list,
// dictionary. JSON's types carry exactly these (integers and doubles stay distinct); a date is
// kept as seconds since 1970 (a double).
using PlistValue = nlohmann::json;
using PlistDictionary = std::map<std::string, std::optional<PlistValue>>;  // nullopt removes

// The user's preferences (the standard user defaults). Main thread only, unless an
// implementation says otherwise.
class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual std::optional<PlistValue> object(const std::string& key) const = 0;
  // An absent value removes the key. A change is persisted by the store's rule (the file store
  // writes the changes of one main-queue turn once, at its end); an unchanged value writes nothing.
  virtual void set(const std::string& key, std::optional<PlistValue> value) = 0;
  // Many keys in one persisted write.
  virtual void setMany(const PlistDictionary& values) = 0;
  void remove(const std::string& key) { set(key, std::nullopt); }
  // Every stored key and value.
  virtual std::map<std::string, PlistValue> dictionaryRepresentation() const = 0;

  // The typed readings, defined once for every store:
  // "stored integer": a number truncated toward zero and saturated to 64 bits (non-finite → 0),
  // a boolean as 0/1, a text holding a whole decimal number as that number; anything else 0.
  int64_t integer(const std::string& key) const;
  // "stored number": the value when it is a finite number (integer or double); else absent
  // (a non-finite number reads as absent).
  std::optional<double> number(const std::string& key) const;
  // A double reading with 0 for anything that is not a finite number or a numeric text.
  double doubleValue(const std::string& key) const;
  // true for true, a non-zero finite number, or the texts "true"/"YES"/"1" (any case);
  // false otherwise.
  bool boolean(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  // Lists keep only the members of the right type (a mixed list yields its typed members; an
  // integer list also takes whole finite doubles).
  std::optional<std::vector<std::string>> stringList(const std::string& key) const;
  std::optional<std::vector<int64_t>> integerList(const std::string& key) const;
  std::optional<std::map<std::string, PlistValue>> dictionary(const std::string& key) const;
  std::optional<Date> date(const std::string& key) const;
};

// Applies one change to a store's values: an absent or null value, or a non-finite number,
// removes the key; non-finite members of a list or dictionary are left out. Every
// implementation shares this rule, so a null never sits in a store. True when the stored values
// changed: the same value of the same kind (an integer 5 is not a double 5.0) changes nothing.
bool applyPreferenceChange(std::map<std::string, PlistValue>& values, const std::string& key,
                           std::optional<PlistValue> value);
// Equal values of equal kinds, all the way down.
bool samePlistValue(const PlistValue& a, const PlistValue& b);

// The process-wide preferences. By default the JSON file adapter (JsonFilePreferences.h) on
// $XDG_CONFIG_HOME/Brevants/preferences.json, opened at first use and kept for the run (the test
// main points XDG_CONFIG_HOME at a private home, so a test never reaches the user's file).
// Tests that read or write preferences install a private store for their duration:
// `brevants::testing::ScopedPreferences` (tests/support/InMemoryPreferences.h) installs a fresh
// in-memory one and restores the previous store when it goes.
Preferences& preferences();
void installPreferences(Preferences* prefs);  // not owned; nullptr restores the default
Preferences* installedPreferences();          // nullptr while the default is in use

}  // namespace brevants
