// Reading the candle caches: one six-month 5-minute history, and the summary over a full folder.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "marketdata/CandleCacheFixtures.h"
#include "marketdata/HistoricalCandleCache.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MainQueue.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

// Declare it ahead of whatever uses the folder: locals are destroyed in reverse order, so the
// files then outlive their reader.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "brevants-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the process.
    fs::remove_all(path, ec);
  }
};

// The cache publishes its summary on the main queue; the benchmark has no run loop to show it on.
class DiscardingMainQueue final : public MainQueue {
 public:
  void post(std::function<void()>) override {}
  TimerToken postAfter(double, std::function<void()>) override { return {}; }
  TimerToken repeat(double, std::function<void()>) override { return {}; }
  bool isMainThread() const override { return true; }
};

// The queue is static because the installed pointer must stay valid after this function returns. A
// main queue that is already installed stays in place, so repeated calls change nothing.
void installDiscardingMainQueue() {
  static DiscardingMainQueue queue;
  if (!hasMainQueue()) installMainQueue(&queue);
}

// About 10,000 candles: six months of regular-hours 5-minute bars.
constexpr int kSixMonthsOfFiveMinuteCandles = 10'000;

void BM_LoadSixMonthFiveMinuteFile(benchmark::State& state) {
  TempFolder folder;
  const double newestMs = now().epoch() * 1000;
  // The name has to match the symbol, granularity and months passed to loadCandles below.
  files::writeAtomically(folder.path / "AAPL_5m_6M.json",
                         testing::cacheJSON({.newestMs = newestMs, .count = kSixMonthsOfFiveMinuteCandles}));
  // Comes before the cache is made, since the cache publishes through the main queue.
  installDiscardingMainQueue();
  HistoricalCandleCache cache(folder.path);
  for (auto _ : state) {
    auto candles = cache.loadCandles("AAPL", "5m", 6);
    if (!candles || candles->size() != size_t(kSixMonthsOfFiveMinuteCandles))
      state.SkipWithError("not loaded");
    benchmark::DoNotOptimize(candles);
  }
  state.counters["bytes"] = double(fs::file_size(folder.path / "AAPL_5m_6M.json"));
}
BENCHMARK(BM_LoadSixMonthFiveMinuteFile)->Unit(benchmark::kMillisecond);

// 30 symbols × 4 granularities × 2 lengths = 240 files; the summary reads only their tails.
void BM_SummaryOver240Files(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count. Each
  // call then writes its own 240 files, outside the timed loop, and removes them at the end.
  TempFolder folder;
  const double newestMs = now().epoch() * 1000;
  int files = 0;
  for (int symbol = 0; symbol < 30; ++symbol)
    for (const char* granularity : {"3m", "5m", "10m", "15m"})
      for (int months : {6, 12}) {
        // The digit keeps names apart once the letters run out: symbol 25 is SZ0, 26 is SA1 and 29
        // is SD1. Equal names would overwrite files and make the count fall short.
        const std::string name =
            fmt::format("S{}{}_{}_{}M.json", char('A' + symbol % 26), symbol / 26, granularity, months);
        // Each symbol's newest candle is one millisecond older than the previous symbol's, so
        // symbol 0 holds the latest time in the folder.
        files::writeAtomically(
            folder.path / name,
            testing::cacheJSON({.months = months, .newestMs = newestMs - symbol, .count = 2000}));
        ++files;
      }
  for (auto _ : state) {
    auto summary = candlecache::summarize(folder.path);
    // Checks the count against the files really written, so a summary that skips some cannot pass
    // as a fast one.
    if (summary.entryCount != files || !summary.latestCandleAt) state.SkipWithError("wrong summary");
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_SummaryOver240Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevants
