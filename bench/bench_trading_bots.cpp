// An alert session's start registers one card bot per card: 30 symbols × 8 granularities with every
// pattern on builds 5,520 trade managers. Reports the time of LiveSessionStore.start on the main
// thread and how often the preferences file is written; then one status refresh of all 240 cards,
// each holding an open position, computed and published.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/JsonFilePreferences.h"
#include "platform/ProcessActivity.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCloudKeyValueStore.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"
#include "trading/bots/BotStarter.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants {
namespace {

const std::vector<std::string> kGranularities = {"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};

std::vector<std::string> symbols() {
  std::vector<std::string> out;
  for (int i = 0; i < 30; ++i) out.push_back("SYM" + std::to_string(i));
  return out;
}

double threadsAlive() {
  double count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

class NoActivity final : public ProcessActivity {
 public:
  std::unique_ptr<Token> begin(const std::string&) override { return std::make_unique<Token>(); }
};

struct BenchWorld {
  BenchWorld() {
    queue.install();
    installProcessActivity(&activity);
    installPreferences(&prefs);
    auto snapshot = TradingSettingsSnapshot::alertEditionDefault();
    snapshot.tradeNotionalUSD = 1000;
    snapshot.enabledPatterns = TradingSettingsStore::allPatternIDs();
    TradingSettingsStore::shared().apply(snapshot);
    queue.runDue();
  }
  ~BenchWorld() {
    installPreferences(nullptr);
    installProcessActivity(nullptr);
  }

  testing::TempHome home;
  testing::ManualMainQueue queue;
  NoActivity activity;
  JsonFilePreferences prefs{JsonFilePreferences::defaultPath(),
                            JsonFilePreferences::WriteTiming::endOfMainQueueTurn};
  testing::FakeCloudKeyValueStore cloud{false};
  UserDefaultsManager manager{&prefs, &cloud};
};

void BM_LiveSessionStart30x8AllPatterns(benchmark::State& state) {
  BenchWorld world;
  const auto list = symbols();
  double startMs = 0, writes = 0, managers = 0, iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto registry = std::make_unique<CardBotRegistry>();
    auto live = std::make_unique<LiveSessionStore>(&world.manager, registry.get());
    const auto writesBefore = world.prefs.fileWrites();
    state.ResumeTiming();

    const auto begin = std::chrono::steady_clock::now();
    live->start(list, kGranularities, /*startCards=*/false);
    const auto end = std::chrono::steady_clock::now();

    state.PauseTiming();
    world.queue.runDue();  // the end of the main-queue turn hands what changed to the writer
    world.prefs.waitForPendingWrites();
    startMs += std::chrono::duration<double, std::milli>(end - begin).count();
    writes += static_cast<double>(world.prefs.fileWrites() - writesBefore);
    for (const auto& bot : registry->all()) managers += static_cast<double>(bot->tradeManagers.size());
    iterations += 1;
    live->stop();
    live.reset();
    registry.reset();
    world.queue.runDue();
    state.ResumeTiming();
  }
  state.counters["start_ms"] = startMs / iterations;
  state.counters["preference_writes"] = writes / iterations;
  state.counters["trade_managers"] = managers / iterations;
}

void BM_StatusRefresh240Cards(benchmark::State& state) {
  BenchWorld world;
  CardBotRegistry registry;
  std::vector<BotStarter*> cards;
  for (const auto& symbol : symbols())
    for (const auto& granularity : kGranularities) {
      BotStarter& card = registry.bot(symbol, granularity);
      TradeManager& manager = *card.tradeManagers.front();
      const std::string key = makeBracketKey(1, 2, 3);
      manager.openPositions.push_back(key);
      manager.entryPricesSmart[key] = 100.0;
      manager.positionQtySmart[key] = 10.0;
      manager.tpTargetPricesSmart[key] = 110.0;
      manager.slTargetPricesSmart[key] = 95.0;
      cards.push_back(&card);
    }
  world.queue.runDue();
  double price = 104;
  for (auto _ : state) {
    price = price == 104 ? 104.5 : 104;
    for (BotStarter* card : cards) card->refreshStatusSummaries(price);
    world.queue.runDue();  // the publications
  }
  state.counters["cards"] = static_cast<double>(cards.size());
}

// One preference change after an alert session registered 30 × 8 cards with every pattern (5,520
// trade managers): the main thread's cost of the change and of the end of its turn, which hands the
// write on. The preferences file's size and key count at that point are reported beside it.
void BM_PreferenceChangeWithAllManagersRegistered(benchmark::State& state) {
  BenchWorld world;
  CardBotRegistry registry;
  LiveSessionStore live(&world.manager, &registry);
  const double threadsBefore = threadsAlive();
  live.start(symbols(), kGranularities, /*startCards=*/false);
  world.queue.runDue();
  world.prefs.waitForPendingWrites();
  const double threadsAfter = threadsAlive();
  double mainMs = 0, iterations = 0;
  int64_t value = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    world.prefs.set("bench_unrelatedChange", PlistValue(++value));
    world.queue.runDue();  // the end of the turn
    const auto end = std::chrono::steady_clock::now();
    mainMs += std::chrono::duration<double, std::milli>(end - begin).count();
    iterations += 1;
    state.PauseTiming();
    world.prefs.waitForPendingWrites();
    state.ResumeTiming();
  }
  live.stop();
  world.queue.runDue();
  world.prefs.waitForPendingWrites();
  std::error_code ec;
  state.counters["main_ms"] = mainMs / iterations;
  state.counters["threads_added_by_start"] = threadsAfter - threadsBefore;
  state.counters["prefs_bytes"] = static_cast<double>(std::filesystem::file_size(world.prefs.path(), ec));
  state.counters["prefs_keys"] = static_cast<double>(world.prefs.dictionaryRepresentation().size());
}

BENCHMARK(BM_LiveSessionStart30x8AllPatterns)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PreferenceChangeWithAllManagersRegistered)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StatusRefresh240Cards)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevants
