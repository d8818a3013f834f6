// The card grid's model, the grid's frames in a window and the card detail sheet's model.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <filesystem>
#include <memory>
#include <random>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "bench_ui_application.h"
#include "platform/Clock.h"
#include "signals/Granularity.h"
#include "signals/IndicatorSnapshot.h"
#include "support/TestEnvironment.h"
#include "ui/cards/AlertCardView.h"
#include "ui/cards/AlertGranularitySectionView.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertCardDetailModel.h"

namespace brevants {
namespace {

const std::vector<std::string> kGranularities{"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};

std::vector<std::string> symbols() {
  std::vector<std::string> out;
  for (int i = 0; i < 30; ++i) out.push_back("S" + std::string(1, char('A' + i % 26)) + std::to_string(i));
  return out;
}

std::vector<Candlestick> walk(std::mt19937& rng, int count, Date end) {
  std::normal_distribution<double> step(0, 0.3);
  std::vector<Candlestick> candles;
  double price = 100;
  for (int i = 0; i < count; ++i) {
    const double close = std::max(1.0, price + step(rng));
    candles.emplace_back(price, std::max(price, close) + 0.1, std::min(price, close) - 0.1, close,
                         end.adding(-300.0 * (count - 1 - i)), 1000 + i);
    price = close;
  }
  return candles;
}

// 240 cards with snapshots, a history of 2000 alerts and a few active ones.
struct Dashboard {
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feed;
  std::vector<std::string> syms = symbols();
  std::vector<Candlestick> detailCandles;

  Dashboard() {
    bench::ensureUiApplication();
    AlertFeedStore::Environment environment;
    environment.historyFile =
        std::filesystem::temp_directory_path() / "brevants-bench-none" / "AlertHistory.json";
    feed = std::make_unique<AlertFeedStore>(std::move(environment));
    std::mt19937 rng(3);
    const Date end = now();
    std::map<std::string, AlertCardSnapshot> map;
    for (const std::string& s : syms) {
      for (const std::string& g : kGranularities) {
        AlertCardSnapshot snap;
        snap.symbol = s;
        snap.granularity = g;
        snap.minuteCount = 3000;
        snap.tfCount = 200;
        snap.candles = walk(rng, 40, end);
        snap.lastPrice = snap.candles.back().close;
        snap.indicators = makeIndicatorSnapshot(snap.candles, 20);
        snap.revision = 1;
        map[cardKey(s, g)] = std::move(snap);
      }
    }
    snapshots.snapshots.set(std::move(map));
    detailCandles = walk(rng, 300, end);
    std::vector<Brevant> history;
    for (int i = 0; i < 2000; ++i) {
      Brevant a;
      a.symbol = i % 2 ? syms[0] : syms[static_cast<size_t>(i) % syms.size()];
      a.granularity = i % 2 ? "5m" : kGranularities[static_cast<size_t>(i) % kGranularities.size()];
      a.side = i % 3 ? Brevant::Side::long_ : Brevant::Side::short_;
      a.pattern = patternFromRawValue(5 + i % 17).value();
      a.price = 100;
      a.rsi = 20;
      a.candleTime = detailCandles[static_cast<size_t>(299 - i % 300)].timestamp;
      a.createdAt = end.adding(-60.0 * i);
      a.dismissAt = a.createdAt.adding(900);
      a.id = alertId(a.symbol, a.granularity, a.pattern, a.side, a.candleTime) + std::to_string(i);
      history.push_back(std::move(a));
    }
    feed->replaceHistory(history);
    // Active alerts on several cards of the first (visible) section, and a few further down.
    std::vector<Brevant> active{history[0], history[1], history[2]};
    for (int i = 1; i < 5; ++i) {
      Brevant a = history[static_cast<size_t>(i) * 8];
      a.symbol = syms[static_cast<size_t>(i)];
      a.granularity = kGranularities[0];
      a.id = alertId(a.symbol, a.granularity, a.pattern, a.side, a.candleTime);
      a.dismissAt = end.adding(600);
      active.push_back(a);
    }
    feed->active.set(active);
  }
};

Dashboard& dashboard() {
  static Dashboard* instance = new Dashboard;
  return *instance;
}

void BM_GridModel240TilesWith2000Alerts(benchmark::State& state) {
  Dashboard& d = dashboard();
  for (auto _ : state) {
    auto sections = AlertWatchlistCardGrid::sections(kGranularities, d.syms, d.snapshots.snapshots.get(),
                                                     d.feed->active.get(), d.feed->todaySummaries(now()));
    benchmark::DoNotOptimize(sections);
  }
}
BENCHMARK(BM_GridModel240TilesWith2000Alerts)->Unit(benchmark::kMillisecond);

// The dashboard's card grid as a user meets it: a 1180 × 780 window on 30 symbols × 8 timeframes
// with data and alerts, painted through the window's backing store.
struct GridWindow {
  AlertWatchlistCardGrid grid;
  explicit GridWindow(Dashboard& d)
      : grid(kGranularities, d.syms, d.snapshots, *d.feed, nullptr, AlertSessionPort{nullptr, nullptr}) {
    grid.resize(1180, 780);
    grid.show();
    settle();
  }
  static void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
  int visibleTiles() {
    const QRect view = grid.viewport()->rect();
    int n = 0;
    for (auto* section : grid.sectionViews())
      for (const std::string& s : section->model().symbols)
        if (auto* tile = section->tile(cardKey(s, section->model().granularity));
            tile && view.intersects(QRect(tile->mapTo(grid.viewport(), QPoint(0, 0)), tile->size())))
          ++n;
    return n;
  }
};

// Everything visible painted again (an expose, a hover elsewhere, the countdown of another tile).
void BM_GridRepaintVisible1180x780(benchmark::State& state) {
  GridWindow w(dashboard());
  QImage frame(w.grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    w.grid.QWidget::render(&frame);  // the grid's own render() re-reads the stores
    benchmark::ClobberMemory();
  }
  state.counters["visible_tiles"] = w.visibleTiles();
}
BENCHMARK(BM_GridRepaintVisible1180x780)->Unit(benchmark::kMillisecond);

// One notch of a mouse wheel over the grid, down and up in turn, to the painted frame.
void BM_GridWheelScrollStep(benchmark::State& state) {
  GridWindow w(dashboard());
  QWidget* viewport = w.grid.viewport();
  w.grid.verticalScrollBar()->setValue(400);
  GridWindow::settle();
  int direction = -1;
  for (auto _ : state) {
    QWheelEvent wheel(QPointF(300, 300), viewport->mapToGlobal(QPointF(300, 300)), QPoint(),
                      QPoint(0, 120 * direction), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    GridWindow::settle();
    direction = -direction;
  }
  state.counters["visible_tiles"] = w.visibleTiles();
}
BENCHMARK(BM_GridWheelScrollStep)->Unit(benchmark::kMillisecond);

// The window dragged 40 points wider and back: layout and paint of the new frame.
void BM_GridWindowResize(benchmark::State& state) {
  GridWindow w(dashboard());
  int width = 1180;
  for (auto _ : state) {
    width = width == 1180 ? 1220 : 1180;
    w.grid.resize(width, 780);
    GridWindow::settle();
  }
  state.counters["visible_tiles"] = w.visibleTiles();
}
BENCHMARK(BM_GridWindowResize)->Unit(benchmark::kMillisecond);

// The window dragged wider 3 points a step through 1100–1247 and again: every step gives the
// tiles a width none of the recent steps had, as a real drag does (nothing painted at a width
// seen before can be reused).
void BM_GridWindowResizeNewWidth(benchmark::State& state) {
  GridWindow w(dashboard());
  int step = 0;
  for (auto _ : state) {
    w.grid.resize(1100 + 3 * (step++ % 50), 780);
    GridWindow::settle();
  }
  state.counters["visible_tiles"] = w.visibleTiles();
}
BENCHMARK(BM_GridWindowResizeNewWidth)->Unit(benchmark::kMillisecond);

// The 240 tiles of the grid painted one after another into one tile-sized surface.
void BM_Paint240Tiles(benchmark::State& state) {
  Dashboard& d = dashboard();
  const auto sections = AlertWatchlistCardGrid::sections(kGranularities, d.syms, d.snapshots.snapshots.get(),
                                                         d.feed->active.get(), d.feed->todaySummaries(now()));
  std::vector<AlertCardModel> tiles;
  for (const auto& section : sections)
    for (const std::string& s : section.symbols) tiles.push_back(section.tile(s));
  QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    for (const AlertCardModel& tile : tiles)
      AlertCardView::paintCard(painter, tile, QRectF(6, 6, 376, AlertCardView::cardHeight(tile)), false,
                               now());
  }
  state.counters["tiles"] = static_cast<double>(tiles.size());
}
BENCHMARK(BM_Paint240Tiles)->Unit(benchmark::kMillisecond);

void BM_DetailModel2000Alerts300Candles(benchmark::State& state) {
  Dashboard& d = dashboard();
  AlertCardDetailModel::Inputs in;
  in.symbol = d.syms[0];
  in.granularities = kGranularities;
  in.granularity = "5m";
  in.candles = d.detailCandles;
  in.selectedAlertID = d.feed->history.get()[5].id;
  in.snapshots = &d.snapshots.snapshots.get();
  in.active = &d.feed->active.get();
  in.history = &d.feed->history.get();
  in.now = now();
  for (auto _ : state) {
    auto model = AlertCardDetailModel::build(in);
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_DetailModel2000Alerts300Candles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevants
