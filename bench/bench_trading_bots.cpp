// An alert session's start registers one card bot per card: 30 symbols × 8 granularities with every
// pattern on builds 5,520 trade managers. Reports the time of LiveSessionStore.start on the main
// thread and how often the preferences file is written; then one status refresh of all 240 cards,
// each holding an open position, computed and published.
#include <benchmark/benchmark.h>

#include <chrono>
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
    world.queue.runDue();  // the end of the main-queue turn writes what changed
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

BENCHMARK(BM_LiveSessionStart30x8AllPatterns)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StatusRefresh240Cards)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevants
