// A trade manager's stored open positions as the preferences may hold them: any JSON object fed to
// the preferences restores without a crash; what a manager restores is exactly the records that
// read on their own, for the keys its lists name, plus the positions whose unreadable records it
// keeps aside; and a restart restores the same again.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Console.h"
#include "trading/OrderExecutor.h"
#include "trading/TradeManager.h"

namespace {

using namespace brevants;

// A side as restored: its keys in order, and each key's record.
struct Side {
  std::vector<std::string> keys;
  std::map<std::string, OpenBracketMeta> records;
  bool operator==(const Side&) const = default;
};

Side restored(const TradeManager& manager, bool isLong) {
  Side side{manager.positionKeys(isLong), {}};
  for (const auto& key : side.keys) {
    OpenBracketMeta meta;
    if (auto it = manager.entryPrices(isLong).find(key);
        it != manager.entryPrices(isLong).end() && it->second)
      meta.entry = *it->second;
    if (auto it = manager.quantities(isLong).find(key); it != manager.quantities(isLong).end())
      meta.qty = it->second;
    if (auto it = manager.takeProfitPrices(isLong).find(key); it != manager.takeProfitPrices(isLong).end())
      meta.tp = it->second;
    if (auto it = manager.stopLossPrices(isLong).find(key); it != manager.stopLossPrices(isLong).end())
      meta.sl = it->second;
    if (auto it = manager.entryTimes(isLong).find(key); it != manager.entryTimes(isLong).end())
      meta.entryAt = it->second;
    side.records[key] = meta;
  }
  return side;
}

// The positions whose stored records restore keeps aside as unreadable: a record that is not a
// dictionary of numbers, every position of a side whose value is not a dictionary, and whatever an
// earlier start already moved aside.
struct KeptAside {
  bool wholeSide = false;
  std::set<std::string> keys;
  void add(const nlohmann::json& aside, bool onlyUnreadable) {
    if (!aside.is_object()) {
      wholeSide = true;
      return;
    }
    for (const auto& [key, record] : aside.items()) {
      const bool readable = record.is_object() && std::all_of(record.begin(), record.end(),
                                                              [](const auto& v) { return v.is_number(); });
      if (!onlyUnreadable || !readable) keys.insert(key);
    }
  }
  bool covers(const std::string& key) const { return wholeSide || keys.contains(key); }
};

KeptAside keptAside(const std::string& metaKey) {
  KeptAside kept;
  std::string aside = metaKey + "_unreadable";
  for (int n = 2; auto earlier = preferences().object(aside); ++n) {
    kept.add(*earlier, false);
    aside = metaKey + "_unreadable_" + std::to_string(n);
  }
  if (auto stored = preferences().object(metaKey)) kept.add(*stored, true);
  return kept;
}

// What the stored list and records say on their own: a key stays with its record when the record
// holds a positive, finite entry and quantity; a key whose record is kept aside as unreadable stays
// with no values, for the reconcile; no broker is there to vouch for the others. A target that is
// not a positive, finite price counts as none.
Side expected(const std::vector<std::string>& listed, const std::string& metaKey) {
  const auto records = loadOpenBracketMeta(metaKey);
  const auto aside = keptAside(metaKey);
  Side side;
  for (const auto& key : listed) {
    const auto it = records.find(key);
    if (it != records.end() && it->second.entry > 0 && std::isfinite(it->second.entry) &&
        it->second.qty > kPresentQuantity && std::isfinite(it->second.qty)) {
      auto meta = it->second;
      if (!(meta.tp > 0 && std::isfinite(meta.tp))) meta.tp = 0;
      if (!(meta.sl > 0 && std::isfinite(meta.sl))) meta.sl = 0;
      side.keys.push_back(key);
      side.records[key] = meta;
    } else if (aside.covers(key)) {
      side.keys.push_back(key);
      side.records[key] = OpenBracketMeta{};
    }
  }
  return side;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::MemoryPreferences prefs;
  static const bool installed = [] {
    installConsoleSink([](std::string_view) {});
    installPreferences(&prefs);
    orderExecutorFactory() = nullptr;
    return true;
  }();
  (void)installed;
  const auto stored = nlohmann::json::parse(data, data + size, nullptr, false);
  if (stored.is_discarded() || !stored.is_object()) return 0;
  prefs.values.clear();
  for (const auto& [key, value] : stored.items())
    if (!value.is_null()) prefs.set(key, value);

  const std::string card = "AAPL5m" + std::to_string(rawValue(Pattern::seven)) + liveKeySuffix();
  const std::string listKeys[] = {"patternBot_openPositionsLong_" + card,
                                  "patternBot_openPositionsShort_" + card};
  Side want[2];
  for (const bool isLong : {true, false}) {
    const auto& listKey = listKeys[isLong ? 0 : 1];
    want[isLong ? 0 : 1] =
        expected(prefs.stringList(listKey).value_or(std::vector<std::string>{}), listKey + "_meta");
  }

  Side first[2];
  {
    TradeManager manager("AAPL", "5m", Pattern::seven, 13.0, 13.0);
    for (const bool isLong : {true, false}) first[isLong ? 0 : 1] = restored(manager, isLong);
  }
  if (!(first[0] == want[0]) || !(first[1] == want[1])) std::abort();

  TradeManager restarted("AAPL", "5m", Pattern::seven, 13.0, 13.0);
  for (const bool isLong : {true, false})
    if (!(restored(restarted, isLong) == first[isLong ? 0 : 1])) std::abort();
  return 0;
}
