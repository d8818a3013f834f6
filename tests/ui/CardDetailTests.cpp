#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <limits>

#include "CardDetailTestSupport.h"
#include "CardTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertTestSupport.h"
#include "support/TestEnvironment.h"
#include "ui/Palette.h"
#include "ui/cards/AlertCandlestickCanvas.h"
#include "ui/cards/AlertTexts.h"
#include "ui/cards/IndicatorStripView.h"
#include "ui/detail/AlertCardDetailModel.h"
#include "ui/detail/AlertCardDetailView.h"
#include "ui/detail/AlertHistoryTable.h"

namespace brevants {
namespace {

using namespace cardtests;

const Date t0 = Date::fromEpoch(1'767'628'800);

// Candles after the alert's candle reach a high of 102.50 and a low of 99.00.
std::vector<Candlestick> laterCandles() {
  return {makeCandle(100, 200, 1, 100, t0),  // the alert's own candle: left out
          makeCandle(100, 101, 99.5, 100.5, t0.adding(300)),
          makeCandle(100.5, 102.5, 99, 101, t0.adding(600))};
}

TEST(CardHistory, RowMetricsInTheAlertsDirection) {
  const auto candles = laterCandles();
  struct Case {
    Brevant::Side side;
    std::optional<double> current;
    HistoryRowMetrics expected;
  } cases[] = {
      {Brevant::Side::long_, 101.0, {1.0, 2.5, -1.0}},
      {Brevant::Side::short_, 101.0, {-1.0, 1.0, -2.5}},
      {Brevant::Side::long_, 100.0, {0.0, 2.5, -1.0}},
      {Brevant::Side::long_, std::nullopt, {std::nullopt, 2.5, -1.0}},
  };
  for (const Case& c : cases) {
    const Brevant alert = makeAlert("AAPL", "5m", c.side, Pattern::five, 100, t0, t0);
    const HistoryRowMetrics m = AlertCardDetailModel::historyRowMetrics(alert, candles, c.current);
    ASSERT_EQ(m.since.has_value(), c.expected.since.has_value());
    if (m.since) {
      EXPECT_NEAR(*m.since, *c.expected.since, 1e-9);
    }
    EXPECT_NEAR(*m.best, *c.expected.best, 1e-9);
    EXPECT_NEAR(*m.worst, *c.expected.worst, 1e-9);
  }
  // Never in the alert's favour: best is negative, nothing is clamped.
  const std::vector<Candlestick> falling{makeCandle(99.5, 99.5, 98, 98.5, t0.adding(60))};
  const auto m = AlertCardDetailModel::historyRowMetrics(
      makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 100, t0, t0), falling, std::nullopt);
  EXPECT_NEAR(*m.best, -0.5, 1e-9);
  EXPECT_NEAR(*m.worst, -2.0, 1e-9);
  // No later candle: no best or worst.
  const std::vector<Candlestick> own{makeCandle(100, 101, 99, 100, t0)};
  EXPECT_FALSE(AlertCardDetailModel::historyRowMetrics(
                   makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 100, t0, t0), own, 100.0)
                   .best.has_value());
}

TEST(CardHistory, AnAlertPriceThatCannotBeDividedByGivesNoMetrics) {
  const auto candles = laterCandles();
  for (double price :
       {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const Brevant alert = makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, price, t0, t0);
    EXPECT_EQ(AlertCardDetailModel::historyRowMetrics(alert, candles, 101.0), HistoryRowMetrics{}) << price;
  }
  EXPECT_EQ(AlertHistoryTable::metricText(std::nullopt), QStringLiteral("—"));
  EXPECT_EQ(AlertHistoryTable::metricText(1.25), QStringLiteral("+1.25%"));
  EXPECT_EQ(AlertHistoryTable::metricColor(0.0), Palette::secondary());
  EXPECT_EQ(AlertHistoryTable::metricColor(-0.4), Palette::red());
}

TEST(CardPatterns, GroupsByCountThenRawValue) {
  std::vector<Brevant> alerts;
  auto add = [&](Pattern p, Brevant::Side side) {
    alerts.push_back(makeAlert("AAPL", "5m", side, p, 100, t0.adding(alerts.size() * 60), t0));
  };
  for (int i = 0; i < 3; ++i) add(Pattern::engulfing, i == 0 ? Brevant::Side::short_ : Brevant::Side::long_);
  add(Pattern::hammer, Brevant::Side::long_);
  for (int i = 0; i < 3; ++i) add(Pattern::five, Brevant::Side::long_);
  std::vector<const Brevant*> pointers;
  for (const Brevant& a : alerts) pointers.push_back(&a);
  const auto groups = AlertCardDetailModel::patternGroups(pointers);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].pattern, Pattern::five);
  EXPECT_EQ(groups[1].pattern, Pattern::engulfing);
  EXPECT_EQ(groups[2].pattern, Pattern::hammer);
  EXPECT_EQ(groups[1].longCount(), 2);
  EXPECT_EQ(groups[1].shortCount(), 1);
  EXPECT_EQ(groups[1].alerts.front(), &alerts[0]);
}

TEST(CardDetailModel, DerivationsFromStoresAndCandles) {
  const std::map<std::string, AlertCardSnapshot> snapshots{{"AAPL_5m", makeSnapshot("AAPL", "5m", 150, 4)},
                                                           {"AAPL_30m", makeSnapshot("AAPL", "30m", 151, 1)}};
  std::vector<Brevant> history;
  for (int i = 0; i < 30; ++i)
    history.push_back(makeAlert("AAPL", "5m", i % 3 ? Brevant::Side::long_ : Brevant::Side::short_,
                                Pattern::six, 100, t0.adding(-60.0 * i), t0.adding(-60.0 * i)));
  history.push_back(makeAlert("AAPL", "5M", Brevant::Side::long_, Pattern::six, 100, t0, t0));  // other card
  history.push_back(makeAlert("AAPL", "15m", Brevant::Side::short_, Pattern::six, 100, t0, t0));
  ActiveAlerts active;
  active.set({makeAlert("AAPL", "30m", Brevant::Side::short_, Pattern::seven, 100, t0, t0)});
  std::vector<Candlestick> candles;
  for (int i = 0; i < 300; ++i)
    candles.push_back(makeCandle(100 + i, 101 + i, 99 + i, 100.5 + i, t0.adding(60.0 * i)));

  AlertCardDetailModel::Inputs in;
  in.symbol = "aapl";
  in.granularities = {"5m", "15m", "30m"};
  in.granularity = "5m";
  in.candles = candles;
  in.selectedAlertID = history[1].id;
  in.snapshots = &snapshots;
  in.active = &active;
  in.history = &history;
  in.now = t0;
  const AlertCardDetailModel m = AlertCardDetailModel::build(in);
  EXPECT_EQ(m.cardKey, "AAPL_5m");
  EXPECT_EQ(m.cardHistory.size(), 30u);
  EXPECT_EQ(m.longCount, 20);
  EXPECT_EQ(m.chartCandles.size(), 90u);
  EXPECT_EQ(m.currentPrice, candles.back().close);
  EXPECT_NEAR(*m.changePercent, (candles.back().close - candles[210].open) / candles[210].open * 100, 1e-9);
  EXPECT_EQ(m.shownRows, 25u);
  EXPECT_EQ(m.rowMetrics.size(), 25u);
  ASSERT_EQ(m.chartMarkers.size(), 30u);
  EXPECT_TRUE(m.chartMarkers[1].isHighlighted);
  EXPECT_FALSE(m.chartMarkers[0].isHighlighted);
  ASSERT_EQ(m.otherTimeframes.size(), 2u);
  EXPECT_EQ(m.otherTimeframes[0].granularity, "15m");
  EXPECT_FALSE(m.otherTimeframes[0].lastPrice.has_value());
  EXPECT_TRUE(m.otherTimeframes[0].lastAlert.has_value());
  EXPECT_TRUE(m.otherTimeframes[1].activeAlert.has_value());
  EXPECT_EQ(m.otherTimeframes[1].lastPrice, 151);

  in.showAllHistory = true;
  in.candles = {};
  EXPECT_EQ(AlertCardDetailModel::build(in).shownRows, 30u);
  const AlertCardDetailModel noCandles = AlertCardDetailModel::build(in);
  EXPECT_EQ(noCandles.currentPrice, 150);  // the snapshot's price
  EXPECT_FALSE(noCandles.changePercent.has_value());
}

TEST(CardDetailModel, ChangeAcrossTheChart) {
  const std::vector<Candlestick> zeroOpen{makeCandle(0, 1, 0, 1, t0)};
  EXPECT_FALSE(AlertCardDetailModel::changeAcross(zeroOpen).has_value());
  const std::vector<Candlestick> flat{makeCandle(10, 11, 9, 12, t0),
                                      makeCandle(12, 12, 9, 10, t0.adding(60))};
  EXPECT_EQ(AlertCardDetailModel::changeAcross(flat), 0.0);
}

class CardDetailSheet : public CardDetailStores {
 protected:
  // A real alert session on AAPL over the sheet's stores, whose warmup and stream the test drives.
  std::unique_ptr<AlertSessionCoordinator> aaplSession(
      const AlertSettings& settings, AlpacaWarmup::Completion& warmup,
      std::function<void(const AlpacaStreamBar&)>* onBar = nullptr) {
    return std::make_unique<AlertSessionCoordinator>(AlertSessionCoordinator::Environment{
        [] { return std::vector<std::string>{"AAPL"}; },
        [] { return true; },
        {},
        {},
        [&warmup](const auto&, double, AlpacaWarmup::Completion completion, std::stop_token) {
          warmup = std::move(completion);
        },
        AlertSessionCoordinator::StreamPort{[](const auto&) {},
                                            [] {},
                                            [onBar](auto handler) {
                                              if (onBar) *onBar = handler;
                                            },
                                            {}},
        &feed,
        &snapshots,
        &settings,
    });
  }
  // Runs the session's queue and the main queue until neither has anything left to hand over.
  static void settleSession(AlertSessionCoordinator& coordinator) {
    for (int i = 0; i < 4; ++i) {
      coordinator.drainSeriesQueue();
      testing::testMainQueue().runDue();
    }
  }

  static std::vector<Candlestick> minutes(int count, double close = 10.5) {
    std::vector<Candlestick> out;
    for (int i = 0; i < count; ++i) out.push_back(makeCandle(10, 11, 9, close, t0.adding(60.0 * i)));
    return out;
  }
};

TEST_F(CardDetailSheet, ReloadsOnShowRevisionTimeframeAndItsOwnChartOnly) {
  snapshots.snapshots.set({{"AAPL_5m", makeSnapshot("AAPL", "5m", 10, 1)}});
  charts.set({{"AAPL_5m", minutes(37)}, {"AAPL_30m", minutes(37)}});
  AlertCardDetailView sheet("AAPL", {"5m", "15m", "30m"}, "5m", snapshots, feed, session);
  EXPECT_EQ(sheet.loadCount(), 0);
  EXPECT_TRUE(requests.empty());
  sheet.show();
  EXPECT_EQ(sheet.loadCount(), 1);
  // The shown card first, then every timeframe the sheet can switch to.
  EXPECT_EQ(requests, (std::vector<std::string>{"AAPL/5m/300", "AAPL/15m/300", "AAPL/30m/300"}));
  EXPECT_EQ(following, 3);
  EXPECT_EQ(sheet.candles().size(), 37u);

  // Another card's chart changes nothing; this card's new chart is shown as it arrives.
  charts.modify([](auto& map) { map["MSFT_5m"] = minutes(5); });
  EXPECT_EQ(sheet.loadCount(), 1);
  charts.modify([](auto& map) { map["AAPL_5m"] = minutes(38); });
  EXPECT_EQ(sheet.loadCount(), 2);
  EXPECT_EQ(sheet.candles().size(), 38u);

  // Another card's snapshot or the feed re-render without a reload.
  snapshots.snapshots.set(
      {{"AAPL_5m", makeSnapshot("AAPL", "5m", 10, 1)}, {"MSFT_5m", makeSnapshot("MSFT", "5m", 1, 9)}});
  feed.replaceHistory({makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10, t0, t0)});
  running.set(false);
  EXPECT_EQ(sheet.loadCount(), 2);
  EXPECT_EQ(sheet.statusText(), QStringLiteral("Alerts stopped · showing saved history"));

  snapshots.snapshots.set({{"AAPL_5m", makeSnapshot("AAPL", "5m", 10, 2)}});
  EXPECT_EQ(sheet.loadCount(), 3);
  snapshots.snapshots.set({});  // the snapshot going away is a change too
  EXPECT_EQ(sheet.loadCount(), 4);

  sheet.toggleAlertSelection(feed.history.get()[0].id);
  sheet.toggleShowAllHistory();
  sheet.setGranularity("30m");
  EXPECT_EQ(sheet.loadCount(), 5);
  EXPECT_EQ(requests.size(), 3u);  // its chart was followed from the start
  EXPECT_EQ(following, 3);
  EXPECT_EQ(sheet.candles().size(), 37u);
  EXPECT_FALSE(sheet.selectedAlertID().has_value());
  EXPECT_FALSE(sheet.showAllHistory());
  const auto others = sheet.model().otherTimeframes;
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0].granularity, "5m");
  EXPECT_EQ(others[1].granularity, "15m");
}

TEST_F(CardDetailSheet, FallsBackToTheSnapshotsCandlesAndSelectsRowsById) {
  charts.set({{"AAPL_5m", {}}});  // the session has no candles for the card
  AlertCardSnapshot snap = makeSnapshot("AAPL", "5m", 10, 1);
  snap.candles = {makeCandle(10, 11, 9, 10, t0)};
  snapshots.snapshots.set({{"AAPL_5m", snap}});
  std::vector<Brevant> history;
  for (int i = 0; i < 26; ++i)
    history.push_back(
        makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10, t0.adding(-60.0 * i), t0));
  feed.replaceHistory(history);
  AlertCardDetailView sheet("aapl", {"5m"}, "5m", snapshots, feed, session);
  sheet.show();
  EXPECT_EQ(sheet.candles().size(), 1u);
  EXPECT_EQ(sheet.model().shownRows, 25u);
  auto* expand = sheet.findChild<QPushButton*>(QStringLiteral("expandHistory"));
  ASSERT_NE(expand, nullptr);
  EXPECT_EQ(expand->text(), QStringLiteral("Show all 26"));
  expand->click();
  EXPECT_EQ(sheet.model().shownRows, 26u);
  EXPECT_EQ(sheet.findChild<QPushButton*>(QStringLiteral("expandHistory"))->text(),
            QStringLiteral("Show fewer"));

  sheet.toggleAlertSelection(history[3].id);
  EXPECT_TRUE(sheet.model().chartMarkers[3].isHighlighted);
  sheet.toggleAlertSelection(history[3].id);
  EXPECT_FALSE(sheet.selectedAlertID().has_value());
  EXPECT_TRUE(sheet.model().otherTimeframes.empty());
  EXPECT_TRUE(sheet.footerText().startsWith(QStringLiteral("26 alerts saved on this computer · newest ")));
}

TEST_F(CardDetailSheet, ChartWidgetsBelongToTheSheetAndPublicationsUpdateItInPlace) {
  QPointer<AlertCandlestickCanvas> canvas;
  QPointer<IndicatorStripView> strip;
  {
    feed.replaceHistory({makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10, t0, t0)});
    AlertCardDetailView sheet("AAPL", {"5m", "15m"}, "5m", snapshots, feed, session);
    sheet.show();
    canvas = dynamic_cast<AlertCandlestickCanvas*>(sheet.findChild<QWidget*>("detailChart"));
    strip = dynamic_cast<IndicatorStripView*>(sheet.findChild<QWidget*>("detailIndicators"));
    ASSERT_TRUE(canvas && strip);  // owned by the sheet even while no chart shows them
    EXPECT_FALSE(canvas->isVisible());
    auto* scroll = sheet.findChild<QScrollArea*>();
    QWidget* body = scroll->widget();
    auto sectionsNow = [&] {
      std::vector<QWidget*> sections;
      for (QObject* child : body->children())
        if (child->isWidgetType()) sections.push_back(static_cast<QWidget*>(child));
      return sections;
    };
    const auto sections = sectionsNow();
    auto tables = [&] {
      std::vector<AlertHistoryTable*> found;
      for (QWidget* w : sheet.findChildren<QWidget*>())
        if (auto* t = dynamic_cast<AlertHistoryTable*>(w)) found.push_back(t);
      return found;
    };
    ASSERT_EQ(tables().size(), 1u);
    QPointer<QWidget> table = tables().front();

    // Publications that change nothing the sheet shows leave every section alone.
    snapshots.snapshots.set({{"MSFT_5m", makeSnapshot("MSFT", "5m", 1, 9)}});
    running.set(true);
    EXPECT_EQ(sectionsNow(), sections);

    // This card's bars arrive: the chart section is built around the sheet's own widgets.
    charts.set({{"AAPL_5m", minutes(40)}});
    snapshots.snapshots.set({{"AAPL_5m", makeSnapshot("AAPL", "5m", 10, 1)}});
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_TRUE(scroll->widget()->isAncestorOf(canvas));
    EXPECT_EQ(canvas->candlesticks().size(), 40u);
    QPointer<QWidget> chartSection = canvas->parentWidget()->parentWidget();
    const auto withChart = sectionsNow();

    // New candles and a new price update the chart, the history's figures and the other
    // timeframes in place: no section is rebuilt.
    charts.set({{"AAPL_5m", minutes(41, 12.5)}});
    snapshots.snapshots.set(
        {{"AAPL_5m", makeSnapshot("AAPL", "5m", 12, 2)}, {"MSFT_5m", makeSnapshot("MSFT", "5m", 2, 10)}});
    EXPECT_EQ(canvas->candlesticks().size(), 41u);
    EXPECT_EQ(sectionsNow(), withChart);
    EXPECT_EQ(canvas->parentWidget()->parentWidget(), chartSection.data());
    EXPECT_TRUE(table);  // the same table shows the new figures
    ASSERT_EQ(tables().size(), 1u);
    QWidget* row = sheet.findChild<QWidget*>("timeframe_15m");
    ASSERT_NE(row, nullptr);

    // A click on another timeframe's row switches the sheet to it; the row now stands for the
    // timeframe left, and a click on it switches back.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(sheet.granularity(), "15m");
    QWidget* back = sheet.findChild<QWidget*>("timeframe_5m");
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(sheet.granularity(), "5m");
  }
  EXPECT_TRUE(canvas.isNull());  // gone with the sheet
  EXPECT_TRUE(strip.isNull());
}

TEST_F(CardDetailSheet, FitsTheWindowItOpensOverAndScrolls) {
  std::vector<Brevant> history;
  for (int i = 0; i < 30; ++i)
    history.push_back(
        makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10, t0.adding(-60.0 * i), t0));
  feed.replaceHistory(history);
  for (QSize window : {QSize(1180, 780), QSize(960, 640), QSize(1600, 1000)}) {
    QWidget presenter;
    presenter.resize(window);
    presenter.show();
    AlertCardDetailView sheet("AAPL", {"5m"}, "5m", snapshots, feed, session, &presenter);
    sheet.show();
    QApplication::processEvents();
    EXPECT_LE(sheet.height(), std::min(820, window.height()));
    EXPECT_LE(sheet.width(), std::min(760, window.width()));
    EXPECT_LE(sheet.minimumHeight(), window.height());
    EXPECT_GT(sheet.findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
  }
}

// The paints of a window's widgets, by the frame (update request of the window) they belong to,
// each with where the widget was and, for a button, whether it was checked.
class FrameRecorder : public QObject {
 public:
  explicit FrameRecorder(QWidget* window) : window_(window) {
    QApplication::instance()->installEventFilter(this);
  }
  ~FrameRecorder() override { QApplication::instance()->removeEventFilter(this); }
  struct Paint {
    int frame;
    QWidget* widget;
    QRect geometry;  // in the window
    bool checked;
  };
  std::vector<Paint> paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && (watched == window_ || watched == window_->windowHandle()))
      ++frame_;
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      auto* button = qobject_cast<QAbstractButton*>(w);
      if (window_->isAncestorOf(w))
        paints.push_back(
            {frame_, w, QRect(w->mapTo(window_, QPoint(0, 0)), w->size()), button && button->isChecked()});
    }
    return false;
  }

 private:
  QWidget* window_;
  int frame_ = 0;
};

// A timeframe switch shows the new timeframe's chart, figures and history in the very frame that
// shows its segment chosen: everything in view is painted in that frame, where it stays.
TEST_F(CardDetailSheet, ATimeframeSwitchPaintsTheNewChartInItsFirstFrame) {
  charts.set({{"AAPL_5m", minutes(90)}, {"AAPL_1m", minutes(40, 12.5)}});
  std::vector<Brevant> history;
  for (int i = 0; i < 30; ++i)
    history.push_back(
        makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10, t0.adding(-60.0 * i), t0));
  history.push_back(makeAlert("AAPL", "1m", Brevant::Side::short_, Pattern::hammer, 12, t0, t0));
  feed.replaceHistory(history);
  AlertCardDetailView sheet("AAPL", {"5m", "1m"}, "5m", snapshots, feed, session);
  sheet.show();
  sheet.activateWindow();
  QApplication::setActiveWindow(&sheet);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  auto* canvas = sheet.findChild<AlertCandlestickCanvas*>("detailChart");
  ASSERT_NE(canvas, nullptr);
  QPushButton* oneMinute = nullptr;
  for (auto* button : sheet.findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("1m")) oneMinute = button;
  ASSERT_NE(oneMinute, nullptr);

  FrameRecorder recorder(&sheet);
  QTest::mouseClick(oneMinute, Qt::LeftButton);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_EQ(sheet.granularity(), "1m");
  ASSERT_EQ(canvas->candlesticks().size(), 40u);
  const auto chosen = std::ranges::find_if(
      recorder.paints, [&](const auto& paint) { return paint.widget == oneMinute && paint.checked; });
  ASSERT_NE(chosen, recorder.paints.end());
  auto paintedInTheFrame = [&](QWidget* w) {
    const auto painted = std::ranges::find_if(recorder.paints, [&](const auto& paint) {
      return paint.frame == chosen->frame && paint.widget == w;
    });
    return painted != recorder.paints.end() &&
           painted->geometry == QRect(w->mapTo(&sheet, QPoint(0, 0)), w->size());
  };
  // Everything in view in the body, and whatever else changed, is painted there and then.
  QWidget* body = sheet.findChild<QScrollArea*>()->widget();
  for (QWidget* w : body->findChildren<QWidget*>()) {
    if (w->isVisible() && !w->visibleRegion().isEmpty()) {
      EXPECT_TRUE(paintedInTheFrame(w))
          << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
  }
  for (const auto& paint : recorder.paints) {
    if (paint.frame > chosen->frame) {
      EXPECT_TRUE(paintedInTheFrame(paint.widget))
          << paint.widget->metaObject()->className() << " " << paint.widget->objectName().toStdString();
    }
  }
}

// The window's pixels as last painted.
QImage paintedWindow(QWidget* window) {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  auto* image = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
  return image ? image->copy() : QImage();
}

// Over a real alert session, whose charts come from its series queue a turn of the main queue
// after they are asked for: the first frame painted after a click on another timeframe is the
// one that stays, the new timeframe's 90 candles with their price and change, never first a
// stand-in of fewer candles.
TEST_F(CardDetailSheet, TheFirstFrameAfterAClickOnATimeframeIsTheSettledOne) {
  using testing::testMainQueue;
  testing::FakeAlertSettings settings;
  settings.setGranularities({"5m", "1m", "15m"});
  AlpacaWarmup::Completion warmup;
  auto session = aaplSession(settings, warmup);
  AlertSessionCoordinator& coordinator = *session;
  auto settle = [&] { settleSession(coordinator); };
  // A rising series: a chart of 40 candles shows another change than one of 90.
  std::vector<Candlestick> bars;
  for (int i = 0; i < 1500; ++i) {
    const double open = 40 + 0.01 * i;
    bars.emplace_back(open, open + 0.08, open - 0.05, open + (i % 3 ? 0.03 : -0.02), t0.adding(60.0 * i),
                      100);
  }
  coordinator.start();
  warmup(AlpacaWarmupBars{{"AAPL", bars}});
  settle();
  testMainQueue().advance(2);  // the snapshot flush
  settle();
  // What a card shows is fewer candles than the sheet's chart.
  ASSERT_LT(snapshots.snapshots.get().at("AAPL_1m").candles.size(), 90u);

  AlertCardDetailView sheet("AAPL", {"5m", "1m", "15m"}, "5m", snapshots, feed,
                            AlertSessionPort::of(coordinator));
  sheet.resize(760, 680);
  sheet.show();
  settle();
  paintedWindow(&sheet);
  auto* canvas = sheet.findChild<AlertCandlestickCanvas*>("detailChart");
  ASSERT_NE(canvas, nullptr);
  ASSERT_EQ(canvas->candlesticks().size(), 90u);

  for (const QString& timeframe : {QStringLiteral("1m"), QStringLiteral("15m"), QStringLiteral("5m")}) {
    SCOPED_TRACE(timeframe.toStdString());
    QPushButton* segment = nullptr;
    for (auto* button : sheet.findChildren<QPushButton*>())
      if (button->text() == timeframe) segment = button;
    ASSERT_NE(segment, nullptr);
    QTest::mouseClick(segment, Qt::LeftButton);
    const QImage first = paintedWindow(&sheet);
    EXPECT_EQ(canvas->candlesticks().size(), 90u);
    settle();
    const QImage settled = paintedWindow(&sheet);
    ASSERT_EQ(sheet.granularity(), timeframe.toStdString());
    EXPECT_EQ(canvas->candlesticks().size(), 90u);
    EXPECT_TRUE(first == settled);  // pixel for pixel
  }
}

// The timeframe row from the keyboard: Tab reaches every segment, Space or Return chooses the
// focused one, Left and Right the neighbouring one; Return on a segment does not close the sheet.
TEST_F(CardDetailSheet, TheTimeframeSwitchesByKeyboard) {
  charts.set({{"AAPL_5m", minutes(50)}, {"AAPL_15m", minutes(30)}, {"AAPL_30m", minutes(20)}});
  AlertCardDetailView sheet("AAPL", {"5m", "15m", "30m"}, "5m", snapshots, feed, session);
  sheet.show();
  sheet.activateWindow();
  QApplication::setActiveWindow(&sheet);
  QApplication::processEvents();
  auto segment = [&](const QString& text) -> QWidget* {
    for (auto* button : sheet.findChildren<QPushButton*>())
      if (button->text() == text) return button;
    return nullptr;
  };
  for (int i = 0; i < 10 && QApplication::focusWidget() != segment("15m"); ++i)
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), segment("15m"));
  EXPECT_EQ(sheet.granularity(), "5m");  // reaching a segment chooses nothing
  QTest::keyClick(segment("15m"), Qt::Key_Space);
  EXPECT_EQ(sheet.granularity(), "15m");
  EXPECT_EQ(sheet.candles().size(), 30u);
  QTest::keyClick(segment("15m"), Qt::Key_Right);
  EXPECT_EQ(sheet.granularity(), "30m");
  EXPECT_EQ(QApplication::focusWidget(), segment("30m"));
  QTest::keyClick(segment("30m"), Qt::Key_Left);
  QTest::keyClick(segment("15m"), Qt::Key_Left);
  EXPECT_EQ(sheet.granularity(), "5m");
  segment("30m")->setFocus(Qt::TabFocusReason);
  QTest::keyClick(segment("30m"), Qt::Key_Return);
  EXPECT_EQ(sheet.granularity(), "30m");
  EXPECT_TRUE(sheet.isVisible());
}

// The sheet over a real alert session whose series queue is busy (a bar held in its evaluation,
// as under a heavy stream): a snapshot publication, a wheel step and a timeframe switch all go
// through at once, the sheet showing what was published, and the new timeframe's candles follow
// the session's publications once the queue gets to them.
TEST_F(CardDetailSheet, AWheelStepAndATimeframeSwitchNeverWaitForTheSeriesQueue) {
  using testing::testMainQueue;
  testing::FakeAlertSettings settings;
  settings.setGranularities({"5m", "1m"});
  testing::SeriesQueueHold hold(settings);
  std::function<void(const AlpacaStreamBar&)> onBar;
  AlpacaWarmup::Completion warmup;
  auto session = aaplSession(hold, warmup, &onBar);
  AlertSessionCoordinator& coordinator = *session;
  auto settle = [&] { settleSession(coordinator); };
  auto streamed = [](const Candlestick& c) {
    return AlpacaStreamBar{"AAPL", c.open, c.high, c.low, c.close, c.volume, c.timestamp, false};
  };
  std::vector<Brevant> history;
  for (int i = 0; i < 30; ++i)
    history.push_back(
        makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10, t0.adding(-60.0 * i), t0));
  feed.replaceHistory(history);
  coordinator.start();
  warmup(AlpacaWarmupBars{{"AAPL", testing::quietSeries(t0, 600)}});
  settle();

  AlertCardDetailView sheet("AAPL", {"5m", "1m"}, "5m", snapshots, feed, AlertSessionPort::of(coordinator));
  sheet.resize(760, 640);
  sheet.show();
  settle();
  EXPECT_EQ(sheet.candles().size(), 120u);

  // The next five minutes' snapshots are built and wait on the main queue; the minute after
  // holds the series queue.
  const auto next = testing::quietSeries(t0.adding(600 * 60), 6);
  for (size_t i = 0; i < 5; ++i) onBar(streamed(next[i]));
  settle();
  testMainQueue().advance(2);
  coordinator.drainSeriesQueue();
  hold.hold();
  onBar(streamed(next[5]));
  hold.waitForHeldReader();

  testMainQueue().runDue();
  EXPECT_EQ(sheet.candles().size(), 121u);
  auto* scroll = sheet.findChild<QScrollArea*>();
  const int top = scroll->verticalScrollBar()->value();
  QWidget* viewport = scroll->viewport();
  QWheelEvent wheel(QPointF(200, 200), viewport->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_GT(scroll->verticalScrollBar()->value(), top);
  QPushButton* oneMinute = nullptr;
  for (auto* button : sheet.findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("1m")) oneMinute = button;
  ASSERT_NE(oneMinute, nullptr);
  QTest::mouseClick(oneMinute, Qt::LeftButton);
  EXPECT_EQ(sheet.granularity(), "1m");
  // The 1m chart as the session last published it, until the queue gets to the held minute.
  ASSERT_EQ(sheet.candles().size(), 300u);
  EXPECT_EQ(sheet.candles().back().timestamp, next[4].timestamp);

  hold.release();
  settle();
  EXPECT_FALSE(hold.readerGaveUp());
  testMainQueue().advance(2);  // the next snapshot flush brings the held minute
  settle();
  ASSERT_EQ(sheet.candles().size(), 300u);
  EXPECT_EQ(sheet.candles().back().timestamp, next[5].timestamp);
}

}  // namespace
}  // namespace brevants
