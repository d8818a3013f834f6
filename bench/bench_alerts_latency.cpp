// Bar-to-alert latency in the end-to-end setting: from the loopback server sending a stream frame
// to AlertFeedStore.publish on the main thread, through the real stream client, the series queue
// and the signal engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "alerts/AlertSessionCoordinator.h"
#include "bench_alerts_support.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "servers/MarketDataServer.h"
#include "support/FakeHttpClient.h"
#include "support/TestEnvironment.h"

namespace brevants::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::MarketDataServer;
using testing::ServerBar;
using testing::testMainQueue;

constexpr int kSymbols = 30;
const Date kNow = Date::fromEpoch(1767628800.0);

// A falling market where every new minute of every symbol is a hammer under oversold readings,
// so each streamed bar raises exactly one 1-minute alert.
struct FallingMarket {
  // The index sets both time and price: 200 falls on kNow, lower indexes lie in the past, and each
  // minute closes 0.5 lower. Index 200 gives close 400, open 399.9, high 400.02 and low 399.4, so
  // a body of 0.1 sits above a lower wick of 0.5.
  static ServerBar minute(const std::string& symbol, int64_t index) {
    const double close = 500 - 0.5 * double(index);
    const double open = close - 0.1;
    return ServerBar{symbol, kNow.adding(60.0 * double(index - 200)), open, close + 0.02, open - 0.5, close,
                     100};
  }
};

class HammerSession {
 public:
  // The order matters: clock and sleeper are installed before anything can use them, and the
  // server holds its history before the coordinator starts and asks for it.
  HammerSession() {
    ::setenv("XDG_DATA_HOME", temporaryFolder().c_str(), 1);
    testMainQueue().install();
    testMainQueue().setNow(kNow);
    installSleeper(&sleeper_);
    server_.start();
    for (const auto& symbol : symbols(kSymbols)) {
      std::vector<ServerBar> bars;
      for (int64_t i = 0; i < 200; ++i) {
        auto bar = FallingMarket::minute(symbol, i);
        // Index 0 becomes open 500 and close 499.9. High and low are then set anew to 500.05 and
        // 499.85, because the old low would leave the long lower wick in place and the history
        // would hold the shape that only streamed bars should have.
        std::swap(bar.open, bar.close);  // bearish minutes before the stream starts
        bar.high = bar.open + 0.05;
        bar.low = bar.close - 0.05;
        bars.push_back(bar);
      }
      server_.setSeries(symbol, bars);
    }
    settings_.granularities = {"5m", "1m"};
    settings_.patterns = {101};
    // Streamed minutes carry a volume of 100 just like the history, so no bar stands out by
    // volume.
    settings_.volumeFilter = false;
    client_ = std::make_unique<AlpacaWebSocketClient>(
        AlpacaWebSocketClient::Dependencies{nullptr,
                                            [] {
                                              return AlpacaKeys{"test-key", "test-secret"};
                                            },
                                            [this] { return server_.streamURL() + "/v2/iex"; }});
    AlertFeedStore::Delivery delivery{[this](const Brevant&) {
                                        // Only the first alert after a reset is timed; a second
                                        // one for the same bar leaves the value alone. The field
                                        // has no lock, so publishing has to happen on the thread
                                        // that pumps the main queue.
                                        if (!publishedAt_) publishedAt_ = Clock::now();
                                      },
                                      [] { return true; },
                                      {},
                                      {}};
    feed_ = std::make_unique<AlertFeedStore>(
        AlertFeedStore::Environment{temporaryFolder() / "AlertHistory.json", delivery, &sounds_});
    coordinator_ = std::make_unique<AlertSessionCoordinator>(AlertSessionCoordinator::Environment{
        [] { return symbols(kSymbols); },
        [] { return true; },
        {},
        {},
        [this](const auto& symbols, double days, AlpacaWarmup::Completion completion, std::stop_token) {
          AlpacaWarmup::loadRecentBars(
              AlpacaWarmup::Environment{nullptr,
                                        [] {
                                          return AlpacaKeys{"test-key", "test-secret"};
                                        },
                                        server_.restURL(), 60},
              symbols, days, std::move(completion));
        },
        AlertSessionCoordinator::StreamPort::of(*client_),
        feed_.get(),
        &snapshots_,
        &settings_,
    });
    coordinator_->start();
    // Bars may be pushed only once the session is live, or the first samples would include warm-up
    // and connection time. The text must equal the coordinator's status line exactly, symbol count
    // included.
    testMainQueue().pumpUntil(
        [&] {
          return coordinator_->statusLine.get() == fmt::format("Live · {} symbols on IEX stream", kSymbols);
        },
        60, true);
  }

  // Streams the next hammer and returns the seconds until the feed published its alert.
  double nextAlert() {
    const auto names = symbols(kSymbols);
    // Symbols take turns and the minute advances after a full round: sends 0 to 29 use index 200,
    // and send 30 returns to the first symbol with index 201. Each symbol therefore sees
    // consecutive minutes without gaps.
    const std::string& symbol = names[size_t(sent_ % kSymbols)];
    const int64_t index = 200 + sent_ / kSymbols;
    ++sent_;
    // Must come before the push, or the previous alert's time would satisfy the wait at once.
    publishedAt_.reset();
    const auto start = Clock::now();
    server_.pushBar(FallingMarket::minute(symbol, index));
    testMainQueue().pumpUntil([&] { return publishedAt_.has_value(); }, 10);
    // The time taken inside the publish callback is used, so the delay until pumpUntil notices it
    // does not count. With no alert the sample is 10 seconds, the same as the wait limit.
    return publishedAt_ ? std::chrono::duration<double>(*publishedAt_ - start).count() : 10.0;
  }

 private:
  // The coordinator is given plain pointers to the feed, snapshots and settings, so these are
  // declared ahead of it and would be destroyed after it.
  testing::RecordingSleeper sleeper_;
  MarketDataServer server_;
  BenchAlertSettings settings_;
  SilentSoundPlayer sounds_;
  AlertCardSnapshotStore snapshots_;
  std::unique_ptr<AlpacaWebSocketClient> client_;
  std::unique_ptr<AlertFeedStore> feed_;
  std::unique_ptr<AlertSessionCoordinator> coordinator_;
  std::optional<Clock::time_point> publishedAt_;
  int64_t sent_ = 0;
};

void BM_BarToAlertLatency(benchmark::State& state) {
  // Made on the first call and kept for the process, so a repeated run continues with later
  // minutes instead of warming up again.
  static auto* session = new HammerSession;
  std::vector<double> samples;
  for (auto _ : state) {
    const double seconds = session->nextAlert();
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(samples.begin(), samples.end());
  // Takes the sorted sample at rank p times the count: with 600 samples, p50 reads position 300
  // and p99 position 594. The minimum keeps p = 1 inside the vector; at least one sample is
  // required.
  auto percentile = [&](double p) {
    return samples[std::min(samples.size() - 1, size_t(p * double(samples.size())))];
  };
  state.counters["p50_ms"] = percentile(0.50) * 1000;
  state.counters["p99_ms"] = percentile(0.99) * 1000;
}
// UseManualTime makes the library report the value given to SetIterationTime instead of the loop's
// own duration. 600 iterations are 20 minutes for each of the 30 symbols, ending at index 219 with
// a close of 390.5.
BENCHMARK(BM_BarToAlertLatency)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevants::bench
