#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/Console.h"
#include "platform/Preferences.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "trading/TradeManager.h"

namespace brevants {

namespace {

const char* sideWord(bool isLong) {
  return isLong ? "LONG" : "SHORT";
}

// A field of a record whose every value is a number; absent when the record has no such field.
std::optional<double> metaNumber(const PlistValue& record, const char* field) {
  auto it = record.find(field);
  if (it == record.end()) return std::nullopt;
  return it->get<double>();
}

// A side with nothing open keeps no key: an empty list or dictionary is stored as no value, so
// managers that never traded add nothing to the preferences and one that emptied leaves nothing behind.
std::optional<PlistValue> storedUnlessEmpty(PlistValue value) {
  if (value.empty()) return std::nullopt;
  return value;
}

// A stored record is readable when it is a dictionary whose every value is a number.
bool readableRecord(const PlistValue& record) {
  return record.is_object() &&
         std::all_of(record.begin(), record.end(), [](const PlistValue& value) { return value.is_number(); });
}

// The positions of a side whose stored records are kept aside as unreadable: every position of
// the side when the side's whole value could not be read.
struct UnreadableRecordsKept {
  bool wholeSide = false;
  std::unordered_set<std::string> positions;

  void add(const PlistValue& aside) {
    // A value moved aside whole is never a dictionary; records moved aside one by one always are.
    if (!aside.is_object()) {
      wholeSide = true;
      return;
    }
    for (const auto& [key, record] : aside.items()) positions.insert(key);
  }
  bool covers(const std::string& key) const { return wholeSide || positions.contains(key); }
};

// Stored records that cannot be read may be all that is known of positions the broker holds, so
// they are never left for the next persist to overwrite: a side's value that is not a dictionary,
// or each record in it that cannot be read, is moved under a key of its own (named on the
// console), and while the copy is kept the positions it may describe stay listed for the
// reconcile, this start and the next, unless the broker says it works no bracket for them.
UnreadableRecordsKept setAsideUnreadableMeta(const std::string& metaKey) {
  const std::string firstAside = metaKey + "_unreadable";
  UnreadableRecordsKept kept;
  std::string freeAside = firstAside;
  for (int n = 2; auto earlier = preferences().object(freeAside); ++n) {
    kept.add(*earlier);
    freeAside = firstAside + "_" + std::to_string(n);
  }
  auto stored = preferences().object(metaKey);
  if (!stored) return kept;
  PlistValue unreadable;
  if (!stored->is_object()) {
    unreadable = std::move(*stored);
  } else {
    for (const auto& [key, record] : stored->items())
      if (!readableRecord(record)) unreadable[key] = record;
    if (unreadable.is_null()) return kept;
  }
  preferences().set(freeAside, unreadable);
  if (unreadable.is_object()) {
    for (const auto& [key, record] : unreadable.items())
      consolePrint("⚠️ Unreadable open-position record " + key + " in " + metaKey + " moved aside to " +
                   freeAside + " — position kept for the reconcile");
  } else {
    consolePrint("⚠️ Unreadable open-position records in " + metaKey + " moved aside to " + freeAside +
                 " — positions kept for the reconcile");
  }
  kept.add(unreadable);
  return kept;
}

// "%.2f"-style and truncated whole numbers for the log lines.
std::string whole(double value) {
  return fmt::format("{:.0f}", std::trunc(value));
}

}  // namespace

std::map<std::string, OpenBracketMeta> loadOpenBracketMeta(const std::string& key) {
  auto stored = preferences().dictionary(key);
  if (!stored) return {};
  std::map<std::string, OpenBracketMeta> result;
  for (const auto& [positionKey, record] : *stored) {
    // A record that cannot be read is skipped alone (restore keeps a copy of it aside): reading
    // the whole dictionary as empty would lose every open position of the side.
    if (!readableRecord(record)) continue;
    OpenBracketMeta meta;
    meta.entry = metaNumber(record, "entry").value_or(0);
    meta.qty = metaNumber(record, "qty").value_or(0);
    meta.tp = metaNumber(record, "tp").value_or(0);
    meta.sl = metaNumber(record, "sl").value_or(0);
    auto entryAt = metaNumber(record, "entryAt");
    if (entryAt && *entryAt > 0 && std::isfinite(*entryAt)) meta.entryAt = Date::fromEpoch(*entryAt);
    result.emplace(positionKey, meta);
  }
  return result;
}

void TradeManager::writeOpenPositionsArray(bool isLong) {
  if (isBacktestMode) return;
  preferences().set(openKey(isLong), storedUnlessEmpty(PlistValue(positionKeys(isLong))));
}

void TradeManager::restoreOpenPositions() {
  const auto longMeta = loadOpenBracketMeta(openLongsKey + "_meta");
  const auto shortMeta = loadOpenBracketMeta(openShortsKey + "_meta");
  const auto longUnreadable = setAsideUnreadableMeta(openLongsKey + "_meta");
  const auto shortUnreadable = setAsideUnreadableMeta(openShortsKey + "_meta");
  std::unordered_set<std::string> working;
  const auto& executor = orderExecutor();
  if (executor) {
    for (auto& key : executor->workingBracketKeys()) working.insert(std::move(key));
  }
  for (bool isLong : {true, false}) {
    const auto& metas = isLong ? longMeta : shortMeta;
    const auto& unreadable = isLong ? longUnreadable : shortUnreadable;
    auto& keys = positionKeys(isLong);
    std::vector<std::string> kept;
    kept.reserve(keys.size());
    for (const auto& key : keys) {
      auto it = metas.find(key);
      // A non-finite record cannot come from a stored file; refusing it keeps such a value out of
      // every later computation all the same.
      if (it != metas.end() && it->second.entry > 0 && it->second.qty > kPresentQuantity &&
          std::isfinite(it->second.entry) && std::isfinite(it->second.qty)) {
        const auto& meta = it->second;
        entryPrices(isLong)[key] = meta.entry;
        quantities(isLong)[key] = meta.qty;
        if (meta.tp > 0 && std::isfinite(meta.tp)) takeProfitPrices(isLong)[key] = meta.tp;
        if (meta.sl > 0 && std::isfinite(meta.sl)) stopLossPrices(isLong)[key] = meta.sl;
        if (meta.entryAt) entryTimes(isLong)[key] = meta.entryAt;
        kept.push_back(key);
      } else if (working.contains(key) || (!executor && unreadable.covers(key))) {
        // A kept-aside record holds a position only until the broker can be asked: one it works
        // no bracket for frees its side, and the copy stays aside.
        gatedPrint(fmt::format("⚠️ {} {} missing entry meta — keeping for IBKR settle",
                               sideWord(isLong), key));
        kept.push_back(key);
        awaitingBrokerWord_.insert(key);
      } else {
        gatedPrint(fmt::format("🧹 Dropping ghost {} {} (no persisted entry)", sideWord(isLong), key));
      }
    }
    if (kept.size() < keys.size()) {
      keys = std::move(kept);
      if (!isBacktestMode) {
        writeOpenPositionsArray(isLong);
        persistOpenPositions();
      }
    } else if (keys.empty()) {
      // An empty list stored by an earlier version goes.
      writeOpenPositionsArray(isLong);
    }
  }
  persistOpenPositions();
}

void TradeManager::persistOpenPositions() {
  if (isBacktestMode) return;
  PlistDictionary values;
  for (bool isLong : {true, false}) {
    auto& keys = positionKeys(isLong);
    PlistValue dictionary = PlistValue::object();
    std::vector<std::string> nonFinite;
    for (const auto& key : keys) {
      auto entry = entryPrice(key, isLong);
      if (!entry || !(*entry > 0)) {
        if (entry && std::isnan(*entry)) nonFinite.push_back(key);
        continue;
      }
      const auto& qtyMap = quantities(isLong);
      auto qtyIt = qtyMap.find(key);
      const double qty = qtyIt != qtyMap.end() ? qtyIt->second : fallbackQuantity(*entry);
      auto tpIt = takeProfitPrices(isLong).find(key);
      auto slIt = stopLossPrices(isLong).find(key);
      const double tp = tpIt != takeProfitPrices(isLong).end() ? tpIt->second : 0;
      const double sl = slIt != stopLossPrices(isLong).end() ? slIt->second : 0;
      if (!std::isfinite(*entry) || !std::isfinite(qty) || !std::isfinite(tp) || !std::isfinite(sl)) {
        nonFinite.push_back(key);
        continue;
      }
      double entryAt = 0;
      auto timeIt = entryTimes(isLong).find(key);
      if (timeIt != entryTimes(isLong).end() && timeIt->second && std::isfinite(timeIt->second->epoch()))
        entryAt = timeIt->second->epoch();
      dictionary[key] =
          PlistValue{{"entry", *entry}, {"qty", qty}, {"tp", tp}, {"sl", sl}, {"entryAt", entryAt}};
    }
    if (!nonFinite.empty()) {
      // A position whose price or quantity is not a number cannot be valued, closed or restored.
      for (const auto& key : nonFinite) {
        gatedPrint(
            fmt::format("⚠️ Dropping {} {} (non-finite price or quantity)", sideWord(isLong), key));
        std::erase(keys, key);
        eraseKeyValues(key, isLong);
      }
      values[openKey(isLong)] = storedUnlessEmpty(PlistValue(keys));
    }
    values[openKey(isLong) + "_meta"] = storedUnlessEmpty(std::move(dictionary));
  }
  preferences().setMany(values);
}

void TradeManager::enterBacktestMode() {
  isBacktestMode = true;
  openPositions.clear();
  openPositionsShort.clear();
  for (bool isLong : {true, false}) {
    entryPrices(isLong).clear();
    takeProfitPrices(isLong).clear();
    entryTimes(isLong).clear();
    stopLossPrices(isLong).clear();
    quantities(isLong).clear();
  }
  totalProfit = 0;
  totalFees = 0;
  wins = 0;
  losses = 0;
  totalTrades = 0;
  candlesRead = 0;
  totalDelta = 0;
  averageDelta = 0;
  positionSize = 0;
  capitalPerTrade = 0;
  lastTradedTime.reset();
  tradeDateLedger.reset();
  lastSnapshot.clear();
}

void TradeManager::eraseKeyValues(const std::string& key, bool isLong) {
  entryPrices(isLong).erase(key);
  quantities(isLong).erase(key);
  takeProfitPrices(isLong).erase(key);
  stopLossPrices(isLong).erase(key);
  entryTimes(isLong).erase(key);
  entryVolatilitySmart.erase(key);
  optionTakeProfitDeferred.erase(key);
}

void TradeManager::forgetPosition(const std::string& key, bool isLong) {
  std::erase(positionKeys(isLong), key);
  eraseKeyValues(key, isLong);
  awaitingBrokerWord_.erase(key);
  unconfirmedCloses.erase(key);
  flaggedInactive.erase(key);
  if (isBacktestMode) return;
  writeOpenPositionsArray(isLong);
  persistOpenPositions();
}

void TradeManager::pruneUnsizedPositions() {
  // A key waits for the broker's word only while it has no values and is still listed.
  std::erase_if(awaitingBrokerWord_, [&](const std::string& key) {
    for (bool isLong : {true, false}) {
      if (std::ranges::find(positionKeys(isLong), key) == positionKeys(isLong).end()) continue;
      const auto entry = entryPrice(key, isLong);
      return entry && *entry > 0;
    }
    return true;
  });
  for (bool isLong : {true, false}) {
    auto& keys = positionKeys(isLong);
    const size_t before = keys.size();
    std::erase_if(keys, [&](const std::string& key) {
      auto entry = entryPrice(key, isLong);
      // Dropping it would free its side for a new entry, and a later reconcile would adopt the
      // bracket anew without its entry time and stop-loss.
      if (!entry || !(*entry > 0)) return !awaitingBrokerWord_.contains(key);
      return !(positionQuantity(key, isLong, *entry) > kPresentQuantity);
    });
    if (keys.size() < before && !isBacktestMode) {
      writeOpenPositionsArray(isLong);
      persistOpenPositions();
    }
  }
}

double TradeManager::fallbackQuantity(double entry) {
  if (!(entry > 0)) return 0;
  const double notional = effectiveTradeNotionalUSD();
  if (!(notional > 0)) return 0;
  return std::floor(optionSizedAmount(notional) / entry);
}

double TradeManager::positionQuantity(const std::string& key, bool isLong, double entry) const {
  const auto& map = quantities(isLong);
  auto it = map.find(key);
  if (it != map.end() && it->second > kPresentQuantity) return it->second;
  return fallbackQuantity(entry);
}

double TradeManager::deployedCapital() const {
  const double factor = optionSizingFactor();
  double total = 0;
  for (bool isLong : {true, false}) {
    for (const auto& key : positionKeys(isLong)) {
      auto entry = entryPrice(key, isLong);
      if (!entry) continue;
      const double qty = positionQuantity(key, isLong, *entry);
      if (!(qty > kPresentQuantity)) continue;
      total += *entry * qty / factor;
    }
  }
  return total;
}

void TradeManager::adoptParentFill(const BracketCheckResult& result, const std::string& key, bool isLong) {
  if (isBacktestMode) return;
  if (result.parentAvgPrice && *result.parentAvgPrice > 0 && std::isfinite(*result.parentAvgPrice) &&
      !entryPrices(isLong).contains(key))
    entryPrices(isLong)[key] = *result.parentAvgPrice;
  if (result.parentFilledQty && *result.parentFilledQty >= 1 && std::isfinite(*result.parentFilledQty)) {
    quantities(isLong)[key] = *result.parentFilledQty;
    return;
  }
  correctInflatedQuantity(key, isLong);
}

void TradeManager::rehydrateEntryForSettle(const std::string& key, bool isLong,
                                           const BracketCheckResult& result) {
  auto current = entryPrice(key, isLong);
  if (current && *current > 0) return;
  for (const auto& candidate : {result.parentAvgPrice, result.positionAvgCost}) {
    if (!candidate || !(*candidate > 0) || !std::isfinite(*candidate)) continue;
    entryPrices(isLong)[key] = *candidate;
    if (!quantities(isLong).contains(key) && result.parentFilledQty && *result.parentFilledQty >= 1 &&
        std::isfinite(*result.parentFilledQty))
      quantities(isLong)[key] = *result.parentFilledQty;
    gatedPrint(fmt::format("🔗 Rehydrated entry ${:.2f} for close {}", *candidate, key));
    return;
  }
  gatedPrint(fmt::format("⚠️ No entry price to settle close for {} {}", key, result.rawFirstLine));
}

void TradeManager::correctInflatedQuantity(const std::string& key, bool isLong) {
  auto entry = entryPrice(key, isLong);
  if (!entry || !(*entry > 0)) return;
  auto qtyIt = quantities(isLong).find(key);
  if (qtyIt == quantities(isLong).end() || !(qtyIt->second > kPresentQuantity)) return;
  const double e = *entry;
  const double q = qtyIt->second;
  const double notional = effectiveTradeNotionalUSD();
  const int64_t maxOpen = TradingSettingsStore::shared().maxOpenPositionsPerCard.get();
  const double multiplier = scaleInMultiplier(std::max<int64_t>(maxOpen - 1, 0));
  if (!(e * q > notional * multiplier * 1.35) || !(notional > 0)) return;
  const double corrected = std::floor(optionSizedAmount(notional) / e);
  if (!(corrected > kPresentQuantity) || !(q > corrected)) return;
  gatedPrint(fmt::format("⚠️ Corrected inflated {} {} qty {}→{} (was ~${}, symbol-lot sync bug)",
                         assetSymbol, granularity, whole(q), whole(corrected), whole(e * q)));
  qtyIt->second = corrected;
  persistOpenPositions();
}

}  // namespace brevants
