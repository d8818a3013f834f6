/*
 * Reads typed values out of a store of JSON values and decides what counts as a change to it. The
 * readers fetch through the store's object() and convert what they get; a missing value or an
 * unsuitable kind becomes zero, false or nullopt instead of an exception. Writes go through
 * applyPreferenceChange, whose result tells a store whether there is anything to save.
 * preferences() picks the installed store, or a file-backed one made at first use.
 */
#include "platform/Preferences.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/AsciiCase.h"
#include "platform/JsonFilePreferences.h"

namespace brevants {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Truncates toward zero and saturates; 2^63 is the first double above the 64-bit range.
int64_t saturatingFromDouble(double value) {
  // NaN and both infinities give 0; only finite values saturate.
  if (!std::isfinite(value)) return 0;
  if (value >= 9223372036854775808.0) return kMax;
  // Strictly less, unlike the upper test: -2^63 is itself a valid int64_t, while +2^63 is not.
  if (value < -9223372036854775808.0) return kMin;
  return static_cast<int64_t>(std::trunc(value));
}

// A finite number of any JSON number kind. Non-finite numbers only reach the store from code
// (a JSON file cannot hold them) and read as absent, never as a wild value.
std::optional<double> finiteNumber(const PlistValue& value) {
  if (!value.is_number()) return std::nullopt;
  // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
  // Preferences::integer() reads them exactly.
  double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// Accepts one optional sign and then digits only: "+42" gives 42, while "4.5", " 7" and "-" give
// nullopt.
std::optional<int64_t> wholeDecimalText(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // Too many digits saturate by sign. "-9223372036854775808" also ends here, since its magnitude
  // is one above kMax, and kMin is its exact value.
  if (ec == std::errc::result_out_of_range || magnitude > static_cast<uint64_t>(kMax))
    return negative ? kMin : kMax;
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  auto v = static_cast<int64_t>(magnitude);
  return negative ? -v : v;
}

std::optional<double> decimalText(const std::string& text) {
  double d = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes a minus sign but no plus sign, so a leading plus is skipped by hand.
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, d);
  // The whole text must be a number: "1.5x" is refused, and so are "inf" and "nan", which
  // from_chars does parse.
  if (ec != std::errc() || ptr != end || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Stricter than Preferences::integer(): nothing is rounded or clamped, so 3.0 gives 3, but 3.5,
// true, "3" and numbers outside the 64-bit range give nullopt.
std::optional<int64_t> integerMember(const PlistValue& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(kMax)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
      return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::atomic<Preferences*>& installed() {
  static std::atomic<Preferences*> prefs{nullptr};
  return prefs;
}

}  // namespace

int64_t Preferences::integer(const std::string& key) const {
  auto value = object(key);
  if (!value) return 0;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  // is_number_integer() is true for unsigned numbers too, so they are handled first; otherwise one
  // above kMax would turn negative instead of stopping at kMax.
  if (value->is_number_unsigned())
    return static_cast<int64_t>(std::min<uint64_t>(value->get<uint64_t>(), kMax));
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) return saturatingFromDouble(value->get<double>());
  if (value->is_string()) return wholeDecimalText(value->get<std::string>()).value_or(0);
  return 0;
}

// Unlike doubleValue(), converts no text and tells a missing number from a stored 0.
std::optional<double> Preferences::number(const std::string& key) const {
  auto value = object(key);
  return value ? finiteNumber(*value) : std::nullopt;
}

double Preferences::doubleValue(const std::string& key) const {
  auto value = object(key);
  if (!value) return 0;
  // Booleans are not numbers here: a stored true gives 0, although integer() reads it as 1.
  if (auto d = finiteNumber(*value)) return *d;
  if (value->is_string()) return decimalText(value->get<std::string>()).value_or(0);
  return 0;
}

bool Preferences::boolean(const std::string& key) const {
  auto value = object(key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (auto d = finiteNumber(*value)) return *d != 0;
  if (value->is_string()) {
    auto text = asciiLowercased(value->get<std::string>());
    // Other text is false, even "2" or "on", whereas a stored number 2 is true.
    return text == "true" || text == "yes" || text == "1";
  }
  return false;
}

std::optional<std::string> Preferences::string(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::vector<std::string>> Preferences::stringList(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  // Members of another kind are skipped, so the result can be shorter than the stored array and
  // positions may shift. An empty result still differs from nullopt, which means there is no
  // array.
  for (const auto& member : *value)
    if (member.is_string()) out.push_back(member.get<std::string>());
  return out;
}

std::optional<std::vector<int64_t>> Preferences::integerList(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<int64_t> out;
  for (const auto& member : *value)
    if (auto i = integerMember(member)) out.push_back(*i);
  return out;
}

std::optional<std::map<std::string, PlistValue>> Preferences::dictionary(const std::string& key) const {
  auto value = object(key);
  if (!value || !value->is_object()) return std::nullopt;
  std::map<std::string, PlistValue> out;
  for (const auto& [k, v] : value->items()) out.emplace(k, v);
  return out;
}

std::optional<Date> Preferences::date(const std::string& key) const {
  // Only a stored number counts, taken as epoch time; text gives nullopt, and 0 is the epoch
  // itself.
  auto d = number(key);
  if (!d) return std::nullopt;
  return Date::fromEpoch(*d);
}

Preferences& preferences() {
  // Checked on each call, so an installed store takes over at once and installing nullptr brings
  // the file-backed one back. That one is never deleted, so its destructor does not write at exit;
  // its quit flush does.
  if (auto* prefs = installed().load()) return *prefs;
  // The application's file, found through $XDG_CONFIG_HOME at first use and kept for the run.
  static auto* fileBacked = new JsonFilePreferences(JsonFilePreferences::defaultPath(),
                                                    JsonFilePreferences::WriteTiming::endOfMainQueueTurn);
  return *fileBacked;
}

// Not owned: the caller keeps the store alive while it is installed.
void installPreferences(Preferences* prefs) {
  installed().store(prefs);
}

// Null when nothing is installed; unlike preferences(), this does not create the file-backed
// store.
Preferences* installedPreferences() {
  return installed().load();
}

bool samePlistValue(const PlistValue& a, const PlistValue& b) {
  // The JSON library's == holds 1 and 1.0 equal, which would lose a change of number kind. Signed
  // and unsigned differ too: a 5 parsed from a file is unsigned, so setting a signed 5 counts as a
  // change.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!samePlistValue(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Objects iterate in key order, so equal ones match pair by pair; the size check above keeps
    // ib within range.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !samePlistValue(*ia, *ib)) return false;
    return true;
  }
  return a == b;
}

namespace {

bool isNonFiniteNumber(const PlistValue& value) {
  return value.is_number_float() && !std::isfinite(value.get<double>());
}

// The typed readers already skip non-finite members; dropping them here keeps the file free of
// the nulls they would become, so what is read after a restart is what was read before.
void dropNonFiniteMembers(PlistValue& value) {
  if (value.is_array()) {
    auto& members = value.get_ref<PlistValue::array_t&>();
    // Later members move up: [1, NaN, 3] becomes [1, 3]. A value that is itself non-finite is left
    // to the caller.
    std::erase_if(members, isNonFiniteNumber);
    for (auto& member : members) dropNonFiniteMembers(member);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      if (isNonFiniteNumber(*it)) {
        // erase returns the next position, so only the other branch advances.
        it = value.erase(it);
      } else {
        dropNonFiniteMembers(*it);
        ++it;
      }
    }
  }
}

}  // namespace

bool applyPreferenceChange(std::map<std::string, PlistValue>& values, const std::string& key,
                           std::optional<PlistValue> value) {
  // A file cannot hold a non-finite number (it would come back as null, that is as nothing), so
  // one is taken for an absent value and memory never disagrees with the file.
  if (value) dropNonFiniteMembers(*value);
  if (value && !value->is_null() && !isNonFiniteNumber(*value)) {
    auto it = values.find(key);
    if (it != values.end() && samePlistValue(it->second, *value)) return false;
    values.insert_or_assign(key, std::move(*value));
    return true;
  }
  // No value, a null or a non-finite number removes the key. Removing one that was not there
  // returns false, so the store writes nothing.
  return values.erase(key) > 0;
}

}  // namespace brevants
