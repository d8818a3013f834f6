// What a finished card backtest costs its run log: building the record on the calling thread,
// and the run-log queue's work (daily mark-to-market, JSON, text report, both files), for a run of
// 5,000 trade events over two years of 15-minute candles.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <random>

#include "backtest/runlog/BacktestRunLog.h"
#include "platform/Console.h"
#include "settings/NewYorkClock.h"

namespace brevants {
namespace {

// Events, position registry, summary and candles describe the same 2,500 trades and have to be
// changed together: times come from the candles, and the registry keys repeat the fields of the
// events.
struct TwoYearRun {
  TwoYearRun() {
    // Console lines are swallowed, so terminal output does not enter the timings.
    installConsoleSink([](std::string_view) {});
    TimeZone::installLocal("America/New_York");
    const TimeZone& ny = newYorkTimeZone();
    // Regular sessions of two years: 26 fifteen-minute candles a weekday.
    std::mt19937_64 rng(3);
    std::normal_distribution<double> step(0, 0.4);
    double price = 180;
    // Adding 30 hours and returning to midnight moves exactly one calendar day, even when the
    // clocks change. With 24 hours, a 25-hour day would end at 23:00 on the same date and the loop
    // would stay there.
    for (Date day = ny.date(2023, 1, 2); day < ny.date(2025, 1, 1);
         day = ny.startOfDay(day.adding(30 * 3600.0))) {
      const int weekday = ny.components(day).weekday;
      // 1 and 7 are Sunday and Saturday. Holidays are not left out, so the range gives 522 days
      // and 13,572 candles.
      if (weekday == 1 || weekday == 7) continue;
      for (int i = 0; i < 26; ++i) {
        price = std::max(1.0, price + step(rng));
        // Candles start at 9:30 and the last of the day, i = 25, at 15:45.
        candles.emplace_back(price, price + 0.2, price - 0.2, price, day.adding(9.5 * 3600 + i * 900.0),
                             1000);
      }
    }
    // 2,500 trades, each opened at one candle and closed a few candles later.
    std::uniform_int_distribution<size_t> hold(1, 40);
    for (int t = 0; t < 2500; ++t) {
      // Spreads the entries evenly: with 13,572 candles they lie about 5.4 apart and the last is
      // at 13,516. Keeping 50 candles back leaves room for the longest hold of 40, so the closing
      // index stays in range.
      const size_t at = static_cast<size_t>(t) * (candles.size() - 50) / 2500;
      const Candlestick& open = candles[at];
      const Candlestick& close = candles[at + hold(rng)];
      const std::string side = t % 3 == 0 ? "short" : "long";
      TradeActivityEvent o;
      o.kind = TradeActivityEvent::Kind::opened;
      o.time = open.timestamp;
      o.symbol = "AAPL";
      o.granularity = "15m";
      o.pattern = Pattern::hammer;
      o.side = side;
      // Copied from the opening event so that symbol, granularity, pattern and side agree; the
      // entry time then ties the close to its opening.
      TradeActivityEvent c = o;
      c.kind = TradeActivityEvent::Kind::closed;
      c.time = close.timestamp;
      c.entryTime = open.timestamp;
      // Profit on a position of 1,600: a rise from 180 to 181.8 is 1 %, which gives +16 for a long
      // and -16 for a short. An unchanged price counts as no win.
      const double move = (close.close / open.close - 1) * 1600 * (side == "short" ? -1 : 1);
      c.profit = move;
      c.isWin = move > 0;
      sources.events.push_back(o);
      sources.events.push_back(c);
      // The key repeats the event's symbol, granularity, pattern, side and entry time. Entries are
      // at least five candles apart, so no two trades share a key and overwrite each other.
      registry.set(backtestPositionKey("AAPL", "15m", rawValue(Pattern::hammer), side, open.timestamp),
                   {open.close, 1600, 1600});
      summary.deploymentEvents.push_back({open.timestamp, 1600});
      summary.deploymentEvents.push_back({close.timestamp, 0});
    }
    // Trades overlap, since a hold can outlast several later entries, so the pairs appended above
    // are not in time order. The stable sort keeps insertion order for events with equal times.
    std::stable_sort(sources.events.begin(), sources.events.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    sources.symbolCount = 25;
    sources.accountMode = "Alpaca IEX (websocket alerts)";
    sources.modeSummary = "Bracket 1.5% SL / 3.0% TP";
    sources.settings.capitalLimitEnabled = true;
    sources.returns = {true, 50000, BacktestCompoundingPeriod::off, 0, 50000, 50000};
    sources.capitalBasis = EquityCurveCapitalBasis{50000, "$50k starting capital"};
    summary.symbol = "AAPL";
    summary.granularity = "15m";
    summary.months = 24;
    summary.candleCount = static_cast<int64_t>(candles.size());
    summary.totalTrades = 2500;
    summary.maxDeployedPeak = 1600;
    folder = std::filesystem::temp_directory_path() / ("brevants-bench-runlog-" + std::to_string(::getpid()));
    writer = std::make_unique<BacktestRunLogWriter>(
        BacktestRunLogWriter::Options{folder,
                                      [this](std::string_view, std::string_view granularity, int64_t) {
                                        // Each call for 15m hands out a copy of the whole candle
                                        // vector, and that copy is part of the measured queue
                                        // work. Any other granularity has no candles.
                                        return granularity == "15m" ? std::optional(candles) : std::nullopt;
                                      },
                                      &registry});
  }
  ~TwoYearRun() { std::filesystem::remove_all(folder); }

  std::vector<Candlestick> candles;
  BacktestPositionRegistry registry;
  RunLogSources sources;
  BacktestSummary summary;
  std::filesystem::path folder;
  std::unique_ptr<BacktestRunLogWriter> writer;
};

TwoYearRun& run() {
  static auto* r = new TwoYearRun();
  return *r;
}

// The calling thread's share: the values read from the stores (the events copied out of the
// activity store) and the hand-off to the queue.
void BM_RunLogCallingThread(benchmark::State& state) {
  auto& r = run();
  for (auto _ : state) {
    // This copy is deliberately inside the timing. It also leaves the shared sources intact,
    // because write receives the copy by move.
    RunLogSources taken = r.sources;
    r.writer->write(r.summary, std::nullopt, Date::fromEpoch(1.74e9), std::move(taken));
    state.PauseTiming();
    // Waiting with the timer paused keeps the queue's work out of the result and lets the next
    // iteration start with an idle queue.
    r.writer->waitUntilIdle();
    state.ResumeTiming();
  }
  state.counters["events"] = static_cast<double>(r.sources.events.size());
}
// The count is fixed because the library picks iterations by measured time, and the much larger
// untimed work behind each one would stretch the run.
BENCHMARK(BM_RunLogCallingThread)->Unit(benchmark::kMillisecond)->Iterations(20);

// The whole record (made on the queue).
void BM_RunLogPayload(benchmark::State& state) {
  auto& r = run();
  for (auto _ : state) {
    auto payload = makeSingleCardRunLogPayload(r.summary, std::nullopt, Date::fromEpoch(1.74e9), r.sources);
    benchmark::DoNotOptimize(payload.tradeEvents.size());
  }
}
BENCHMARK(BM_RunLogPayload)->Unit(benchmark::kMillisecond);

void BM_MarkToMarketTwoYears(benchmark::State& state) {
  auto& r = run();
  auto source = [&r](std::string_view, std::string_view granularity, int64_t) {
    return granularity == "15m" ? std::optional(r.candles) : std::nullopt;
  };
  for (auto _ : state) {
    // The result is dereferenced directly, so the events, registry and candle source must yield
    // one. The 24 months match the summary's.
    auto result = BacktestMarkToMarket::compute(r.sources.events, 24, r.registry, source);
    benchmark::DoNotOptimize(result->points.size());
  }
  state.counters["candles"] = static_cast<double>(r.candles.size());
}
BENCHMARK(BM_MarkToMarketTwoYears)->Unit(benchmark::kMillisecond);

// Everything the run-log queue does for one run: the record, mark-to-market, encoding, text and
// both files.
void BM_RunLogQueueWork(benchmark::State& state) {
  // Calls the file writer directly on this thread, so the work is timed without a queue hand-off.
  // Every iteration uses the same two paths, and the JSON size is read once after the loop.
  auto& r = run();
  for (auto _ : state)
    r.writer->writeRunLogFiles(
        makeSingleCardRunLogPayload(r.summary, std::nullopt, Date::fromEpoch(1.74e9), r.sources),
        r.sources.events, 24, r.folder / "bench.json", r.folder / "bench.txt");
  state.counters["json_bytes"] = static_cast<double>(std::filesystem::file_size(r.folder / "bench.json"));
}
BENCHMARK(BM_RunLogQueueWork)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevants
