// An alert session start builds one trade manager per symbol × granularity × pattern (30 × 8 × 23
// = 5,520), each restoring and persisting its live positions, against the preferences file that
// holds their keys. Reports the time on the calling thread, the time of the write at the end of
// the main-queue turn, and how often the file was written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/JsonFilePreferences.h"
#include "platform/MainQueue.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Pattern.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"
#include "trading/TradeManager.h"

namespace brevants {
namespace {

constexpr int kSymbols = 30;
const std::vector<std::string> kGranularities = {"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};

std::string symbolName(int i) {
  return "SYM" + std::to_string(i);
}

std::vector<Pattern> tradedPatterns() {
  std::vector<Pattern> patterns;
  for (Pattern p : allPatternCases)
    if (p != Pattern::testerSmoke) patterns.push_back(p);
  return patterns;  // 23
}

// The keys an earlier session left: one open long per manager with its record; `withShortMeta`
// adds the (empty) short records a previous start would have written.
std::map<std::string, PlistValue> storedKeys(bool withShortMeta) {
  std::map<std::string, PlistValue> values;
  for (int s = 0; s < kSymbols; ++s)
    for (const auto& g : kGranularities)
      for (Pattern p : tradedPatterns()) {
        const std::string card = symbolName(s) + g + std::to_string(rawValue(p));
        const std::string key = makeBracketKey(1000 + s, 2000 + rawValue(p), 3000);
        values["patternBot_openPositionsLong_" + card] = PlistValue::array({key});
        values["patternBot_openPositionsLong_" + card + "_meta"] = PlistValue{
            {key, {{"entry", 101.25}, {"qty", 9.0}, {"tp", 110.0}, {"sl", 95.0}, {"entryAt", 1.7e9}}}};
        if (withShortMeta) values["patternBot_openPositionsShort_" + card + "_meta"] = PlistValue::object();
      }
  return values;
}

void runSessionStart(benchmark::State& state, bool repeatStart) {
  testing::TempHome home;
  testing::ManualMainQueue queue;
  queue.install();
  const auto path = JsonFilePreferences::defaultPath();
  {
    JsonFilePreferences seed(path);
    seed.setMany([&] {
      PlistDictionary batch;
      for (auto& [k, v] : storedKeys(repeatStart)) batch[k] = v;
      return batch;
    }());
  }
  const std::string seedText = files::read(path).value_or("");
  auto snapshot = TradingSettingsSnapshot::alertEditionDefault();
  snapshot.tradeNotionalUSD = 1000;
  double constructMs = 0, turnEndMs = 0, writes = 0, iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Every start finds the file as the earlier session left it.
    if (!files::writeAtomically(path, seedText)) state.SkipWithError("seed not written");
    JsonFilePreferences prefs(path, JsonFilePreferences::WriteTiming::endOfMainQueueTurn);
    installPreferences(&prefs);
    TradingSettingsStore::shared().apply(snapshot);
    std::vector<std::unique_ptr<TradeManager>> managers;
    managers.reserve(kSymbols * kGranularities.size() * 23);
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < kSymbols; ++s)
      for (const auto& g : kGranularities)
        for (Pattern p : tradedPatterns())
          managers.push_back(std::make_unique<TradeManager>(symbolName(s), g, p, 13.0, 13.0));
    const auto built = std::chrono::steady_clock::now();
    queue.runDue();  // the end of the turn: the one write is handed to the writer queue
    const auto written = std::chrono::steady_clock::now();

    state.PauseTiming();
    prefs.waitForPendingWrites();
    constructMs += std::chrono::duration<double, std::milli>(built - start).count();
    turnEndMs += std::chrono::duration<double, std::milli>(written - built).count();
    writes += static_cast<double>(prefs.fileWrites());
    iterations += 1;
    if (managers.size() != 5520 || managers.back()->openPositions.size() != 1)
      state.SkipWithError("restore failed");
    managers.clear();
    installPreferences(nullptr);
    state.ResumeTiming();
  }
  state.counters["managers"] = 5520;
  state.counters["construct_restore_ms"] = constructMs / iterations;
  state.counters["turn_end_write_ms"] = turnEndMs / iterations;
  state.counters["file_writes"] = writes / iterations;
}

// A first start after positions were saved: the short-side records are new, so the turn's end
// writes the file once.
void BM_SessionStartFirst(benchmark::State& state) {
  runSessionStart(state, false);
}
// A start that finds every record as it would write it: nothing changes, nothing is written.
void BM_SessionStartRepeat(benchmark::State& state) {
  runSessionStart(state, true);
}

BENCHMARK(BM_SessionStartFirst)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SessionStartRepeat)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace brevants
