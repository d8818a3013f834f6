// The card detail sheet over a live alert session under a heavy stream.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "bench_ui_application.h"
#include "bench_ui_streaming.h"
#include "support/TestEnvironment.h"
#include "ui/detail/AlertCardDetailView.h"
#include "ui/detail/AlertSessionPort.h"

namespace brevants {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSymbols = bench::kStreamedSymbols;
constexpr int kFeeders = 3;
using bench::StreamingSession;

// Feeds every symbol a new minute bar `rate` times a second from threads of their own, as the
// stream's delivery queue hands bars to the session, until stopped.
class Streamer {
 public:
  Streamer(StreamingSession& session, int rate) {
    for (int f = 0; f < kFeeders; ++f)
      threads_.emplace_back([this, &session, f, rate] { feed(session, f, rate); });
  }
  ~Streamer() {
    stopping_ = true;
    for (auto& t : threads_) t.join();
  }
  int64_t barsSent() const { return sent_.load(); }

 private:
  void feed(StreamingSession& session, int feeder, int rate) {
    std::mt19937 rng(uint32_t(97 + feeder));
    std::normal_distribution<double> step(0, 0.2);
    std::vector<double> price;
    for (int s = feeder; s < kSymbols; s += kFeeders) price.push_back(session.warm[size_t(s)].back().close);
    const auto period = std::chrono::microseconds(1'000'000 / rate);
    auto due = Clock::now();
    for (int64_t tick = 0; !stopping_; ++tick) {
      const Date minute = session.streamStart.adding(60.0 * double(tick));
      size_t k = 0;
      for (int s = feeder; s < kSymbols; s += kFeeders, ++k) {
        const double open = price[k];
        const double close = std::max(1.0, open + step(rng));
        price[k] = close;
        session.coordinator->handleBar(
            AlpacaStreamBar{session.symbols[size_t(s)], open, std::max(open, close) + 0.05,
                            std::min(open, close) - 0.05, close, 1200, minute, false});
        ++sent_;
      }
      due += period;
      std::this_thread::sleep_until(due);
    }
  }

  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> sent_{0};
  std::vector<std::thread> threads_;
};

// The detail sheet open on the first symbol's 5m card of a streaming session, shown and settled.
struct StreamingDetailSheet {
  StreamingSession session;
  AlertCardDetailView sheet{session.symbols[0],
                            {"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"},
                            "5m",
                            session.snapshots,
                            *session.feed,
                            AlertSessionPort::of(*session.coordinator)};
  StreamingDetailSheet() {
    sheet.resize(760, 820);
    sheet.show();
    session.settle();
    QApplication::processEvents();
  }
};

// The sheet open on one card while 30 symbols stream at 50 bars a second each (and, the second
// case, at 200: more than the series queue keeps up with): one wheel notch, down and up in turn,
// with everything the main thread has to do meanwhile (the bars' marks, the snapshot and chart
// publications every 2 seconds of the clock, the sheet's reloads) and the painted frame. The
// virtual clock follows the wall clock, so publications come as in the app; 240 notches span
// about 8 seconds of streaming.
void BM_DetailSheetWheelStepWhileStreaming(benchmark::State& state) {
  bench::ensureUiApplication();
  StreamingDetailSheet open;
  StreamingSession& session = open.session;
  AlertCardDetailView& sheet = open.sheet;
  auto* scroll = sheet.findChild<QScrollArea*>();
  QWidget* viewport = scroll->viewport();

  Streamer streamer(session, int(state.range(0)));
  const auto started = Clock::now();
  auto last = started;
  double worst = 0;
  int direction = -1;
  auto next = started;
  for (auto _ : state) {
    // A steady hand turns the wheel about 30 notches a second; the wait between notches is not
    // measured.
    state.PauseTiming();
    next += std::chrono::milliseconds(33);
    std::this_thread::sleep_until(next);
    state.ResumeTiming();
    const auto begin = Clock::now();
    testing::testMainQueue().advance(std::chrono::duration<double>(begin - last).count());
    last = begin;
    QWheelEvent wheel(QPointF(300, 300), viewport->mapToGlobal(QPointF(300, 300)), QPoint(),
                      QPoint(0, 120 * direction), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    direction = -direction;
    worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  state.counters["worst_step_ms"] = worst;
  state.counters["bars_per_second"] = double(streamer.barsSent()) / seconds;
  state.counters["chart_candles"] = double(sheet.candles().size());
}
BENCHMARK(BM_DetailSheetWheelStepWhileStreaming)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(240)
    ->Arg(50)
    ->Arg(200);

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A click on another timeframe of the detail sheet, over a session warmed up on 30 symbols and
// every timeframe, to the painted frame that shows the new timeframe's chart: the click, the
// sheet's rebuilt sections, their layout and the window's paint. The session's own chart of the
// new timeframe, which follows through the series queue, is not measured.
void BM_DetailSheetTimeframeSwitch(benchmark::State& state) {
  bench::ensureUiApplication();
  StreamingDetailSheet open;
  StreamingSession& session = open.session;
  AlertCardDetailView& sheet = open.sheet;
  std::map<std::string, QPushButton*> segments;
  for (auto* button : sheet.findChildren<QPushButton*>()) segments[button->text().toStdString()] = button;
  auto* canvas = sheet.findChild<QWidget*>(QStringLiteral("detailChart"));
  if (!canvas || !segments.count("5m") || !segments.count("15m")) {
    state.SkipWithError("the sheet has no chart or timeframe row");
    return;
  }
  PaintCounter chartPaints(canvas);
  double worst = 0;
  int64_t switches = 0;
  for (auto _ : state) {
    const std::string next = sheet.granularity() == "5m" ? "15m" : "5m";
    QPushButton* button = segments[next];
    const int paintsBefore = chartPaints.paints;
    const auto begin = Clock::now();
    const QPointF centre = QRectF(button->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    if (sheet.granularity() != next || chartPaints.paints == paintsBefore) {
      state.SkipWithError("the click did not paint the new timeframe's chart");
      return;
    }
    ++switches;
    // The session's chart of the new timeframe arrives before the next click.
    state.PauseTiming();
    session.settle();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["worst_switch_ms"] = worst;
  state.counters["switches"] = double(switches);
}
BENCHMARK(BM_DetailSheetTimeframeSwitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

}  // namespace
}  // namespace brevants
