// The dashboard's main thread under a flood of streamed bars.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_ui_application.h"
#include "bench_ui_streaming.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "storage/SymbolListStore.h"
#include "support/FakeWebSocket.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsHeaderBar.h"

namespace brevants {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the paints of a widget.
class PaintCounter : public QObject {
 public:
  int64_t paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    paints += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

constexpr int kBarsPerSymbolPerSecond = 50;

// The stream client of an alert session on 30 symbols, over a scripted connection.
struct StreamedSession {
  testing::FakeWebSocketFactory factory;
  AlpacaWebSocketClient client{
      AlpacaWebSocketClient::Dependencies{&factory,
                                          [] {
                                            return AlpacaKeys{"key-id", "secret"};
                                          },
                                          [] { return std::string("wss://stream.test/v2/iex"); }}};
  bench::StreamingSession session{AlertSessionCoordinator::StreamPort::of(client)};

  StreamedSession() {
    settle();
    testing::testMainQueue().advance(AlpacaWebSocketClient::kAuthenticationDelay);
    settle();
    factory.last()->deliverText(R"([{"T":"success","msg":"authenticated"}])");
    settle();
    factory.last()->deliverText(R"([{"T":"subscription","bars":[]}])");
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      client.drainQueues();
      session.settle();
    }
  }
};

// Sends every symbol one new minute bar `kBarsPerSymbolPerSecond` times a second, one frame
// each, until stopped.
class BarFlood {
 public:
  explicit BarFlood(StreamedSession& stream) {
    thread_ = std::thread([this, &stream] {
      const auto& session = stream.session;
      std::mt19937 rng(5);
      std::normal_distribution<double> step(0, 0.2);
      std::vector<double> price;
      for (const auto& candles : session.warm) price.push_back(candles.back().close);
      const auto period = std::chrono::microseconds(1'000'000 / kBarsPerSymbolPerSecond);
      auto due = Clock::now();
      for (int64_t tick = 0; !stopping_; ++tick) {
        const std::string time = session.streamStart.adding(60.0 * double(tick)).iso8601();
        for (size_t s = 0; s < session.symbols.size(); ++s) {
          const double open = price[s];
          const double close = std::max(1.0, open + step(rng));
          price[s] = close;
          stream.factory.last()->deliverText(fmt::format(
              R"([{{"T":"b","S":"{}","o":{},"h":{},"l":{},"c":{},"v":1200,"t":"{}"}}])", session.symbols[s],
              open, std::max(open, close) + 0.05, std::min(open, close) - 0.05, close, time));
        }
        due += period;
        std::this_thread::sleep_until(due);
      }
    });
  }
  ~BarFlood() {
    stopping_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The dashboard shown at its usual size over an alert session whose 30 symbols stream 50 bars
// a second each through the stream client. Each iteration is one 60 Hz frame of the main thread:
// the posted work (the bar counts, the snapshot publications every 2 seconds of the clock, the
// alerts), the header's and the cards' updates and the paint; the wait between frames is not
// measured. Counters: the main thread's time per received bar, how often a second the header's
// live line is painted, and the longest frame.
void BM_HeaderUnderBarFlood(benchmark::State& state) {
  bench::ensureUiApplication();
  // No real keyring is wanted while timing.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  testing::ScopedPreferences prefs({{"brevants_disclaimer_acceptedVersion", 1}});
  StreamedSession stream;
  SymbolListStore::shared().setSymbols(stream.session.symbols);
  DashboardStores shared = DashboardStores::shared();
  BrevantsDashboardView dashboard(
      DashboardStores{shared.credentials, shared.symbols, shared.settings, shared.voice,
                      *stream.session.coordinator, stream.client, *stream.session.feed,
                      stream.session.snapshots, shared.phone, shared.disclaimer, shared.preferencesManager});
  dashboard.resize(1180, 780);
  dashboard.show();
  // The first paint of the whole window is not part of the flood.
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  PaintCounter renders;
  dashboard.header()->liveLabel()->installEventFilter(&renders);
  const int64_t barsBefore = stream.client.barsReceived.get();

  double busy = 0;
  double worst = 0;
  int64_t applied = 0;
  const auto started = Clock::now();
  auto last = started;
  auto next = started;
  {
    BarFlood flood(stream);
    for (auto _ : state) {
      state.PauseTiming();
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
      state.ResumeTiming();
      const auto begin = Clock::now();
      testing::testMainQueue().advance(std::chrono::duration<double>(begin - last).count());
      last = begin;
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
      const double frame = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
      busy += frame;
      worst = std::max(worst, frame);
    }
    applied = stream.client.barsReceived.get() - barsBefore;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  dashboard.header()->liveLabel()->removeEventFilter(&renders);
  stream.settle();
  state.counters["us_per_bar"] = applied > 0 ? busy / double(applied) : 0;
  state.counters["renders_per_s"] = double(renders.paints) / seconds;
  state.counters["bars_per_s"] = double(applied) / seconds;
  state.counters["worst_frame_ms"] = worst / 1000;
}
BENCHMARK(BM_HeaderUnderBarFlood)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(300);

}  // namespace
}  // namespace brevants
