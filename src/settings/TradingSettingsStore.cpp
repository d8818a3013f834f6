/*
 * Keeps the trading settings in memory and in step with the stored preferences. At construction
 * the store either loads what is saved or, on a first run, applies the edition's defaults and
 * saves them; a revision check may then replace everything with those defaults. Values come in by
 * three routes with separate repair rules: single assignments use the correction functions,
 * loading uses the load rules, and whole snapshots pass through bulkValues. Loads and snapshots
 * run with isBulkApplying set. Reads come from prefs(), while writes go through manager().
 */
#include "settings/TradingSettingsStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/SettingsHooks.h"
#include "settings/TradingSettingsSnapshot.h"
#include "signals/Pattern.h"
#include "storage/ProductIdentity.h"
#include "storage/UserDefaultsManager.h"

namespace brevants {

namespace {

// A not-a-number value comes out as the low bound here, because its comparisons are false. Callers
// that want the setting's default instead use clampFinite.
template <typename T>
T clampTo(T value, T low, T high) {
  return std::min(high, std::max(low, value));
}

// Not-a-number takes the setting's default, so a correction always ends on a number.
double clampFinite(double value, double low, double high, double fallback) {
  // Infinities are not caught by this test and simply clamp: a stop-loss of plus infinity becomes
  // 100.
  return std::isnan(value) ? fallback : clampTo(value, low, high);
}

// A double rounded half away from zero and brought into the 64-bit range without overflow.
int64_t saturatingRound(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The constant is 2^63, one more than the largest 64-bit integer. A double can hold it exactly
  // but not that largest integer, hence >=. Casting a value beyond the range would be undefined
  // behaviour.
  if (rounded >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (rounded <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

// The shared prefix marks a key as a trading setting; changing it would orphan the values already
// saved.
std::string settingKey(const char* name) {
  return std::string("trading_") + name;
}

// The encoders turn a setting's value into the form it is stored in. They are passed to the
// settings as functions, which is why even the plain types have one.
PlistValue encodeBool(const bool& v) {
  return v;
}
PlistValue encodeInt(const int64_t& v) {
  return v;
}
PlistValue encodeDouble(const double& v) {
  return v;
}
// Enums are stored as their raw text, which loadEnum looks up again. Changing a raw text therefore
// makes saved values fall back to the default.
template <typename E>
PlistValue encodeRaw(const E& v) {
  return std::string(rawValue(v));
}

// Corrections applied to a single assignment outside a bulk.
int64_t correctTimeExitCandles(int64_t v) {
  return clampTo<int64_t>(v, 5, 200);
}
// Picks from a list rather than a range: 9 becomes 0, not 6 or 12. Zero means no expiry and keeps
// isOptionsModeEnabled false.
int64_t correctHoldExpiryMonths(int64_t v) {
  return v == 3 || v == 6 || v == 12 ? v : 0;
}
// The last argument is the default used for not-a-number. It repeats the default in the
// constructor and the snapshot, so keep the three equal; the same goes for the other double
// corrections.
double correctLongStopLoss(double v) {
  return clampFinite(v, 1.0, 100.0, 13.0);
}
double correctLongTakeProfit(double v) {
  return clampFinite(v, 1.0, 100.0, 13.0);
}
double correctShortStopLoss(double v) {
  return clampFinite(v, 1.0, 100.0, 8.0);
}
double correctShortTakeProfit(double v) {
  return clampFinite(v, 1.0, 100.0, 16.0);
}
int64_t correctMaxOpenPositions(int64_t v) {
  return clampTo<int64_t>(v, 1, 15);
}
// A direct assignment of 50 becomes the minimum 100, whereas loading a stored 50 gives the default
// 1600.
int64_t correctTradeNotional(int64_t v) {
  return clampTo<int64_t>(v, 100, 25'000);
}
int64_t correctScaleInStep(int64_t v) {
  return clampTo<int64_t>(v, 0, 100);
}
int64_t correctCapitalLimit(int64_t v) {
  return clampTo<int64_t>(v, 1'000, 5'000'000);
}
int64_t correctPerCardBankroll(int64_t v) {
  return clampTo<int64_t>(v, 100, 250'000);
}
// An assigned length is brought to the nearest bound, so 6 becomes 12; loading replaces it with
// 120 instead.
int64_t correctBacktestMonths(int64_t v) {
  return clampTo<int64_t>(v, 12, 120);
}
double correctOffset(double v) {
  return clampFinite(v, -30.0, 30.0, 0.0);
}
double correctVolumeMultiplier(double v) {
  return clampFinite(v, 0.5, 3.0, 1.2);
}

// A whole stored number (minutes after midnight), else the fallback; then snapped.
int64_t loadQuarterHour(const Preferences& defaults, const std::string& key, int64_t fallback) {
  const auto number = defaults.number(key);
  // A fraction such as 600.5 is not a valid minute count and takes the fallback. A huge whole
  // number saturates here and is brought into range by the snapping.
  const int64_t minutes = number && std::trunc(*number) == *number ? saturatingRound(*number) : fallback;
  return snapToQuarterHour(minutes);
}

// Tries the setting's own key, then the older key that long and short sides share, and last 13.0.
// persistAll keeps the older keys filled.
double loadBase(const Preferences& defaults, const std::string& key, const char* legacyKey) {
  if (auto number = defaults.number(key)) return *number;
  if (auto legacy = defaults.number(legacyKey)) return *legacy;
  return 13.0;
}

// A missing value and a text that matches none of the cases both give the fallback, so an unknown
// choice in storage does no more than reset that setting.
template <typename E, std::size_t N>
E loadEnum(const Preferences& defaults, const std::string& key, const std::array<E, N>& cases, E fallback) {
  const auto text = defaults.string(key);
  if (!text) return fallback;
  return enumFromRaw(cases, *text).value_or(fallback);
}

// A stored list member read as a whole 64-bit integer; a fraction, a boolean or a text is not one.
std::optional<int64_t> integerMember(const PlistValue& member) {
  // Unsigned values are handled before the general integer case, so one above the signed maximum
  // is refused instead of being converted to a different number.
  if (member.is_number_unsigned()) {
    const auto u = member.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (member.is_number_integer()) return member.get<int64_t>();
  if (member.is_number_float()) {
    const double d = member.get<double>();
    // The bound sits just under 2^63, about 9.22e18, which keeps the cast defined. So 5.0 is
    // accepted as 5, while 5.5 and infinity are refused.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// Static tables. Each is made once and never destroyed: the series queue and the card bots read
// them on their own threads, and those still run while an exit() destroys the process's statics.

const std::vector<std::string>& TradingSettingsStore::granularityOrder() {
  // Lists the granularities coarsest first, from 1h to 1m. The list also decides which stored
  // names are valid and in what order the enabled ones are saved, so a new granularity has to be
  // added here.
  static const auto& order = *new const std::vector<std::string>([] {
    std::vector<std::string> finestFirst{"1m", "3m", "5m", "10m", "15m", "20m", "30m", "1h"};
    std::reverse(finestFirst.begin(), finestFirst.end());
    return finestFirst;
  }());
  return order;
}

const GranularitySet& TradingSettingsStore::defaultEnabledGranularities() {
  static const auto& set = *new const GranularitySet{"15m", "10m", "5m", "3m"};
  return set;
}

namespace {
// Collects the ids in a set, which drops the order of the case list and keeps them ascending.
template <std::size_t N>
PatternIdSet rawValuesOf(const std::array<Pattern, N>& cases) {
  PatternIdSet ids;
  for (Pattern p : cases) ids.insert(rawValue(p));
  return ids;
}
}  // namespace

const PatternIdSet& TradingSettingsStore::proPatternIDs() {
  static const auto& ids = *new const PatternIdSet(rawValuesOf(proCases));
  return ids;
}

const PatternIdSet& TradingSettingsStore::traditionalPatternIDs() {
  static const auto& ids = *new const PatternIdSet(rawValuesOf(traditionalCases));
  return ids;
}

const PatternIdSet& TradingSettingsStore::allPatternIDs() {
  static const auto& ids = *new const PatternIdSet(rawValuesOf(proAndTraditionalCases));
  return ids;
}

// Snapping.

int64_t snapAggressionPercent(int64_t value) {
  // Clamping before dividing keeps the result within 10 to 20 steps. 87 is 17.4 steps and becomes
  // 85; 88 is 17.6 steps and becomes 90.
  const double steps = std::round(static_cast<double>(clampTo<int64_t>(value, 50, 100)) / 5.0);
  return clampTo<int64_t>(static_cast<int64_t>(steps) * 5, 50, 100);
}

int64_t snapToQuarterHour(int64_t minutes) {
  // Clamped as a double first, so a huge stored value cannot overflow on the way.
  const double snapped = std::round(static_cast<double>(minutes) / 15.0) * 15.0;
  // The bounds are 4:00 and 20:00, both multiples of 15, so clamping cannot leave the quarter-hour
  // grid. 577 snaps to 570 and 578 to 585, while 0 becomes 240.
  return static_cast<int64_t>(clampTo(snapped, 240.0, 1200.0));
}

// Load rules.

double readOffsetDefault(const Preferences& defaults, const std::string& key) {
  // A missing key reads as 0, meaning no offset.
  return clampTo(defaults.number(key).value_or(0.0), -30.0, 30.0);
}

// A member that is not text makes the whole list unusable and brings back the defaults, while an
// unknown name is just skipped: "5m" with "2m" keeps "5m", but "5m" with the number 7 gives the
// defaults. A list with nothing left also gives the defaults, so loading never ends with no
// granularity enabled.
GranularitySet loadEnabledGranularities(const Preferences& defaults) {
  const auto stored = defaults.object("trading_enabledGranularities");
  if (!stored || !stored->is_array()) return TradingSettingsStore::defaultEnabledGranularities();
  const auto& order = TradingSettingsStore::granularityOrder();
  GranularitySet kept;
  for (const auto& member : *stored) {
    if (!member.is_string()) return TradingSettingsStore::defaultEnabledGranularities();
    const auto& text = member.get_ref<const std::string&>();
    if (std::find(order.begin(), order.end(), text) != order.end()) kept.insert(text);
  }
  return kept.empty() ? TradingSettingsStore::defaultEnabledGranularities() : kept;
}

// Follows the same pattern as the granularities: a member that is not a whole number rejects the
// list, and an id without a pattern is skipped.
PatternIdSet loadEnabledPatterns(const Preferences& defaults) {
  const auto stored = defaults.object("trading_enabledPatterns");
  if (!stored || !stored->is_array()) return TradingSettingsStore::proPatternIDs();
  PatternIdSet kept;
  for (const auto& member : *stored) {
    const auto value = integerMember(member);
    if (!value) return TradingSettingsStore::proPatternIDs();
    if (patternFromRawValue(*value)) kept.insert(*value);
  }
  // The tester pattern is dropped on load even if it was saved, so it does not survive a restart.
  // A list that held nothing else ends up empty and takes the pro patterns.
  kept.erase(rawValue(Pattern::testerSmoke));
  return kept.empty() ? TradingSettingsStore::proPatternIDs() : kept;
}

// Store.

TradingSettingsStore& TradingSettingsStore::shared() {
  // A local static is initialised once even when several threads arrive together. Nothing in the
  // initialiser may call shared() on the same thread, since re-entering it is undefined behaviour;
  // that is why the hook leaves the call to its lambda.
  static TradingSettingsStore* store = [] {
    auto* created = new TradingSettingsStore();
    installSettingsHooks();
    return created;
  }();
  return *store;
}

// A null preferences or manager pointer, or an absent edition, means the process-wide one. Each
// setting receives its key, default, correction and encoder. Booleans and enums need no
// correction. The two sets have no encoder, because persistAll writes them as lists itself.
TradingSettingsStore::TradingSettingsStore(Preferences* preferences, UserDefaultsManager* manager,
                                           std::optional<bool> liveBotEdition)
    : holdUntilProfit(*this, settingKey("holdUntilProfit"), true, nullptr, encodeBool),
      allowShorts(*this, settingKey("allowShorts"), false, nullptr, encodeBool),
      widenStopLoss(*this, settingKey("widenStopLoss"), false, nullptr, encodeBool),
      timeBasedExitEnabled(*this, settingKey("timeBasedExitEnabled"), false, nullptr, encodeBool),
      timeExitCandles(*this, settingKey("timeExitCandles"), 30, correctTimeExitCandles, encodeInt),
      holdExpiryMonths(*this, settingKey("holdExpiryMonths"), 6, correctHoldExpiryMonths, encodeInt),
      longStopLossBase(*this, settingKey("longStopLossBase"), 13.0, correctLongStopLoss, encodeDouble),
      longTakeProfitBase(*this, settingKey("longTakeProfitBase"), 13.0, correctLongTakeProfit, encodeDouble),
      shortStopLossBase(*this, settingKey("shortStopLossBase"), 8.0, correctShortStopLoss, encodeDouble),
      shortTakeProfitBase(*this, settingKey("shortTakeProfitBase"), 16.0, correctShortTakeProfit,
                          encodeDouble),
      maxOpenPositionsPerCard(*this, settingKey("maxOpenPositionsPerCard"), 2, correctMaxOpenPositions,
                              encodeInt),
      tradeNotionalUSD(*this, settingKey("tradeNotionalUSD"), 1600, correctTradeNotional, encodeInt),
      scaleInStepPercent(*this, settingKey("scaleInStepPercent"), 0, correctScaleInStep, encodeInt),
      entrySpacing(*this, settingKey("entrySpacing"), EntrySpacing::week, nullptr, encodeRaw<EntrySpacing>),
      minimumHold(*this, settingKey("minimumHold"), MinimumHold::off, nullptr, encodeRaw<MinimumHold>),
      minimumHoldAllowsTakeProfit(*this, settingKey("minimumHoldAllowsTakeProfit"), false, nullptr,
                                  encodeBool),
      capitalLimitEnabled(*this, settingKey("capitalLimitEnabled"), true, nullptr, encodeBool),
      capitalLimitUSD(*this, settingKey("capitalLimitUSD"), 50'000, correctCapitalLimit, encodeInt),
      perCardBankrollEnabled(*this, settingKey("perCardBankrollEnabled"), false, nullptr, encodeBool),
      perCardBankrollUSD(*this, settingKey("perCardBankrollUSD"), 3200, correctPerCardBankroll, encodeInt),
      restrictToBrokerCashEnabled(*this, settingKey("restrictToBrokerCashEnabled"), false, nullptr,
                                  encodeBool),
      backtestCompoundingPeriod(*this, settingKey("backtestCompoundingPeriod"),
                                BacktestCompoundingPeriod::off, nullptr,
                                encodeRaw<BacktestCompoundingPeriod>),
      backtestCompoundingAllocation(*this, settingKey("backtestCompoundingAllocation"),
                                    BacktestCompoundingAllocation::sharedEqual, nullptr,
                                    encodeRaw<BacktestCompoundingAllocation>),
      backtestCompoundTaxMode(*this, settingKey("backtestCompoundTaxMode"), BacktestCompoundTaxMode::off,
                              nullptr, encodeRaw<BacktestCompoundTaxMode>),
      backtestCompoundingAggressionPercent(*this, settingKey("backtestCompoundingAggressionPercent"), 100,
                                           snapAggressionPercent, encodeInt),
      backtestMonths(*this, settingKey("backtestMonths"), 120, correctBacktestMonths, encodeInt),
      rsiUpOffset(*this, settingKey("rsiUpOffset"), 0.0, correctOffset, encodeDouble),
      rsiDownOffset(*this, settingKey("rsiDownOffset"), 0.0, correctOffset, encodeDouble),
      stoUpOffset(*this, settingKey("stoUpOffset"), 0.0, correctOffset, encodeDouble),
      stoDownOffset(*this, settingKey("stoDownOffset"), 0.0, correctOffset, encodeDouble),
      volumeFilterEnabled(*this, settingKey("volumeFilterEnabled"), true, nullptr, encodeBool),
      volumeMultiplier(*this, settingKey("volumeMultiplier"), 1.2, correctVolumeMultiplier, encodeDouble),
      tradingHoursEnabled(*this, settingKey("tradingHoursEnabled"), false, nullptr, encodeBool),
      tradingHoursStartMinutes(*this, settingKey("tradingHoursStartMinutes"), 570, snapToQuarterHour,
                               encodeInt),
      tradingHoursEndMinutes(*this, settingKey("tradingHoursEndMinutes"), 945, snapToQuarterHour, encodeInt),
      enabledGranularities(*this, settingKey("enabledGranularities"), defaultEnabledGranularities(), nullptr,
                           nullptr),
      enabledPatterns(*this, settingKey("enabledPatterns"), proPatternIDs(), nullptr, nullptr),
      preferences_(preferences),
      manager_(manager),
      liveBotEdition_(liveBotEdition) {
  isBulkApplying = false;
  // The presence of this one key tells a saved store from a first run; its value does not matter,
  // so a stored false counts as well.
  if (prefs().object(holdUntilProfit.key())) {
    // Nobody observes yet, so these assignments notify no one and write nothing.
    isBulkApplying = true;
    assignLoadedValues();
    isBulkApplying = false;
  } else {
    // apply only changes values in memory, so saving is a separate step. It also writes the
    // holdUntilProfit key, which sends the next start down the loading branch.
    apply(TradingSettingsSnapshot::editionDefault(this->liveBotEdition()));
    persistAll();
  }
  // Comes after both branches, so an old revision also replaces values that were just loaded.
  migrateDefaultsIfNeeded();
}

Preferences& TradingSettingsStore::prefs() const {
  return preferences_ ? *preferences_ : preferences();
}

UserDefaultsManager& TradingSettingsStore::manager() const {
  return manager_ ? *manager_ : UserDefaultsManager::shared();
}

bool TradingSettingsStore::liveBotEdition() const {
  return liveBotEdition_.value_or(isLiveBotEdition());
}

// Goes through the manager rather than prefs(). A store given its own preferences therefore needs
// a manager that writes to those same preferences if its values are to be read back.
void TradingSettingsStore::writeSetting(const std::string& key, PlistValue value) {
  manager().set(key, std::move(value));
}

// Replaces every setting with its stored value, each repaired by its own load rule. The method
// does not set isBulkApplying itself; both callers set it before and clear it after, and a new
// caller has to do the same.
void TradingSettingsStore::assignLoadedValues() {
  const Preferences& d = prefs();
  const auto integer = [&](const Setting<int64_t>& s) { return d.integer(s.key()); };
  const auto holdsObject = [&](const std::string& key) { return d.object(key).has_value(); };

  holdUntilProfit.assign(d.boolean(holdUntilProfit.key()));
  allowShorts.assign(d.boolean(allowShorts.key()));
  widenStopLoss.assign(d.boolean(widenStopLoss.key()));
  timeBasedExitEnabled.assign(d.boolean(timeBasedExitEnabled.key()));
  const int64_t candles = integer(timeExitCandles);
  // Less than 5, 0 included, counts as no usable value and takes the default 30 rather than the
  // minimum.
  timeExitCandles.assign(candles < 5 ? 30 : candles);
  // Uses the same list rule as a direct assignment, so a stored value other than 3, 6 or 12 means
  // no expiry.
  holdExpiryMonths.assign(correctHoldExpiryMonths(integer(holdExpiryMonths)));
  // The long and short stop-losses share one older key and the two take-profits another, so a
  // store holding just those keys starts both sides from the same values.
  longStopLossBase.assign(loadBase(d, longStopLossBase.key(), "trading_stopLossBase"));
  longTakeProfitBase.assign(loadBase(d, longTakeProfitBase.key(), "trading_takeProfitBase"));
  shortStopLossBase.assign(loadBase(d, shortStopLossBase.key(), "trading_stopLossBase"));
  shortTakeProfitBase.assign(loadBase(d, shortTakeProfitBase.key(), "trading_takeProfitBase"));
  maxOpenPositionsPerCard.assign(clampTo<int64_t>(integer(maxOpenPositionsPerCard), 1, 15));
  const int64_t notional = integer(tradeNotionalUSD);
  // Too small means the default, too large means the maximum: 50 gives 1600 and 30,000 gives
  // 25,000.
  tradeNotionalUSD.assign(notional < 100 ? 1600 : std::min<int64_t>(notional, 25'000));
  scaleInStepPercent.assign(clampTo<int64_t>(integer(scaleInStepPercent), 0, 100));
  entrySpacing.assign(loadEnum(d, entrySpacing.key(), allEntrySpacings, EntrySpacing::week));
  minimumHold.assign(loadEnum(d, minimumHold.key(), allMinimumHolds, MinimumHold::off));
  minimumHoldAllowsTakeProfit.assign(d.boolean(minimumHoldAllowsTakeProfit.key()));
  capitalLimitEnabled.assign(d.boolean(capitalLimitEnabled.key()));
  const int64_t cap = integer(capitalLimitUSD);
  // The same rule as for the trade amount: 500 gives 50,000 and 9,000,000 gives 5,000,000.
  capitalLimitUSD.assign(cap < 1'000 ? 50'000 : std::min<int64_t>(cap, 5'000'000));
  // The switch is on only if its key exists and holds true, so a store saved without the key keeps
  // it off.
  perCardBankrollEnabled.assign(holdsObject(perCardBankrollEnabled.key()) &&
                                d.boolean(perCardBankrollEnabled.key()));
  const int64_t bankroll = integer(perCardBankrollUSD);
  perCardBankrollUSD.assign(bankroll < 100 ? 3200 : std::min<int64_t>(bankroll, 250'000));
  restrictToBrokerCashEnabled.assign(holdsObject(restrictToBrokerCashEnabled.key()) &&
                                     d.boolean(restrictToBrokerCashEnabled.key()));
  backtestCompoundingPeriod.assign(loadEnum(d, backtestCompoundingPeriod.key(), allBacktestCompoundingPeriods,
                                            BacktestCompoundingPeriod::off));
  backtestCompoundingAllocation.assign(loadEnum(d, backtestCompoundingAllocation.key(),
                                                allBacktestCompoundingAllocations,
                                                BacktestCompoundingAllocation::sharedEqual));
  backtestCompoundTaxMode.assign(
      loadEnum(d, backtestCompoundTaxMode.key(), allBacktestCompoundTaxModes, BacktestCompoundTaxMode::off));
  // A missing key has to be told apart from a stored 0: snapping turns 0 into 50, while a store
  // without the key must get the default 100.
  backtestCompoundingAggressionPercent.assign(
      holdsObject(backtestCompoundingAggressionPercent.key())
          ? snapAggressionPercent(integer(backtestCompoundingAggressionPercent))
          : 100);
  rsiUpOffset.assign(readOffsetDefault(d, rsiUpOffset.key()));
  rsiDownOffset.assign(readOffsetDefault(d, rsiDownOffset.key()));
  stoUpOffset.assign(readOffsetDefault(d, stoUpOffset.key()));
  stoDownOffset.assign(readOffsetDefault(d, stoDownOffset.key()));
  volumeFilterEnabled.assign(d.boolean(volumeFilterEnabled.key()));
  volumeMultiplier.assign(clampTo(d.number(volumeMultiplier.key()).value_or(1.2), 0.5, 3.0));
  tradingHoursEnabled.assign(d.boolean(tradingHoursEnabled.key()));
  tradingHoursStartMinutes.assign(loadQuarterHour(d, tradingHoursStartMinutes.key(), 570));
  tradingHoursEndMinutes.assign(loadQuarterHour(d, tradingHoursEndMinutes.key(), 945));
  enabledGranularities.assign(loadEnabledGranularities(d));
  enabledPatterns.assign(loadEnabledPatterns(d));
  // The snapshot order puts the backtest length last.
  const int64_t months = integer(backtestMonths);
  // A length outside 12 to 120 is replaced by 120, not moved to the nearest bound, so 6 gives 120.
  backtestMonths.assign(months >= 12 && months <= 120 ? months : 120);
}

// This is what the hook calls after the preferences changed underneath the store. It only reads,
// and it neither saves nor repeats the revision check.
void TradingSettingsStore::reloadFromDefaults() {
  isBulkApplying = true;
  assignLoadedValues();
  isBulkApplying = false;
}

// Walks the fixed order and keeps what is enabled, so the default set comes out as 15m, 10m, 5m,
// 3m.
std::vector<std::string> TradingSettingsStore::orderedEnabledGranularities() const {
  // The pointer is taken once so that the whole loop tests the same set.
  const auto enabled = enabledGranularities.pointer();
  std::vector<std::string> ordered;
  for (const auto& g : granularityOrder())
    if (enabled->contains(g)) ordered.push_back(g);
  return ordered;
}

// Snapshot, bulk apply and batch write.

namespace {

// Every setting with its snapshot field, in the snapshot's order (`backtestMonths` last).
template <typename Store, typename Snapshot, typename F>
void forEachField(Store& store, Snapshot& snapshot, F&& f) {
  // Ties the store to the snapshot in one place for snapshot(), apply() and persistAll(). A
  // setting missing here would be neither copied, applied nor saved with the rest. Loading has its
  // own list in assignLoadedValues, so a new setting goes in both. The store and snapshot types
  // are template parameters so that a const store can be read and a mutable one assigned by the
  // same list.
  f(store.holdUntilProfit, snapshot.holdUntilProfit);
  f(store.allowShorts, snapshot.allowShorts);
  f(store.widenStopLoss, snapshot.widenStopLoss);
  f(store.timeBasedExitEnabled, snapshot.timeBasedExitEnabled);
  f(store.timeExitCandles, snapshot.timeExitCandles);
  f(store.holdExpiryMonths, snapshot.holdExpiryMonths);
  f(store.longStopLossBase, snapshot.longStopLossBase);
  f(store.longTakeProfitBase, snapshot.longTakeProfitBase);
  f(store.shortStopLossBase, snapshot.shortStopLossBase);
  f(store.shortTakeProfitBase, snapshot.shortTakeProfitBase);
  f(store.maxOpenPositionsPerCard, snapshot.maxOpenPositionsPerCard);
  f(store.tradeNotionalUSD, snapshot.tradeNotionalUSD);
  f(store.scaleInStepPercent, snapshot.scaleInStepPercent);
  f(store.entrySpacing, snapshot.entrySpacing);
  f(store.minimumHold, snapshot.minimumHold);
  f(store.minimumHoldAllowsTakeProfit, snapshot.minimumHoldAllowsTakeProfit);
  f(store.capitalLimitEnabled, snapshot.capitalLimitEnabled);
  f(store.capitalLimitUSD, snapshot.capitalLimitUSD);
  f(store.perCardBankrollEnabled, snapshot.perCardBankrollEnabled);
  f(store.perCardBankrollUSD, snapshot.perCardBankrollUSD);
  f(store.restrictToBrokerCashEnabled, snapshot.restrictToBrokerCashEnabled);
  f(store.backtestCompoundingPeriod, snapshot.backtestCompoundingPeriod);
  f(store.backtestCompoundingAllocation, snapshot.backtestCompoundingAllocation);
  f(store.backtestCompoundTaxMode, snapshot.backtestCompoundTaxMode);
  f(store.backtestCompoundingAggressionPercent, snapshot.backtestCompoundingAggressionPercent);
  f(store.rsiUpOffset, snapshot.rsiUpOffset);
  f(store.rsiDownOffset, snapshot.rsiDownOffset);
  f(store.stoUpOffset, snapshot.stoUpOffset);
  f(store.stoDownOffset, snapshot.stoDownOffset);
  f(store.volumeFilterEnabled, snapshot.volumeFilterEnabled);
  f(store.volumeMultiplier, snapshot.volumeMultiplier);
  f(store.tradingHoursEnabled, snapshot.tradingHoursEnabled);
  f(store.tradingHoursStartMinutes, snapshot.tradingHoursStartMinutes);
  f(store.tradingHoursEndMinutes, snapshot.tradingHoursEndMinutes);
  f(store.enabledGranularities, snapshot.enabledGranularities);
  f(store.enabledPatterns, snapshot.enabledPatterns);
  f(store.backtestMonths, snapshot.backtestMonths);
}

// What a bulk puts into the store: the scale-in step clamped, the aggression snapped, and a
// number that is not finite (no caller makes one; it would store no number at all) replaced by
// the setting's default.
TradingSettingsSnapshot bulkValues(TradingSettingsSnapshot s) {
  // A fresh snapshot supplies the replacement numbers, so they are the alert edition's defaults
  // whichever edition is running.
  const TradingSettingsSnapshot defaults;
  s.scaleInStepPercent = correctScaleInStep(s.scaleInStepPercent);
  s.backtestCompoundingAggressionPercent = snapAggressionPercent(s.backtestCompoundingAggressionPercent);
  // Each pair holds a pointer into the local copy and its replacement, so the caller's snapshot
  // stays as it was. Infinities are replaced too, unlike in clampFinite, where they clamp to a
  // bound.
  for (auto [value, fallback] : {std::pair{&s.longStopLossBase, defaults.longStopLossBase},
                                 {&s.longTakeProfitBase, defaults.longTakeProfitBase},
                                 {&s.shortStopLossBase, defaults.shortStopLossBase},
                                 {&s.shortTakeProfitBase, defaults.shortTakeProfitBase},
                                 {&s.rsiUpOffset, defaults.rsiUpOffset},
                                 {&s.rsiDownOffset, defaults.rsiDownOffset},
                                 {&s.stoUpOffset, defaults.stoUpOffset},
                                 {&s.stoDownOffset, defaults.stoDownOffset},
                                 {&s.volumeMultiplier, defaults.volumeMultiplier}})
    if (!std::isfinite(*value)) *value = fallback;
  return s;
}

}  // namespace

// Copies the values out field by field, so later changes to the store do not show in the result.
TradingSettingsSnapshot TradingSettingsStore::snapshot() const {
  TradingSettingsSnapshot s;
  forEachField(*this, s, [](const auto& setting, auto& field) { field = setting.get(); });
  return s;
}

// Works on a repaired copy and assigns every field while isBulkApplying is set. Saving is left to
// the caller, which follows with persistAll when the values should last.
void TradingSettingsStore::apply(const TradingSettingsSnapshot& snapshot) {
  TradingSettingsSnapshot values = bulkValues(snapshot);
  isBulkApplying = true;
  forEachField(*this, values, [](auto& setting, auto& field) { setting.assign(field); });
  isBulkApplying = false;
}

// Gathers all settings into one dictionary and hands them to the manager in a single call instead
// of one write per setting.
void TradingSettingsStore::persistAll() {
  PlistDictionary values;
  // forEachField needs a snapshot to pair with; its values are ignored here.
  TradingSettingsSnapshot unused;
  forEachField(*this, unused, [&](const auto& setting, auto&) {
    if (auto encoded = setting.encoded()) values[setting.key()] = std::move(*encoded);
  });
  // The older shared keys receive the long side's values, so loadBase still finds a number if one
  // of the newer keys is missing.
  values["trading_stopLossBase"] = longStopLossBase.get();
  values["trading_takeProfitBase"] = longTakeProfitBase.get();
  // Sets have no stored form of their own, so they become lists: granularities coarsest first,
  // patterns ascending. A fixed order means the same selection is saved the same way each time.
  values[enabledGranularities.key()] = orderedEnabledGranularities();
  const auto patterns = enabledPatterns.pointer();  // a std::set iterates in ascending order
  values[enabledPatterns.key()] = std::vector<int64_t>(patterns->begin(), patterns->end());
  manager().setValues(values);
}

void TradingSettingsStore::migrateDefaultsIfNeeded() {
  // A recorded revision above 8 leaves the settings alone. Anything lower resets all of them to
  // the edition's defaults, including choices the user had saved.
  if (prefs().integer(defaultsRevisionKey) > 8) return;
  apply(TradingSettingsSnapshot::editionDefault(liveBotEdition()));
  persistAll();
  // Recorded after the values, so an interruption before this point makes the next start repeat
  // the reset. The number written has to be above 8, or the reset would run at each start.
  manager().set(defaultsRevisionKey, currentDefaultsRevision);
}

}  // namespace brevants
