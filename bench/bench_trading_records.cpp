// The trading records' two heavy paths: merging the card backtests' deployment timelines into the
// portfolio timeline, and collecting a replay's activity events then merging them at its end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"
#include "trading/CapitalTimelineStore.h"
#include "trading/CardBacktestReplay.h"
#include "trading/SessionActivityStore.h"

namespace brevants {
namespace {

// 120 cards of 2,000 deployment changes each on a 5-minute grid; cards share many instants.
std::vector<CardCapitalTimeline> cardTimelines() {
  std::mt19937_64 random(7);
  std::vector<CardCapitalTimeline> cards;
  for (int card = 0; card < 120; ++card) {
    CardCapitalTimeline timeline{"S" + std::to_string(card), "15m", 0, std::nullopt, {}};
    double minute = card % 7;
    for (int i = 0; i < 2000; ++i) {
      minute += 5.0 * (1 + random() % 4);
      const double deployed = i % 3 == 2 ? 0.0 : 100.0 * static_cast<double>(1 + random() % 40);
      timeline.events.push_back({Date::fromEpoch(1'700'000'000 + minute * 60), deployed});
    }
    cards.push_back(std::move(timeline));
  }
  return cards;
}

void BM_MergeCardTimelines(benchmark::State& state) {
  const auto cards = cardTimelines();
  for (auto _ : state) {
    auto merged = CapitalTimelineStore::mergeCardTimelines(cards);
    benchmark::DoNotOptimize(merged);
  }
  state.counters["cards"] = static_cast<double>(cards.size());
  state.counters["events_per_card"] = static_cast<double>(cards.front().events.size());
}
BENCHMARK(BM_MergeCardTimelines)->Unit(benchmark::kMillisecond);

// 100,000 events recorded while a card replays, then the flush that merges them on the main thread.
// Argument 1: the store has seen a replay of that size before (its buffer is sized at once);
// argument 0: the first replay of a fresh store.
void BM_RecordReplayEventsAndMerge(benchmark::State& state) {
  testing::TempHome home;
  testing::ManualMainQueue queue;
  queue.install();
  auto store = std::make_unique<SessionActivityStore>();
  queue.runDue();

  std::vector<TradeActivityEvent> events(100'000);
  for (std::size_t i = 0; i < events.size(); ++i) {
    auto& event = events[i];
    // A replay records in candle order: an entry, later its close, often on the same candle as
    // the next entry.
    event.time = Date::fromEpoch(1'700'000'000 + static_cast<double>((i + 1) / 2) * 900);
    event.symbol = "AAPL";
    event.granularity = "15m";
    event.pattern = Pattern::seven;
    event.kind = i % 2 ? TradeActivityEvent::Kind::closed : TradeActivityEvent::Kind::opened;
  }
  const bool warm = state.range(0) == 1;
  for (auto _ : state) {
    {
      CardBacktestReplayScope replay;
      for (const auto& event : events) store->record(event, true);
      store->flushBacktestIngestBuffer();
    }
    benchmark::DoNotOptimize(store->backtestEvents.get().size());
    state.PauseTiming();
    store->resetBacktestEvents();
    if (!warm) {
      store.reset();
      store = std::make_unique<SessionActivityStore>();
      queue.runDue();
    }
    state.ResumeTiming();
  }
  state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_RecordReplayEventsAndMerge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A launch that finds a live activity file of 100,000 events while 100 live events arrive: main_ms
// is the main thread's share of the load (making the store, then taking the loaded list when it is
// published), load_ms the whole load; every event must be there at the end.
void BM_LoadLiveActivity100k(benchmark::State& state) {
  testing::TempHome home;
  testing::ManualMainQueue queue;
  queue.install();
  constexpr int kEvents = 100'000;
  std::string text = R"({"savedAt":100,"events":[)";
  for (int i = 0; i < kEvents; ++i) {
    if (i) text += ',';
    text +=
        R"({"id":")" + RecordId::fresh().uuidString() + R"(","time":)" + std::to_string(i) +
        R"(,"symbol":"AAPL","granularity":"5m","patternRaw":7,"kind":"closed","isWin":true,"profit":12.5})";
  }
  text += "]}";
  if (!files::writeAtomically(SessionActivityStore::activityDirectoryURL() / "live_activity.json", text))
    state.SkipWithError("file not written");
  std::vector<TradeActivityEvent> arriving(100);
  for (std::size_t i = 0; i < arriving.size(); ++i) {
    arriving[i].time = Date::fromReferenceDate(double(kEvents + i));
    arriving[i].symbol = "MSFT";
    arriving[i].granularity = "5m";
  }
  double mainMs = 0, loadMs = 0, iterations = 0;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    const auto begin = Clock::now();
    auto store = std::make_unique<SessionActivityStore>();
    const auto made = Clock::now();
    state.PauseTiming();
    for (const auto& event : arriving) store->record(event, false);  // while the file loads
    queue.runDue();
    state.ResumeTiming();
    store->waitForPendingWrites();
    const auto loaded = Clock::now();
    queue.runDue();
    const auto published = Clock::now();
    mainMs += ms(made - begin) + ms(published - loaded);
    loadMs += ms(published - begin);
    iterations += 1;
    if (store->liveEvents.get().size() != kEvents + arriving.size()) state.SkipWithError("events lost");
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["main_ms"] = mainMs / iterations;
  state.counters["load_ms"] = loadMs / iterations;
}
BENCHMARK(BM_LoadLiveActivity100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brevants
