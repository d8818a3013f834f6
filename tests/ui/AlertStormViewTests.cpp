// The active-alerts strip and the card grid in a storm of tens of thousands of active alerts: what
// one more alert, a burst and an expiry touch, and where the keyboard focus stays meanwhile.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "signals/Granularity.h"
#include "support/TestEnvironment.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/cards/AlertCardView.h"
#include "ui/cards/AlertGranularitySectionView.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertSessionPort.h"

namespace brevants {
namespace {

using testing::testMainQueue;

const std::vector<std::string> kTimeframes{"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};

std::vector<std::string> symbols() {
  std::vector<std::string> out;
  for (const char* s : {"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "META", "TSLA", "AMD", "NFLX", "AVGO",
                        "JPM",  "BAC",  "WMT",  "KO",   "PEP",   "XOM",  "CVX",  "DIS", "INTC", "CSCO",
                        "ORCL", "CRM",  "ADBE", "QCOM", "TXN",   "SPY",  "QQQ",  "IWM", "DIA",  "GLD"})
    out.push_back(s);
  return out;
}

// Alert `n` of a storm: the alerts go round the 240 cards, and a later alert is dismissed later.
Brevant stormAlert(int n, Date dismissAt) {
  static const std::vector<std::string> kSymbols = symbols();
  Brevant a;
  a.id = "storm-" + std::to_string(n);
  a.symbol = kSymbols[size_t(n) % kSymbols.size()];
  a.granularity = kTimeframes[size_t(n) / kSymbols.size() % kTimeframes.size()];
  a.side = n % 3 ? Brevant::Side::long_ : Brevant::Side::short_;
  a.pattern = Pattern::hammer;
  a.price = 100;
  a.rsi = 20;
  a.createdAt = testMainQueue().now();
  a.candleTime = a.createdAt;
  a.dismissAt = dismissAt;
  return a;
}

// The strip over the grid of 30 symbols × 8 timeframes, in a window of the dashboard's size, fed by
// a private feed whose alerts make no sound.
struct StormWindow {
  std::unique_ptr<AlertFeedStore> feed = cardtests::makeFeed();
  AlertCardSnapshotStore snapshots;
  QWidget window;
  QPushButton* before = new QPushButton("before", &window);
  BrevantsActiveStrip* strip = new BrevantsActiveStrip(
      feed->active, [this](const std::string& id) { feed->performOnMain(id); }, &window);
  AlertWatchlistCardGrid* grid = nullptr;
  Date start = testMainQueue().now();
  int made = 0;

  explicit StormWindow(bool withGrid = true) {
    auto* column = new QVBoxLayout(&window);
    column->addWidget(before);
    column->addWidget(strip);
    if (withGrid) {
      grid = new AlertWatchlistCardGrid(kTimeframes, symbols(), snapshots, *feed, &window,
                                        AlertSessionPort{nullptr, nullptr});
      column->addWidget(grid, 1);
    } else {
      column->addStretch(1);
    }
    window.resize(1400, 900);
    window.show();
    QApplication::setActiveWindow(&window);
    settle();
  }
  ~StormWindow() {
    window.hide();
    feed->active.set({});
    settle();
  }
  // `count` alerts, the oldest dismissed first, one second apart from 10 minutes on.
  void hold(int count) {
    std::vector<Brevant> alerts;
    for (int n = count; n-- > 0;) alerts.push_back(stormAlert(n, start.adding(600 + n)));
    made = count;
    feed->active.set(std::move(alerts));
    settle();
  }
  Brevant next() {
    const int n = made++;
    return stormAlert(n, start.adding(600 + n));
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) testMainQueue().runDue();
    QApplication::processEvents();
  }
  QScrollBar* bar() const { return strip->scrollArea()->horizontalScrollBar(); }
};

QPushButton* dismissOf(QWidget* chip) {
  return chip->findChild<QPushButton*>("dismiss");
}

std::string idOf(const QWidget* chip) {
  return chip->property("alertId").toString().toStdString();
}

// The chip shows whole inside the strip's row, clear of the marks that count the chips beyond.
bool inSight(BrevantsActiveStrip* strip, QWidget* chip) {
  if (!chip || !chip->isVisible()) return false;
  QWidget* viewport = strip->scrollArea()->viewport();
  const QRect shown(chip->mapTo(strip, QPoint(0, 0)), chip->size());
  if (!QRect(viewport->mapTo(strip, QPoint(0, 0)), viewport->size()).contains(shown)) return false;
  for (QPushButton* mark : {strip->moreLeft(), strip->moreRight()})
    if (mark->isVisible() && QRect(mark->mapTo(strip, QPoint(0, 0)), mark->size()).intersects(shown))
      return false;
  return true;
}

QWidget* chipOf(BrevantsActiveStrip* strip, const std::string& id) {
  for (QWidget* chip : strip->chips())
    if (idOf(chip) == id) return chip;
  return nullptr;
}

// At most this many chips are built in a row 1,400 wide: those in view and half a view either side.
constexpr int kBuiltAtMost = 40;

// Tens of thousands of alerts: the row holds them all, in order, with widgets only for the chips in
// and near view, wherever it is scrolled to.
TEST(AlertStormViews, ThirtyThousandAlertsKeepChipWidgetsOnlyForWhatIsInView) {
  StormWindow w(false);
  w.hold(30'000);
  BrevantsActiveStrip* strip = w.strip;
  ASSERT_EQ(strip->chipCount(), 30'000u);
  const std::vector<std::string> ids = strip->chipIds();
  EXPECT_EQ(ids.front(), "storm-29999");
  EXPECT_EQ(ids.back(), "storm-0");
  EXPECT_LE(strip->chips().size(), kBuiltAtMost);
  EXPECT_EQ(strip->chipsBuilt(), uint64_t(strip->chips().size()));
  ASSERT_FALSE(strip->chips().isEmpty());
  EXPECT_EQ(idOf(strip->chips().front()), "storm-29999");
  // The right mark counts every chip that does not end inside the view.
  const int view = strip->scrollArea()->viewport()->width();
  const auto endsInView =
      std::ranges::count_if(strip->chips(), [&](QWidget* c) { return c->x() + c->width() <= view; });
  EXPECT_EQ(strip->moreRight()->text().split(' ').front().toInt(), 30'000 - int(endsInView));

  // Scrolled to its end, to its middle and back: the chips in view are the alerts at that place.
  for (const int value : {w.bar()->maximum(), w.bar()->maximum() / 2, 0}) {
    SCOPED_TRACE(value);
    w.bar()->setValue(value);
    QApplication::processEvents();
    const QList<QWidget*> chips = strip->chips();
    EXPECT_LE(chips.size(), kBuiltAtMost);
    ASSERT_FALSE(chips.isEmpty());
    const auto first = std::ranges::find(ids, idOf(chips.front()));
    ASSERT_NE(first, ids.end());
    for (int i = 0; i < chips.size(); ++i) {
      ASSERT_LT(first + i, ids.end());
      EXPECT_EQ(idOf(chips[i]), first[i]) << i;
      if (i > 0) {
        EXPECT_EQ(chips[i]->x(), chips[i - 1]->x() + chips[i - 1]->width() + 10) << i;
      }
    }
    if (value == w.bar()->maximum()) {
      EXPECT_EQ(idOf(chips.back()), "storm-0");
      EXPECT_TRUE(inSight(strip, chips.back()));
      EXPECT_FALSE(strip->moreRight()->isVisible());
    }
  }
  EXPECT_LE(int(strip->chipsBuilt() - strip->chipsDestroyed()), kBuiltAtMost);
}

// One more alert, a burst of 240 and the expiry of the oldest alerts, at 30,000 active alerts: the
// strip builds the chips that come into view and no other, the grid re-renders the cards whose
// newest alert or summary changed and looks at no other card.
TEST(AlertStormViews, PublishAndExpiryAtThirtyThousandAlertsTouchOnlyWhatChanged) {
  StormWindow w;
  w.hold(30'000);
  BrevantsActiveStrip* strip = w.strip;
  AlertWatchlistCardGrid* grid = w.grid;
  ASSERT_NE(grid, nullptr);
  const uint64_t builtAtStart = strip->chipsBuilt();
  EXPECT_LE(builtAtStart, uint64_t(kBuiltAtMost));

  struct Counts {
    uint64_t built, destroyed, examined, refreshed;
  };
  auto counts = [&] {
    return Counts{strip->chipsBuilt(), strip->chipsDestroyed(), grid->tilesExamined(),
                  grid->tilesRefreshed()};
  };
  auto tileOf = [&](const Brevant& alert) {
    for (auto* section : grid->sectionViews())
      if (section->model().granularity == alert.granularity)
        return section->tile(cardKey(alert.symbol, alert.granularity));
    return static_cast<AlertCardView*>(nullptr);
  };

  // One more alert.
  {
    const Counts was = counts();
    const Brevant alert = w.next();
    w.feed->publish(alert);
    w.settle();
    const Counts is = counts();
    EXPECT_EQ(is.built - was.built, 1u);
    EXPECT_LE(is.destroyed - was.destroyed, 2u);
    EXPECT_EQ(idOf(strip->chips().front()), alert.id);
    EXPECT_EQ(is.examined - was.examined, 1u);
    EXPECT_EQ(is.refreshed - was.refreshed, 1u);
    AlertCardView* tile = tileOf(alert);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->model().alert.has_value());
    EXPECT_EQ(tile->model().alert->id, alert.id);
    ASSERT_TRUE(tile->model().history.has_value());
    EXPECT_EQ(tile->model().history->totalCount, 1);
  }

  // A burst of 240 in one turn, one on each card.
  {
    const Counts was = counts();
    std::vector<Brevant> burst;
    for (int i = 0; i < 240; ++i) burst.push_back(w.next());
    for (const Brevant& alert : burst) w.feed->publish(alert);
    w.settle();
    const Counts is = counts();
    EXPECT_LE(is.built - was.built, uint64_t(kBuiltAtMost));
    EXPECT_LE(strip->chips().size(), kBuiltAtMost);
    EXPECT_EQ(idOf(strip->chips().front()), burst.back().id);
    EXPECT_EQ(is.examined - was.examined, 240u);
    EXPECT_EQ(is.refreshed - was.refreshed, 240u);
    for (const Brevant& alert : burst) {
      AlertCardView* tile = tileOf(alert);
      ASSERT_NE(tile, nullptr);
      ASSERT_TRUE(tile->model().alert.has_value());
      EXPECT_EQ(tile->model().alert->id, alert.id);
    }
  }

  // The 100 oldest alerts expire: none is in view or the newest of its card.
  {
    const Counts was = counts();
    testMainQueue().advance(w.start.adding(600 + 99.5).epoch() - testMainQueue().now().epoch());
    w.settle();
    ASSERT_EQ(w.feed->active.get().size(), 30'241u - 100u);
    ASSERT_EQ(strip->chipCount(), 30'241u - 100u);
    const Counts is = counts();
    EXPECT_EQ(is.built, was.built);
    EXPECT_EQ(is.destroyed, was.destroyed);
    EXPECT_EQ(is.examined, was.examined);
    EXPECT_EQ(is.refreshed, was.refreshed);
  }

  // A card's newest alert dismissed: that card alone shows the alert before it.
  {
    const Brevant& shown = *w.feed->active.newestOfCard("AAPL_1h");
    const std::string id = shown.id;
    const Counts was = counts();
    w.feed->removeActive(id);
    w.settle();
    const Counts is = counts();
    EXPECT_EQ(is.examined - was.examined, 1u);
    EXPECT_EQ(is.refreshed - was.refreshed, 1u);
    AlertCardView* tile = grid->sectionViews().front()->tile("AAPL_1h");
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->model().alert.has_value());
    EXPECT_NE(tile->model().alert->id, id);
    EXPECT_EQ(tile->model().alert->id, w.feed->active.newestOfCard("AAPL_1h")->id);
  }
}

// The chip that has the focus stays where the user sees it while chips arrive in front of it and
// expire behind it, and Space dismisses that chip, the one the user sees.
TEST(AlertStormViews, TheFocusedChipStaysInSightWhileOthersComeAndGo) {
  StormWindow w(false);
  w.hold(200);
  BrevantsActiveStrip* strip = w.strip;
  // Half a second before the oldest alert's dismissal.
  testMainQueue().advance(599.5);
  w.settle();
  // The keyboard on the fourth chip.
  w.before->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QWidget* focusedChip = QApplication::focusWidget()->parentWidget();
  const std::string focusedId = idOf(focusedChip);
  ASSERT_EQ(focusedId, strip->chipIds()[3]);
  ASSERT_TRUE(inSight(strip, focusedChip));
  const QPoint where = focusedChip->mapTo(&w.window, QPoint(0, 0));

  // 50 chips arrive in front of it, a few per turn, while the 50 oldest expire behind it.
  for (int turn = 0; turn < 10; ++turn) {
    SCOPED_TRACE(turn);
    for (int i = 0; i < 5; ++i) w.feed->publish(w.next());
    testMainQueue().advance(5);
    w.settle();
    QWidget* chip = chipOf(strip, focusedId);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), dismissOf(chip));
    EXPECT_TRUE(inSight(strip, chip));
    EXPECT_EQ(chip->mapTo(&w.window, QPoint(0, 0)), where);
  }
  ASSERT_EQ(strip->chipIds()[53], focusedId);
  EXPECT_EQ(strip->chipCount(), 200u);
  EXPECT_FALSE(w.feed->isActive("storm-49"));

  // Space dismisses the chip in sight, and the focus goes to the chip that takes its place, in sight.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  w.settle();
  EXPECT_FALSE(w.feed->isActive(focusedId));
  const std::string heir = strip->chipIds()[53];
  QWidget* chip = chipOf(strip, heir);
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), dismissOf(chip));
  EXPECT_TRUE(inSight(strip, chip));
  EXPECT_EQ(chip->mapTo(&w.window, QPoint(0, 0)), where);

  // Scrolled away from the focused chip, Space brings it back into sight and dismisses nothing.
  w.bar()->setValue(w.bar()->maximum());
  QApplication::processEvents();
  ASSERT_FALSE(inSight(strip, chip));
  const size_t count = strip->chipCount();
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    w.bar()->setValue(w.bar()->maximum());
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), key);
    w.settle();
    EXPECT_TRUE(w.feed->isActive(heir));
    EXPECT_EQ(strip->chipCount(), count);
    EXPECT_TRUE(inSight(strip, chip));
  }
}

// A focused chip that expires while another window is active hands the window's focus to the chip
// that takes its place, which the window then gives the keyboard when it is active again.
TEST(AlertStormViews, AFocusedChipThatExpiresWhileTheWindowIsInactiveHandsTheFocusOn) {
  StormWindow w(false);
  w.hold(3);
  BrevantsActiveStrip* strip = w.strip;
  const std::vector<std::string> ids = strip->chipIds();
  QWidget* middle = chipOf(strip, ids[1]);
  ASSERT_NE(middle, nullptr);
  dismissOf(middle)->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), dismissOf(middle));
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_EQ(w.window.focusWidget(), dismissOf(middle));

  w.feed->removeActive(ids[1]);
  w.settle();
  QWidget* heir = chipOf(strip, ids[2]);
  ASSERT_NE(heir, nullptr);
  EXPECT_EQ(w.window.focusWidget(), dismissOf(heir));
  QApplication::setActiveWindow(&w.window);
  EXPECT_EQ(QApplication::focusWidget(), dismissOf(heir));
}

// The focus stays in the row when the chips it could go to are new ones: a focused chip that expires
// with every chip behind it, while others arrive, hands it to the nearest new chip; and Tab walks on
// past the chips built so far, building each as it comes into view.
TEST(AlertStormViews, TabAndAnExpiringFocusedChipReachChipsBuiltLater) {
  StormWindow w(false);
  w.hold(3);
  BrevantsActiveStrip* strip = w.strip;
  QWidget* oldest = chipOf(strip, "storm-0");
  ASSERT_NE(oldest, nullptr);
  dismissOf(oldest)->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 2; ++i) w.feed->publish(w.next());
  w.feed->active.removeDismissedBy(w.start.adding(600 + 2));
  w.settle();
  ASSERT_EQ(strip->chipIds(), (std::vector<std::string>{"storm-4", "storm-3"}));
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused, dismissOf(chipOf(strip, "storm-3")));

  // A thousand chips: Tab walks them in order, each in sight, far beyond the chips first built.
  w.hold(1000);
  w.before->setFocus(Qt::TabFocusReason);
  const std::vector<std::string> ids = strip->chipIds();
  for (size_t i = 0; i < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* chip = QApplication::focusWidget()->parentWidget();
    ASSERT_EQ(idOf(chip), ids[i]) << i;
    EXPECT_TRUE(inSight(strip, chip)) << i;
  }
  EXPECT_LE(strip->chips().size(), kBuiltAtMost + 1);
  // Shift+Tab from what follows the strip lands on its last chip, built for it.
  w.before->setFocus(Qt::TabFocusReason);
  QTest::keyClick(w.before, Qt::Key_Backtab);
  QWidget* last = QApplication::focusWidget() ? QApplication::focusWidget()->parentWidget() : nullptr;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(idOf(last), ids.back());
  EXPECT_TRUE(inSight(strip, last));
}

}  // namespace
}  // namespace brevants
