// Card grid, card tile, card detail sheet and pattern guide with live-looking sample data.
#include "CardScreens.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>

#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "platform/Clock.h"
#include "signals/Granularity.h"
#include "signals/IndicatorSnapshot.h"
#include "ui/cards/AlertCardView.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertCardDetailView.h"
#include "ui/patterns/PatternGuideView.h"

namespace brevants {

namespace {

// The order matters: the session's walks all draw from one generator, so moving or adding a symbol
// changes every series after it. AAPL and NFLX must stay, as must 5m and 15m below, because the
// code further down names them directly.
const std::vector<std::string> kSymbols{"SPY",  "QQQ",  "IWM",  "DIA",  "QQQM", "AAPL", "NFLX", "JPM",
                                        "BAC",  "WMT",  "KO",   "PG",   "HD",   "CAT",  "CSCO", "DIS",
                                        "UNH",  "XLK",  "XLF",  "XLE",  "SMH",  "XBI",  "GLD",  "SLV",
                                        "MAGS", "MSFT", "NVDA", "AMZN", "META", "TSLA"};
const std::vector<std::string> kTimeframes{"15m", "10m", "5m", "3m"};

// A random walk with some trend and volume, oldest first, ending at `end`.
std::vector<Candlestick> walk(std::mt19937& rng, double start, int count, double minutes, Date end) {
  std::normal_distribution<double> step(0, start * 0.0025);
  std::uniform_real_distribution<double> wick(0, start * 0.0015);
  std::uniform_real_distribution<double> volume(20'000, 180'000);
  std::vector<Candlestick> candles;
  double price = start;
  // Drawn once per walk, so the whole series leans one way. From a start of 200 it is at most 0.12
  // per candle, against a typical random step of 0.5.
  const double drift = std::uniform_real_distribution<double>(-0.0006, 0.0006)(rng) * start;
  for (int i = 0; i < count; ++i) {
    const double open = price;
    const double close = std::max(0.5, open + step(rng) + drift);
    const double high = std::max(open, close) + wick(rng);
    const double low = std::min(open, close) - wick(rng);
    // The last candle is stamped exactly `end` and the others count back from it. With 300 candles
    // of 5 minutes the first lies 299 × 5 = 1495 minutes earlier.
    candles.emplace_back(open, high, low, close, end.adding(-60.0 * minutes * (count - 1 - i)), volume(rng));
    price = close;
  }
  return candles;
}

// Hashes the symbol in base 31 and folds it into 20 up to just under 620, so a symbol has the same
// price on every run. "KO" gives 75 × 31 + 79 = 2404, which leaves 4 modulo 600, so 24.
double basePrice(const std::string& symbol) {
  double h = 0;
  for (char c : symbol) h = h * 31 + c;
  return 20 + std::fmod(h, 600);
}

// The events are processed between show() and grab() so that pending layout and polish are done
// before the picture is taken. The folder must exist already, since saving creates none. A failed
// save is reported and the run goes on.
void saveWidget(QWidget& widget, const QString& folder, const QString& name, QSize size) {
  widget.resize(size);
  widget.show();
  QApplication::processEvents();
  const QString path = QDir(folder).filePath(name + ".png");
  if (!widget.grab().save(path)) std::cerr << "could not write " << path.toStdString() << "\n";
  std::cout << path.toStdString() << "\n";
}

// Owns the stores and published values that the views are given, so it must outlive every view and
// stay where it is: port() hands out pointers to its members. The constructor builds in order, as
// the snapshots and the alerts both read the finished candle series.
struct SampleSession {
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feed = std::make_unique<AlertFeedStore>(AlertFeedStore::Environment{
      std::filesystem::temp_directory_path() / "brevants-screens-none" / "AlertHistory.json", {}, nullptr});
  Published<bool> running{true};
  std::map<std::string, std::vector<Candlestick>> series;
  Published<AlertSessionPort::ChartCandles> charts;  // every card's candles, as if each were followed

  SampleSession() {
    // The fixed seed repeats the same price shapes on each run, while the timestamps follow the
    // current time.
    std::mt19937 rng(7);
    const Date end = now();
    std::map<std::string, AlertCardSnapshot> map;
    for (const std::string& symbol : kSymbols) {
      for (const std::string& g : kTimeframes) {
        const std::string key = cardKey(symbol, g);
        series[key] = walk(rng, basePrice(symbol), 300, static_cast<double>(granularityMinutes(g)), end);
        AlertCardSnapshot s;
        s.symbol = symbol;
        s.granularity = g;
        s.minuteCount = 2940;
        // 2940 divides evenly by each timeframe: 196 candles of 15m, 294 of 10m, 588 of 5m and 980
        // of 3m.
        s.tfCount = 2940 / granularityMinutes(g);
        s.showingFallbackOneMinute = false;
        const auto& all = series[key];
        // The card gets only the last 40 candles, while the indicators below are computed over all
        // 300. A walk shorter than 40 would put this iterator before the beginning.
        s.candles.assign(all.end() - 40, all.end());
        s.lastPrice = all.back().close;
        s.indicators = makeIndicatorSnapshot(all, 20);
        s.revision = 7;
        map[key] = s;
      }
    }
    snapshots.snapshots.set(map);
    charts.set(series);

    std::vector<Brevant> history;
    const Pattern patterns[] = {Pattern::five,   Pattern::engulfing, Pattern::seven,
                                Pattern::hammer, Pattern::thirteen,  Pattern::morningStar};
    // The first 30 alerts all belong to AAPL 5m, which gives the detail sheet a full history. The
    // other 30 step through the symbols by 7, which shares no factor with the 30 symbols, so each
    // symbol gets one.
    for (int i = 0; i < 60; ++i) {
      Brevant a;
      a.symbol = i < 30 ? "AAPL" : kSymbols[static_cast<size_t>(i * 7) % kSymbols.size()];
      a.granularity = i < 30 ? "5m" : kTimeframes[static_cast<size_t>(i) % kTimeframes.size()];
      a.side = i % 3 == 0 ? Brevant::Side::short_ : Brevant::Side::long_;
      a.pattern = patterns[i % 6];
      const auto& candles = series[cardKey(a.symbol, a.granularity)];
      // Steps back three candles per alert, from index 297 for the first to 297 - 177 = 120 for
      // the last, so the unsigned index cannot wrap below zero.
      const Candlestick& c = candles[candles.size() - 3 - static_cast<size_t>(i) * 3 % 250];
      a.price = c.close;
      a.rsi = a.side == Brevant::Side::long_ ? 18 + i % 6 : 79 + i % 7;
      a.candleTime = c.timestamp;
      a.createdAt = c.timestamp.adding(60.0 * granularityMinutes(a.granularity));
      a.dismissAt = a.createdAt.adding(900);
      a.id = alertId(a.symbol, a.granularity, a.pattern, a.side, a.candleTime);
      history.push_back(a);
    }
    // Newest first, and later code relies on it: history[0] is the first AAPL 5m alert made above,
    // five minutes old, and history[2] is the third.
    std::sort(history.begin(), history.end(),
              [](const Brevant& a, const Brevant& b) { return a.createdAt > b.createdAt; });
    feed->replaceHistory(history);
    std::vector<Brevant> active;
    for (const char* symbol : {"NFLX", "KO", "XLE"}) {
      Brevant a = history[0];
      a.symbol = symbol;
      a.granularity = symbol == std::string("KO") ? "15m" : "5m";
      a.side = symbol == std::string("KO") ? Brevant::Side::short_ : Brevant::Side::long_;
      a.pattern = symbol == std::string("XLE") ? Pattern::engulfing : Pattern::nine;
      a.createdAt = now().adding(-200);
      a.dismissAt = now().adding(520);
      a.rsi = a.side == Brevant::Side::long_ ? 21.3 : 81.7;
      // The symbol alone serves as the id, which is unique here because the loop makes one alert
      // per symbol.
      a.id = symbol;
      active.push_back(a);
    }
    // This copy keeps its id, so the active AAPL alert and the newest history entry are the same
    // alert to anything that matches by id.
    Brevant aapl = history[0];
    aapl.dismissAt = now().adding(400);
    aapl.createdAt = now().adding(-120);
    active.push_back(aapl);
    feed->active.set(active);
  }

  // The candles of every card are already in `charts`, so the callback has nothing to start and
  // returns an empty subscription.
  AlertSessionPort port() {
    return {&running, &charts,
            [](const std::string&, const std::string&, int64_t) { return Subscription(); }};
  }
};

}  // namespace

void renderCardScreens(const QString& folder) {
  SampleSession session;
  {
    AlertWatchlistCardGrid grid(kTimeframes, kSymbols, session.snapshots, *session.feed, nullptr,
                                session.port());
    saveWidget(grid, folder, "card-grid", QSize(1180, 1400));
    grid.resize(1180, 1400);
    // The whole grid, every section at once.
    QWidget* content = grid.widget();
    content->resize(1180, content->sizeHint().height());
    QImage whole(content->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it needs a fill wherever the content does not
    // paint its own background.
    whole.fill(QColor(236, 236, 236));
    content->render(&whole);
    whole.save(QDir(folder).filePath("card-grid-full.png"));
  }
  {
    // The key is written out by hand and must match what cardKey() builds, or at() throws. The
    // front active alert is the NFLX one, because it was pushed first.
    AlertCardModel model{session.snapshots.snapshots.get().at("NFLX_5m"), session.feed->active.get().front(),
                         std::nullopt};
    AlertCardView tile(model, [] {});
    tile.setHovering(true);
    saveWidget(tile, folder, "card-tile-alert",
               QSize(400 + 12, static_cast<int>(AlertCardView::cardHeight(model)) + 12));
  }
  {
    AlertCardDetailView sheet("AAPL", kTimeframes, "5m", session.snapshots, *session.feed, session.port());
    sheet.resize(760, 820);
    sheet.show();
    sheet.toggleAlertSelection(session.feed->history.get()[2].id);
    QApplication::processEvents();
    saveWidget(sheet, folder, "card-detail", QSize(760, 820));
    // The sheet's whole scrolling column.
    auto* scroll = sheet.findChild<QScrollArea*>();
    QWidget* body = scroll->widget();
    QImage whole(body->size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(QColor(236, 236, 236));
    body->render(&whole);
    whole.save(QDir(folder).filePath("card-detail-full.png"));
  }
  {
    // Over the smallest window, the timeframe row reached by Tab and 15m chosen with Space.
    QWidget window;
    window.resize(960, 640);
    window.show();
    // Declared after its parent window so that it is destroyed first. The other way round, the
    // window would try to delete a child that lives on the stack.
    AlertCardDetailView sheet("AAPL", kTimeframes, "5m", session.snapshots, *session.feed, session.port(),
                              &window);
    sheet.show();
    sheet.activateWindow();
    // Until a window of the application is active, focusWidget() is null and the loop below has no
    // focused control to follow.
    QApplication::setActiveWindow(&sheet);
    QApplication::processEvents();
    // Sends one key per round: Tab until the 15m button has the focus, then Space, after which the
    // granularity ends the loop. The limit of 8 stops it if the button is never reached.
    for (int i = 0; i < 8 && sheet.granularity() != "15m"; ++i) {
      QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &sheet;
      if (auto* segment = qobject_cast<QPushButton*>(focused); segment && segment->text() == "15m")
        QTest::keyClick(segment, Qt::Key_Space);
      else
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QApplication::processEvents();
    saveWidget(sheet, folder, "card-detail-960x640-15m-by-keyboard", sheet.size());
  }
  {
    PatternGuideView guide(true, {5, 6, 7, 13, 21, 101, 102}, false, nullptr, nullptr);
    guide.resize(900, 800);
    // The window's grey behind it, as a palette: the guide's parts take their colours from it.
    QPalette grey = guide.palette();
    grey.setColor(QPalette::Window, QColor(236, 236, 236));
    guide.setPalette(grey);
    guide.setAutoFillBackground(true);
    // heightForWidth() is negative when the layout does not depend on the width, and the size hint
    // is used then. The picture is at least 800 tall either way.
    const int height = guide.heightForWidth(900) > 0 ? guide.heightForWidth(900) : guide.sizeHint().height();
    saveWidget(guide, folder, "pattern-guide", QSize(900, std::max(height, 800)));
  }
}

}  // namespace brevants
