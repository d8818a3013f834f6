/*
 * Checks the alert card grid from plain data up to painted widgets. The first tests call static
 * functions that match alerts, history and snapshots to timeframe sections, and compare models,
 * texts and draw lists without a window. Others paint tiles offscreen and compare them pixel by
 * pixel with a fresh paint of the same model. The fixture tests publish through the stores, let a
 * test-controlled main queue run what is due, and then read the models the tiles hold. Time comes
 * either from a fixed date or from that queue, so countdowns and day changes depend on calls to
 * advance or setNow.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "CardTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "platform/Calendar.h"
#include "signals/Granularity.h"
#include "ui/Palette.h"
#include "ui/cards/AlertCardView.h"
#include "ui/cards/AlertGranularitySectionView.h"
#include "ui/cards/AlertTexts.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertCardDetailView.h"

namespace brevants {
namespace {

using namespace cardtests;
using testing::testMainQueue;

// Fixed "now", in epoch seconds, for the tests that pass the time in as an argument and so need no
// queue clock.
const Date t0 = Date::fromEpoch(1'767'628'800);

// Symbols match whatever their case, and the result is keyed by the upper-cased symbol plus the
// timeframe. The timeframe itself must match exactly, case included.
TEST(CardGrid, SectionAlertsMatchTheGranularityExactlyAndTheNewestWins) {
  ActiveAlerts active;
  // Both AAPL 5m alerts carry the same dates, so time cannot separate them; the expected winner is
  // the one listed first.
  active.set({
      makeAlert("aapl", "5m", Brevant::Side::long_, Pattern::five, 100, t0, t0, "newer"),
      makeAlert("AAPL", "5m", Brevant::Side::short_, Pattern::hammer, 100, t0, t0, "older"),
      makeAlert("AAPL", "15m", Brevant::Side::long_, Pattern::six, 100, t0, t0, "other"),
      makeAlert("MSFT", "5M", Brevant::Side::long_, Pattern::six, 100, t0, t0, "case"),
  });
  const std::vector<std::string> symbols{"aapl", "MSFT", "KO"};
  const auto alerts = AlertWatchlistCardGrid::sectionAlerts("5m", symbols, active);
  // One entry is left: the 15m alert is another timeframe, "5M" differs from "5m" by case, and KO
  // has no alert at all.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.at("AAPL_5m").id, "newer");
  EXPECT_TRUE(AlertWatchlistCardGrid::sectionAlerts("1h", symbols, active).empty());
}

TEST(CardGrid, SectionHistoryMatchesOnTheKeySuffix) {
  // The two counts are today's alerts and then the total, so this summary stands for one alert
  // today out of three.
  const AlertCardHistorySummary one{Brevant::Side::long_, t0, 1, 3};
  const AlertCardHistorySummary none{Brevant::Side::long_, t0, 0, 0};
  const std::map<std::string, AlertCardHistorySummary> summaries{
      {"AAPL_15m", one}, {"AAPL_5m", one}, {"MSFT_5m", none}, {"SPY_1h", one}};
  const auto five = AlertWatchlistCardGrid::sectionHistory("5m", summaries);
  ASSERT_EQ(five.size(), 1u);  // AAPL_15m does not end with _5m; a zero total is left out
  EXPECT_TRUE(five.contains("AAPL_5m"));
  EXPECT_EQ(AlertWatchlistCardGrid::sectionHistory("15m", summaries).size(), 1u);
}

TEST(CardGrid, SectionsUseUpperCasedKeysAndPlaceholders) {
  // AAPL_1h has a snapshot, but 1h is not among the requested sections, so it must not turn up in
  // the 5m section.
  std::map<std::string, AlertCardSnapshot> snapshots{{"AAPL_5m", makeSnapshot("AAPL", "5m", 101, 3)},
                                                     {"AAPL_1h", makeSnapshot("AAPL", "1h", 99, 1)}};
  const auto sections = AlertWatchlistCardGrid::sections({"5m", "1m"}, {"aapl", "msft"}, snapshots, {}, {});
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].snapshots.size(), 1u);
  EXPECT_EQ(sections[0].tile("aapl").snapshot.lastPrice, 101);
  // A symbol without a snapshot still gets a tile: the lookup makes a placeholder with the
  // upper-cased symbol and revision 0.
  const AlertCardModel placeholder = sections[0].tile("msft");
  EXPECT_EQ(placeholder.snapshot.symbol, "MSFT");
  EXPECT_EQ(placeholder.snapshot.revision, 0);
  EXPECT_EQ(placeholder.snapshot.statusCaption(), "0 × 1m · waiting for 5m buckets");
  EXPECT_EQ(sections[1].tile("msft").snapshot.statusCaption(), "0 × 1m → 0 × 1m · need 42+ for alerts");
  EXPECT_EQ(sections[0].title(), QStringLiteral("5m timeframe"));
  // The extra parentheses keep the commas inside the braces from being read by the preprocessor as
  // separators between macro arguments.
  EXPECT_EQ((AlertGranularitySectionModel{"1h", {}, {}, {}, {}}.title()),
            QStringLiteral("1h / 60m timeframe"));
}

// The id is upper-cased but equality compares the symbol as written, so two selections can share
// an id and still be unequal. Code that looks for the same card should compare ids.
TEST(CardTile, SelectionIdAndEquality) {
  const AlertCardSelection lower{"aapl", "5m"};
  const AlertCardSelection upper{"AAPL", "5m"};
  EXPECT_EQ(lower.id(), "AAPL_5m");
  EXPECT_FALSE(lower == upper);
}

TEST(CardTile, EqualityLooksAtAlertIdAndDismissalOnly) {
  AlertCardModel a{makeSnapshot("AAPL", "5m", 100, 1),
                   makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 100, t0, t0), std::nullopt};
  AlertCardModel b = a;
  b.alert->rsi = 99;  // not compared
  EXPECT_TRUE(a == b);
  // Moving the dismissal changes the countdown on the card, so it has to count as a change even
  // though the alert's id is the same.
  b.alert->dismissAt = b.alert->dismissAt.adding(60);
  EXPECT_FALSE(a == b);
  // Starting again from a copy of the first model means each later inequality is caused by one
  // difference alone: first the snapshot's revision, then the history.
  b = a;
  b.snapshot.revision = 2;
  EXPECT_FALSE(a == b);
  b = a;
  b.history = AlertCardHistorySummary{Brevant::Side::short_, t0, 1, 1};
  EXPECT_FALSE(a == b);
}

// Minutes are rounded up, so 61 seconds read as 2 and a single second still reads as 1. Expired
// alerts give 0.
TEST(CardTexts, MinutesLeft) {
  const Date now = t0;
  // Each pair is an offset in seconds from now and the minutes expected. The infinite, NaN and
  // 1e300 offsets have no usable count in a 64-bit integer, so they must give 0 and not reach an
  // out-of-range conversion.
  const std::pair<double, int64_t> cases[] = {
      {61, 2},
      {60, 1},
      {1, 1},
      {0, 0},
      {-30, 0},
      {-1e9, 0},
      {std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {1e300, 0},
  };
  for (const auto& [offset, minutes] : cases)
    EXPECT_EQ(alertMinutesLeft(now.adding(offset), now), minutes) << offset;
  EXPECT_EQ(alertMinutesLeft(Date::fromEpoch(-std::numeric_limits<double>::infinity()), now), 0);
}

// A missing price and a NaN both show a dash. Prices have no thousands separator, and a zero
// change takes the plus sign.
TEST(CardTexts, PricesAndPercents) {
  EXPECT_EQ(dollarText(1234.5), QStringLiteral("$1234.50"));
  EXPECT_EQ(dollarText(std::nullopt), QStringLiteral("—"));
  EXPECT_EQ(dollarText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("—"));
  EXPECT_EQ(signedPercentText(1.25), QStringLiteral("+1.25%"));
  EXPECT_EQ(signedPercentText(-0.4), QStringLiteral("-0.40%"));
  EXPECT_EQ(signedPercentText(0), QStringLiteral("+0.00%"));
}

TEST(CardTile, AlertLinesAndTooltip) {
  const Brevant alert = makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::engulfing, 100, t0, t0);
  EXPECT_EQ(AlertCardView::alertLineText(alert), QStringLiteral("LONG · Engulfing · RSI 23.4"));
  // Today's count is 0 here, which drops the "today" part of the text; the summary below has 3 and
  // ends with it.
  const AlertCardHistorySummary earlier{Brevant::Side::short_, t0.adding(-3 * 86400), 0, 4};
  const QString last = AlertCardView::lastAlertText(earlier, t0);
  EXPECT_TRUE(last.startsWith(QStringLiteral("Last alert SHORT · "))) << last.toStdString();
  EXPECT_FALSE(last.contains(QStringLiteral("today")));
  const AlertCardHistorySummary today{Brevant::Side::long_, t0, 3, 4};
  EXPECT_TRUE(AlertCardView::lastAlertText(today, t0).endsWith(QStringLiteral("· 3 today")));
  EXPECT_EQ(AlertCardView::toolTipText(makeSnapshot("AAPL", "5m", 1, 1)),
            QStringLiteral("Show AAPL · 5m details and alert history"));
}

// Looks for a text operation whose whole string equals the given one. A longer text that merely
// contains it does not count, so the dash in the layout test must be drawn as a text of its own.
bool hasText(const DrawList& ops, const QString& text) {
  for (const DrawOp& op : ops)
    if (op.kind == DrawOp::Kind::text && op.text == text) return true;
  return false;
}

TEST(CardTile, LayoutOfPlaceholderAndAlertTiles) {
  const AlertCardModel placeholder{placeholderSnapshot("msft", "5m"), std::nullopt, std::nullopt};
  // The arguments after the model are the card's width, whether it is hovered and the current
  // time. Without hover the overlay list stays empty.
  const auto idle = AlertCardView::layout(placeholder, 360, false, t0);
  EXPECT_TRUE(hasText(idle.base, QStringLiteral("MSFT")));
  EXPECT_TRUE(hasText(idle.base, QStringLiteral("—")));
  EXPECT_TRUE(hasText(idle.base, QStringLiteral("Watching")));
  EXPECT_TRUE(idle.overlay.empty());
  EXPECT_DOUBLE_EQ(idle.chartRect.height(), 120);
  // The chart gives up 24 of the card's width to its side insets: 360 leaves 336.
  EXPECT_DOUBLE_EQ(idle.chartRect.width(), 360 - 24);

  AlertCardModel alerting{makeSnapshot("AAPL", "5m", 1234.5, 2),
                          makeAlert("AAPL", "5m", Brevant::Side::short_, Pattern::testerSmoke, 100, t0, t0),
                          AlertCardHistorySummary{Brevant::Side::long_, t0, 2, 5}};
  // 61 seconds round up to two minutes, hence the "2m left" expected below.
  alerting.alert->dismissAt = t0.adding(61);
  const auto hot = AlertCardView::layout(alerting, 360, true, t0);
  EXPECT_TRUE(hasText(hot.base, QStringLiteral("$1234.50")));
  EXPECT_TRUE(hasText(hot.base, QStringLiteral("SHORT")));
  EXPECT_TRUE(hasText(hot.base, QStringLiteral("P1")));
  EXPECT_TRUE(hasText(hot.base, QStringLiteral("2m left")));
  EXPECT_FALSE(hasText(hot.base, QStringLiteral("Watching")));
  // The model does have a history, but an active alert takes precedence over it, so the "Last
  // alert" line must not be drawn.
  for (const DrawOp& op : hot.base) EXPECT_FALSE(op.text.startsWith(QStringLiteral("Last alert")));
  EXPECT_TRUE(hasText(hot.overlay, QStringLiteral("Details ›")));
  // The border takes the side colour, 2.5 points wide, also while hovering.
  bool border = false;
  // The flag stays false if no outline of width 2.5 is drawn, so a wrong width fails the test just
  // as a wrong colour does.
  for (const DrawOp& op : hot.base)
    if (op.kind == DrawOp::Kind::strokeRoundedRect && op.width == 2.5) border = op.color == Palette::red();
  EXPECT_TRUE(border);
}

TEST(CardTile, APaintedCardIsReusedOnlyWhileItsPictureWouldBeTheSame) {
  auto& q = testing::testMainQueue();
  AlertCardModel model{makeSnapshot("AAPL", "5m", 101.25, 1),
                       makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::hammer, 100, q.now(), q.now()),
                       std::nullopt};
  // Forty candles a minute apart, with prices that vary by index, give the chart something uneven
  // to draw, so a misplaced or stale picture would show up in the comparison.
  for (int i = 0; i < 40; ++i)
    model.snapshot.candles.push_back(
        makeCandle(100 + i % 3, 102 + i % 5, 98, 101 - i % 2, q.now().adding(60.0 * i)));
  // 150 seconds are 2.5 minutes and show as 3m. After the 60-second advance below, 90 seconds are
  // left, which show as 2m.
  model.alert->dismissAt = q.now().adding(150);
  AlertCardView tile(model, {});
  // The widget is larger than its card by the glow margin on each side, so the height adds the
  // margin twice. The fresh paint takes the same margin off again.
  tile.resize(388, int(AlertCardView::cardHeight(model)) + 2 * AlertCardView::kGlowMargin);
  tile.show();
  // What the card looks like painted afresh on its window colour.
  auto fresh = [&](bool hovering) {
    QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
    // The card does not fill the whole widget, so the image needs the window colour underneath to
    // match what a grab of the tile shows.
    image.fill(tile.palette().color(QPalette::Window));
    QPainter painter(&image);
    const double m = AlertCardView::kGlowMargin;
    AlertCardView::paintCard(painter, tile.model(), QRectF(tile.rect()).adjusted(m, m, -m, -m), hovering,
                             now());
    return image;
  };
  // Images of different formats do not compare equal, so the grab is converted to the format the
  // fresh image uses.
  auto shown = [&] { return tile.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };

  const QImage first = shown();
  EXPECT_TRUE(tile.hasPaintedFrame());
  EXPECT_EQ(first, fresh(false));
  EXPECT_EQ(shown(), first);  // reused
  // Hover changes the picture without changing the model, so the kept frame must not be shown for
  // the other hover state.
  tile.setHovering(true);
  EXPECT_EQ(shown(), fresh(true));
  tile.setHovering(false);
  q.advance(60);  // the countdown moves from 3m to 2m left
  EXPECT_NE(shown(), first);
  EXPECT_EQ(shown(), fresh(false));
  model.snapshot.lastPrice = 99.5;
  // Model equality looks at the snapshot's revision, so the new price comes with a new revision,
  // as a real update would.
  model.snapshot.revision = 2;
  tile.setModel(model);
  // The old picture is dropped as soon as the model is set, before any repaint is asked for.
  EXPECT_FALSE(tile.hasPaintedFrame());
  EXPECT_EQ(shown(), fresh(false));
}

// A tile builds its picture from parts kept between tiles and widths (the card's glow, fill and
// border are painted narrow once and widened; a resize keeps the left-aligned texts and badges of
// the previous picture): at every width and state the result is the card painted afresh.
TEST(CardTile, TilesOfEveryWidthAndStateShowTheCardPaintedAfresh) {
  auto& q = testing::testMainQueue();
  AlertCardModel plain{makeSnapshot("AAPL", "5m", 101.25, 1), std::nullopt, std::nullopt};
  for (int i = 0; i < 40; ++i)
    plain.snapshot.candles.push_back(
        makeCandle(100 + i % 3, 102 + i % 5, 98, 101 - i % 2, q.now().adding(60.0 * i)));
  AlertCardModel seen = plain;
  seen.history = AlertCardHistorySummary{Brevant::Side::short_, q.now().adding(-300), 2, 5};
  AlertCardModel longAlert = plain;
  longAlert.alert = makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::hammer, 100, q.now(), q.now());
  longAlert.alert->dismissAt = q.now().adding(150);
  AlertCardModel shortAlert = longAlert;
  shortAlert.alert->side = Brevant::Side::short_;
  // The id changes along with the side, so this counts as a different alert and not as the long
  // one in another colour.
  shortAlert.alert->id += "-short";

  // The tiles here have no parent, so a plain parentless widget gives the same window colour they
  // are painted on.
  const QColor ground = QWidget().palette().color(QPalette::Window);
  for (const AlertCardModel& model : {plain, seen, longAlert, shortAlert}) {
    // One tile goes through all 22 combinations of width and hover, so whatever it keeps from one
    // step is there to spoil the next if it is reused wrongly.
    AlertCardView tile(model, {});
    tile.show();
    for (bool hovering : {false, true}) {
      // The widths run from very narrow to wide, and 377 comes back after 640, so the tile is also
      // shrunk to a width it had before.
      for (int width : {40, 61, 300, 341, 352, 377, 388, 399, 412, 640, 377}) {
        SCOPED_TRACE(::testing::Message() << "width " << width << (hovering ? " hovering" : "")
                                          << (model.alert     ? " alert"
                                              : model.history ? " history"
                                                              : ""));
        tile.setHovering(hovering);
        tile.resize(width, int(AlertCardView::cardHeight(model)) + 2 * AlertCardView::kGlowMargin);
        QImage fresh(tile.size(), QImage::Format_ARGB32_Premultiplied);
        fresh.fill(ground);
        {
          // The inner block ends the painter before the image is compared.
          QPainter painter(&fresh);
          const double m = AlertCardView::kGlowMargin;
          AlertCardView::paintCard(painter, model, QRectF(tile.rect()).adjusted(m, m, -m, -m), hovering,
                                   now());
        }
        EXPECT_EQ(tile.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), fresh);
      }
    }
  }
}

// Shared stores for the widget tests. The order of members matters: the feed reference needs its
// owning pointer first, and the session holds the addresses of the two published values declared
// above it. Each test makes its grid as a local, so the grid is destroyed before the stores it was
// given.
class CardGridWidget : public ::testing::Test {
 protected:
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feedStore = makeFeed();
  AlertFeedStore& feed = *feedStore;
  Published<bool> running{false};
  Published<AlertSessionPort::ChartCandles> charts;
  // The callback returns an empty subscription, so opening a detail sheet starts no chart feed.
  AlertSessionPort session{&running, &charts,
                           [](const std::string&, const std::string&, int64_t) { return Subscription(); }};
};

TEST_F(CardGridWidget, RebuildsOnlyChangedTilesAndOpensTheSheetOnTheClickedTimeframe) {
  AlertWatchlistCardGrid grid({"1h", "5m"}, {"AAPL", "msft"}, snapshots, feed, nullptr, session);
  grid.resize(900, 700);
  grid.show();
  ASSERT_EQ(grid.sectionViews().size(), 2u);
  EXPECT_EQ(grid.sectionViews()[0]->objectName(), QStringLiteral("section_1h"));
  // Section views follow the order of the timeframes passed in, so index 1 is 5m. The symbol was
  // given as "msft", yet its tile is found under the upper-cased key.
  AlertCardView* msft = grid.sectionViews()[1]->tile("MSFT_5m");
  AlertCardView* aapl = grid.sectionViews()[1]->tile("AAPL_5m");
  ASSERT_NE(msft, nullptr);
  const AlertCardModel before = aapl->model();

  // The queue is not run here: a new snapshot reaches its tile before set returns, unlike the
  // alerts in the burst test. The map holds only MSFT, so AAPL must keep its placeholder.
  snapshots.snapshots.set({{"MSFT_5m", makeSnapshot("MSFT", "5m", 410, 1)}});
  EXPECT_EQ(grid.sectionViews()[1]->tile("MSFT_5m"), msft);  // same widget, new inputs
  EXPECT_EQ(msft->model().snapshot.lastPrice, 410);
  EXPECT_EQ(aapl->model(), before);

  // The click lands in the 1h section, so both the selection and the sheet must carry 1h, although
  // 5m has a tile for the same symbol.
  QTest::mouseClick(grid.sectionViews()[0]->tile("AAPL_1h"), Qt::LeftButton);
  ASSERT_TRUE(grid.selection().has_value());
  EXPECT_EQ(*grid.selection(), (AlertCardSelection{"AAPL", "1h"}));
  auto* sheet = dynamic_cast<AlertCardDetailView*>(grid.detailSheet());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->granularity(), "1h");
  // Dismissing the sheet must clear the selection too.
  sheet->reject();
  EXPECT_FALSE(grid.selection().has_value());
}

// A burst of alerts, each publishing the active list and the history anew, reaches the cards once,
// after the turn: each card shows its newest alert and its summary, and a card none of them is on
// keeps its inputs and its painted picture.
TEST_F(CardGridWidget, ABurstOfAlertsReachesItsCardsAfterTheTurnAndNoOtherCard) {
  snapshots.snapshots.set({{"AAPL_5m", makeSnapshot("AAPL", "5m", 190, 1)},
                           {"KO_5m", makeSnapshot("KO", "5m", 61, 1)},
                           {"MSFT_1h", makeSnapshot("MSFT", "1h", 410, 1)}});
  AlertWatchlistCardGrid grid({"5m", "1h"}, {"AAPL", "KO", "MSFT"}, snapshots, feed, nullptr, session);
  grid.resize(900, 700);
  grid.show();
  (void)grid.grab();
  AlertCardView* aapl = grid.sectionViews()[0]->tile("AAPL_5m");
  AlertCardView* ko = grid.sectionViews()[0]->tile("KO_5m");
  AlertCardView* msft = grid.sectionViews()[1]->tile("MSFT_1h");
  ASSERT_TRUE(aapl && ko && msft);
  // KO gets no alert in the burst. Its model and its painted frame, which the grab above produced,
  // are the baseline that must survive.
  const AlertCardModel koBefore = ko->model();
  ASSERT_TRUE(ko->hasPaintedFrame());

  const Date t = testMainQueue().now();
  std::vector<Brevant> sent;
  // Even turns alert AAPL on 5m and odd turns MSFT on 1h. Twenty turns give ten alerts each, so
  // the newest are burst18 and burst19 and both totals are 10.
  for (int i = 0; i < 20; ++i) {
    sent.push_back(makeAlert(i % 2 ? "MSFT" : "AAPL", i % 2 ? "1h" : "5m", Brevant::Side::long_,
                             Pattern::five, 100, t.adding(i), t.adding(i), "burst" + std::to_string(i)));
    feed.active.add(sent.back());
    // The history is passed newest first, hence the reversed range.
    feed.replaceHistory({sent.rbegin(), sent.rend()});
  }
  // Alerts and history reach the cards through work left on the main queue, so the cards are read
  // only after it has run.
  testMainQueue().runDue();
  ASSERT_TRUE(aapl->model().alert.has_value());
  EXPECT_EQ(aapl->model().alert->id, "burst18");
  ASSERT_TRUE(msft->model().alert.has_value());
  EXPECT_EQ(msft->model().alert->id, "burst19");
  ASSERT_TRUE(aapl->model().history.has_value());
  EXPECT_EQ(aapl->model().history->totalCount, 10);
  EXPECT_EQ(aapl->model().snapshot.lastPrice, 190);
  EXPECT_EQ(ko->model(), koBefore);
  EXPECT_TRUE(ko->hasPaintedFrame());

  // The alerts go; their cards keep the summary alone.
  feed.active.set({});
  testMainQueue().runDue();
  EXPECT_FALSE(aapl->model().alert.has_value());
  ASSERT_TRUE(msft->model().history.has_value());
  EXPECT_EQ(msft->model().history->totalCount, 10);
  EXPECT_EQ(ko->model(), koBefore);
  feed.replaceHistory({});
  testMainQueue().runDue();
  // With an empty history the card has no summary at all, not a summary with zero counts.
  EXPECT_FALSE(aapl->model().history.has_value());
}

// Sets the user's zone for one test.
struct LocalZone {
  // The destructor removes the installed zone even when a failed ASSERT leaves the test early, so
  // later tests do not run in it. It clears the setting and does not bring back an earlier one.
  explicit LocalZone(const char* name) { TimeZone::installLocal(name); }
  ~LocalZone() { TimeZone::installLocal(std::nullopt); }
};

// "Today" is the user's local calendar day: at the first render after local midnight, whatever
// brings it, a card's count of today's alerts starts again with no new alert.
TEST_F(CardGridWidget, TodayCountsStartAgainAtTheFirstRenderOfANewDay) {
  const LocalZone zone("America/New_York");
  auto& q = testMainQueue();
  // Each case names what causes the first render after midnight. The bar publishes a new snapshot;
  // the expiry publishes nothing and relies on the active alert running out while the clock
  // advances.
  const struct {
    const char* render;
    bool alertActiveOverMidnight;
    std::function<void()> next;
  } cases[] = {
      {"a bar", false,
       [&] {
         snapshots.snapshots.set({{"AAPL_5m", makeSnapshot("AAPL", "5m", 191, 2)}});
       }},
      {"an expiry", true, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.render);
    // A minute and a half before midnight in New York, not at the end of the UTC day.
    const Date midnight = AlertFeedStore::startOfToday(q.now().adding(36 * 3600));
    // The local day that contains now plus 36 hours starts at least eleven hours ahead, even if
    // that day lasts 25 hours. The clock therefore moves forward in the second case too.
    q.setNow(midnight.adding(-90));
    snapshots.snapshots.set({{"AAPL_5m", makeSnapshot("AAPL", "5m", 190, 1)}});
    const Brevant late = makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 100, q.now(), q.now());
    feed.replaceHistory({late});
    feed.active.set(c.alertActiveOverMidnight ? std::vector{late} : std::vector<Brevant>{});
    // The grid is made after the stores are filled, and its tiles already hold the history once
    // the constructor returns, so the check before midnight needs no queue run.
    AlertWatchlistCardGrid grid({"5m"}, {"AAPL"}, snapshots, feed, nullptr, session);
    AlertCardView* tile = grid.sectionViews()[0]->tile("AAPL_5m");
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->model().history.has_value());
    EXPECT_TRUE(AlertCardView::lastAlertText(*tile->model().history, q.now()).endsWith("· 1 today"));

    q.advance(90 + 300);  // past midnight and past the alert's dismissal
    c.next();
    q.runDue();
    EXPECT_FALSE(tile->model().alert.has_value());
    ASSERT_TRUE(tile->model().history.has_value());
    // Only the daily count starts again; the alert itself stays in the total.
    EXPECT_EQ(tile->model().history->todayCount, 0);
    EXPECT_EQ(tile->model().history->totalCount, 1);
    EXPECT_FALSE(AlertCardView::lastAlertText(*tile->model().history, q.now()).contains("today"));
  }
}

// Bars re-render the grid every few seconds: on one day the summaries are read from the history
// only when it changes.
TEST_F(CardGridWidget, RendersOfOneDayReadTheHistoryOnlyWhenItChanges) {
  auto& q = testMainQueue();
  // One hour into a day, the five steps of two seconds stay far from midnight, so a change of day
  // cannot cause a read of its own.
  q.setNow(AlertFeedStore::startOfToday(q.now().adding(36 * 3600)).adding(3600));
  feed.replaceHistory({makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 100, q.now(), q.now())});
  AlertWatchlistCardGrid grid({"5m", "1h"}, {"AAPL"}, snapshots, feed, nullptr, session);
  // Building the grid reads the history too, so the count is taken afterwards and only later reads
  // are compared.
  const uint64_t reads = grid.historyReads();
  for (int64_t revision = 1; revision <= 5; ++revision) {
    q.advance(2);
    snapshots.snapshots.set({{"AAPL_5m", makeSnapshot("AAPL", "5m", 190, revision)}});
    q.runDue();
  }
  EXPECT_EQ(grid.historyReads(), reads);
  // The new alert goes in front of the one already stored, keeping the newest first. The change
  // costs a single read although the grid has two sections, and both alerts are from today.
  feed.replaceHistory({makeAlert("AAPL", "5m", Brevant::Side::short_, Pattern::six, 100, q.now(), q.now()),
                       feed.history.get().front()});
  q.runDue();
  EXPECT_EQ(grid.historyReads(), reads + 1);
  EXPECT_EQ(grid.sectionViews()[0]->tile("AAPL_5m")->model().history->todayCount, 2);
}

// The grid's scroll bar repaints only where its handle was and is when a wheel step moves it (the
// rest of the window is copied or painted by the tiles); after each step it looks as painted afresh.
TEST_F(CardGridWidget, WheelStepsLeaveTheScrollBarAsAFreshPaintWouldShowIt) {
  std::map<std::string, AlertCardSnapshot> map;
  const std::vector<std::string> symbols{"AAPL", "MSFT", "KO", "XLE", "SPY", "QQQ"};
  for (const std::string& symbol : symbols)
    map[cardKey(symbol, "5m")] = makeSnapshot(symbol, "5m", 101.25, 1);
  snapshots.snapshots.set(map);
  AlertWatchlistCardGrid grid({"1h", "5m", "15m", "30m"}, symbols, snapshots, feed, nullptr, session);
  grid.resize(900, 520);
  grid.show();
  // Handles the pending events and then delivers any update requests still posted, so the window's
  // repaint is finished before its pixels are read.
  auto settle = [] {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  };
  settle();
  QScrollBar* bar = grid.verticalScrollBar();
  // Without content taller than the window the wheel steps would move nothing and the test would
  // prove nothing.
  ASSERT_GT(bar->maximum(), 0);
  // What the window holds where the scroll bar is, and the scroll bar painted afresh.
  auto shown = [&] {
    const QRect place(bar->mapTo(&grid, QPoint(0, 0)), bar->size());
    // This reads the pixels the window already holds, while grabbing the bar itself paints it
    // anew. A part that was not repainted shows up as a difference between the two.
    return grid.screen()
        ->grabWindow(grid.winId())
        .toImage()
        .copy(place)
        .convertToFormat(QImage::Format_RGB32);
  };
  auto fresh = [&] { return bar->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  EXPECT_EQ(shown(), fresh());
  // Down to the end and back up past the start, a notch at a time.
  const int steps = bar->maximum() / bar->singleStep() / QApplication::wheelScrollLines() + 2;
  // The step count is rounded down and then raised by 2, so the last notches push against the end.
  // With a maximum of 1000, a single step of 20 and 3 lines per notch, 1000 / 20 / 3 gives 16,
  // plus 2 is 18; 17 notches of 60 already cover 1020.
  for (int direction : {-1, 1}) {
    for (int i = 0; i < steps; ++i) {
      SCOPED_TRACE(::testing::Message() << "value " << bar->value());
      // An angle of 120 is one wheel notch. A negative one scrolls down and raises the bar's
      // value, which is why the direction -1 ends at the maximum.
      QWheelEvent wheel(QPointF(300, 300), grid.viewport()->mapToGlobal(QPointF(300, 300)), QPoint(),
                        QPoint(0, 120 * direction), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(grid.viewport(), &wheel);
      settle();
      ASSERT_EQ(shown(), fresh());
    }
    EXPECT_EQ(bar->value(), direction < 0 ? bar->maximum() : bar->minimum());
  }
}

// With no timeframes there are no sections, even if symbols are given. With a timeframe but no
// symbols the section is there and has no tiles.
TEST_F(CardGridWidget, EmptyInputsShowNothingButHeaders) {
  AlertWatchlistCardGrid grid({}, {"AAPL"}, snapshots, feed, nullptr, session);
  EXPECT_TRUE(grid.sectionViews().empty());
  grid.setInputs({"5m"}, {});
  ASSERT_EQ(grid.sectionViews().size(), 1u);
  EXPECT_EQ(grid.sectionViews()[0]->tileCount(), 0);
}

// The layout has 24 of side padding, gaps of 14 and a minimum tile width of 340. Two columns need
// 24 + 680 + 14 = 718, so 717 falls back to one, and a width too small for a single tile still
// gives one column.
TEST(CardSection, AdaptiveColumns) {
  EXPECT_EQ(AlertGranularitySectionView::columnCount(300), 1);
  EXPECT_EQ(AlertGranularitySectionView::columnCount(24 + 340 * 2 + 14), 2);
  EXPECT_EQ(AlertGranularitySectionView::columnCount(24 + 340 * 2 + 13), 1);
  // At 1180 three columns fit, since 24 + 1020 + 28 = 1072, while four would need 1426. Each tile
  // gets 1128 / 3 = 376.
  EXPECT_DOUBLE_EQ(AlertGranularitySectionView::tileWidth(1180), (1180 - 24 - 28) / 3.0);
  // Two columns would share out 420 each, but a tile is capped at 400. The 350 in the next check
  // lies between the limits and is kept.
  EXPECT_DOUBLE_EQ(AlertGranularitySectionView::tileWidth(24 + 420 * 2 + 14), 400);
  EXPECT_DOUBLE_EQ(AlertGranularitySectionView::tileWidth(24 + 350 * 2 + 14), 350);
}

}  // namespace
}  // namespace brevants
