/*
 * Drives a card's live candle loop from fetch to published result, with scripted answers in place
 * of a market data source. A card asks its provider for candles on its own fetch queue, processes
 * the batch there, and publishes prices, candles and errors through the main queue. The tests
 * therefore drain the fetch queue first and the main queue second before they read a published
 * field. Timers run on the test main queue, so advancing it stands in for waiting. The later tests
 * hold an answer back and deliver it after the card has stopped or gone.
 */
#include <cmath>

#include "signals/Granularity.h"
#include "storage/TestModeStore.h"
#include "support/FakeCandleProvider.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/LiveSessionState.h"
#include "trading/bots/CardBotTestSupport.h"

namespace brevants::testing {
namespace {

// Every card a test makes gets the same provider, so a test scripts answers and reads requests in
// one place. A test that needs another provider replaces the factory before it makes its card.
class LiveCandleLoopTest : public CardBotTest {
 protected:
  void SetUp() override {
    CardBotTest::SetUp();
    candleProviderFactory() = [this](const std::string&, const std::string&) { return provider; };
  }
  void TearDown() override {
    // The fetches still queued report their failures first, so that dismissing clears them too.
    if (registry) settleCardBots(*registry);
    // The alert center and the live session flag are shared by the whole process, so an alert left
    // here would still be presented in the next test.
    LiveErrorAlertCenter::shared().dismissAll();
    setLiveSessionActive(false);
    CardBotTest::TearDown();
  }

  // `count` candles of `minutes` each, ending at `last`, closes rising from 100.
  static std::vector<Candlestick> candles(int count, int minutes,
                                          Date last = Date::fromEpoch(1'767'628'800)) {
    std::vector<Candlestick> out;
    // The last candle falls exactly on `last` and the others step back from it: 3 candles of 5
    // minutes ending at 16:00 are stamped 15:50, 15:55 and 16:00 and close at 100, 101 and 102.
    // Each opens 0.5 below its close, so they are all rising candles.
    for (int i = 0; i < count; ++i) {
      const double close = 100 + i;
      out.emplace_back(close - 0.5, close + 1, close - 1, close,
                       last.adding(double(i - count + 1) * minutes * 60), 1000);
    }
    return out;
  }

  // One fetch on the card's queue, its batch processed and the main queue run.
  static void fetchOnce(BotStarter& card) {
    // The first sync starts the fetch on the queue the card expects; the empty second one returns
    // only when the work queued behind that fetch is done. Running the main queue before this
    // point would miss what the batch publishes.
    card.fetchQueue().sync([&] { card.fetchCandles(); });
    card.fetchQueue().sync([] {});
    testMainQueue().runDue();
  }

  std::shared_ptr<FakeCandleProvider> provider = std::make_shared<FakeCandleProvider>();
};

TEST_F(LiveCandleLoopTest, EachGranularityIsFetchedDirectlyOrAsThreeMinuteBars) {
  struct Case {
    std::string granularity;
    FakeCandleProvider::Request request;
  };
  // 126 is the full analysis window. 6m is requested as 3m bars, so its count comes from
  // candlesToFetch instead of being 126.
  const std::vector<Case> cases{
      {"1h", {126, "1h"}},
      {"5m", {126, "5m"}},
      {"6m", {candlesToFetch("6m"), "3m"}},
      {"1d", {126, "1d"}},  // read as 5 minutes, fetched as itself
  };
  for (const auto& c : cases) {
    ConsoleCapture console;
    fetchOnce(bot("FETCH", c.granularity));
    // The provider is shared by all the cards of this loop, so only the newest request belongs to
    // the current case.
    EXPECT_EQ(provider->requests().back(), c.request) << c.granularity;
    EXPECT_EQ(console.lines().front(),
              fmt::format("📊 Fetching {} × {} candles for FETCH", c.request.count, c.request.granularity));
  }
}

TEST_F(LiveCandleLoopTest, ThreeMinuteBarsAreMergedToTheCardsGranularity) {
  BotStarter& card = bot("MERGE", "6m");
  // The shifted end matters: 100 bars ending at 16:03 start at 11:06, a 6-minute boundary, so they
  // form 50 complete pairs. Ending at the default 16:00 would leave half a pair at each end.
  provider->scriptCandles(candles(100, 3, Date::fromEpoch(1'767'628'980)));  // whole 6m pairs
  ConsoleCapture console;
  fetchOnce(card);
  EXPECT_EQ(console.lines()[2], "🔄 Merging 100 3m candles to 6m");
  EXPECT_EQ(console.lines()[3], "✅ Merged to 50 6m candles");
  ASSERT_EQ(card.latestCandleSticks.get().size(), 50u);
  // 50 merged candles have 49 steps of 360 seconds between the first and the last.
  EXPECT_EQ(
      card.latestCandleSticks.get().back().timestamp.secondsSince(card.latestCandleSticks.get()[0].timestamp),
      49 * 360);
}

// Both batches end on the same candle. The first is below the minimum of 42 and publishes nothing,
// yet its newest candle is remembered, so the second is skipped before the window length is looked
// at again.
TEST_F(LiveCandleLoopTest, AShortWindowWaitsAndTheSameNewestCandleIsSkipped) {
  BotStarter& card = bot("WAIT", "5m");
  provider->scriptCandles(candles(30, 5));
  provider->scriptCandles(candles(30, 5));
  ConsoleCapture console;
  fetchOnce(card);
  EXPECT_EQ(console.lines().back(), "📊 Waiting for 42+ candles (have 30)");
  EXPECT_TRUE(card.latestCandleSticks.get().empty());
  EXPECT_EQ(card.currentPrice.get(), "");
  fetchOnce(card);
  EXPECT_EQ(console.lines().back(), "Same candles again, skipping processing");
}

TEST_F(LiveCandleLoopTest, AWindowOfFortyTwoIsAnalysedPublishedAndFed) {
  BotStarter& card = bot("FULL", "5m");
  // 42 is the smallest window that is analysed. Closes run from 100 to 141, which gives the price
  // of 141.00 expected below.
  auto batch = candles(42, 5);
  batch.back().open = batch.back().close;  // a doji shows blue
  provider->scriptCandles(batch);
  ConsoleCapture console;
  fetchOnce(card);
  EXPECT_EQ(card.latestCandleSticks.get().size(), 42u);
  EXPECT_EQ(card.currentPrice.get(), "141.00");
  EXPECT_EQ(card.cachedLatestPrice(), 141.0);
  EXPECT_TRUE(card.indicators.get().rsi);
  EXPECT_TRUE(card.candlestickString.get().starts_with("🟢 🟢"));
  EXPECT_NE(card.candlestickString.get().find("🔵\n2026-01-05 16:00:00 +0000 , 141.0"), std::string::npos);
  EXPECT_NE(console.text().find("📊 Analysis window: 42 × 5m candles (max 126)"), std::string::npos);
  EXPECT_NE(console.text().find("💰 Updated price from latest candle: 141.0"), std::string::npos);
  EXPECT_EQ(card.tradeManagers[0]->candlesRead, 1);

  // The trade managers' text reaches the card only after this delay, so it is read separately from
  // the fields published with the batch.
  testMainQueue().advance(BotStarter::kTradeManagerTextDelay);
  EXPECT_EQ(card.lastSnapshot.get(), "\n----\n" + card.tradeManagers[0]->lastSnapshot);
}

TEST_F(LiveCandleLoopTest, AFailedFetchRaisesOneAlertAndTheNextSuccessClearsIt) {
  setLiveSessionActive(true);
  BotStarter& card = bot("FAIL", "5m");
  provider->scriptFailure("HTTP 503");
  provider->scriptFailure("HTTP 503");
  // Ten candles are too few to analyse, but the fetch itself succeeded, and that alone has to
  // clear the error and the alert.
  provider->scriptCandles(candles(10, 5));
  ConsoleCapture console;
  fetchOnce(card);
  fetchOnce(card);
  EXPECT_EQ(console.lines()[1], "❌ Candle fetch failed (IBKR→Alpaca→tip): HTTP 503");
  EXPECT_EQ(card.liveCandleFetchError.get(), "HTTP 503");
  auto& alerts = LiveErrorAlertCenter::shared();
  ASSERT_TRUE(alerts.presentedAlert.get());
  EXPECT_EQ(alerts.presentedAlert.get()->title, "Candle fetch failed");
  EXPECT_EQ(alerts.presentedAlert.get()->message, "HTTP 503");
  EXPECT_TRUE(alerts.queue().empty());  // the repeat was dropped

  fetchOnce(card);
  EXPECT_EQ(card.liveCandleFetchError.get(), std::nullopt);
  EXPECT_FALSE(alerts.presentedAlert.get());
}

TEST_F(LiveCandleLoopTest, ThisProductsProviderFailsEveryFetchWithItsOwnText) {
  // Set before the card is made, so that the card gets this provider and not the fixture's.
  candleProviderFactory() = makeUnavailableCandleProvider;
  BotStarter& card = bot("NONE", "5m");
  fetchOnce(card);
  EXPECT_EQ(card.liveCandleFetchError.get(), "No candle provider is configured for this product.");
}

TEST_F(LiveCandleLoopTest, EntriesWaitWhileTheCardIsFullOrATradeWasRecordedAtTheCandle) {
  changeSettings([](TradingSettingsSnapshot& s) { s.maxOpenPositionsPerCard = 2; });
  BotStarter& card = bot("GATE", "5m");
  const Date at = Date::fromEpoch(1'767'629'700);
  TradeDateLedger ledger;
  EXPECT_FALSE(card.entriesBlocked(at, ledger));
  // The recorded trade names another asset than the card's GATE and still blocks it: the match
  // here is on the candle's time. One candle later, 300 seconds on, the entry is free again.
  ledger.dates.push_back(TradeDates{.isOpeningTrade = true, .time = at, .asset = "OTHER"});
  EXPECT_TRUE(card.entriesBlocked(at, ledger));
  EXPECT_FALSE(card.entriesBlocked(at.adding(300), ledger));
  openPosition(*card.tradeManagers[0], "a", true, 100, 1);
  openPosition(*card.tradeManagers[0], "b", false, 100, 1);
  // With two positions open the limit of 2 is reached, which blocks even the time that the ledger
  // left free.
  EXPECT_TRUE(card.entriesBlocked(at.adding(300), ledger));
}

// start() is called twice on purpose. A second set of timers would show up as extra requests, so
// the counts must be exactly 1 after the start delay and 2 after the next timer firing.
TEST_F(LiveCandleLoopTest, StartArmsTheTimersOnceAndTheFirstFetchFollowsTheStartDelay) {
  BotStarter& card = bot("LOOP", "5m");
  card.start();
  card.start();
  EXPECT_TRUE(card.wantsLiveFetching());
  // One second past the longest possible start delay, so the first fetch is due whichever delay
  // the card got.
  testMainQueue().advance(BotStarter::kMaxStartDelaySeconds + 1);
  card.fetchQueue().sync([] {});
  card.fetchQueue().sync([] {});
  EXPECT_EQ(provider->requests().size(), 1u);
  // The fetch timer fires 3.13 s after the next 5-minute boundary.
  const Date firing = firstAlignedFiring(now(), 5, BotStarter::kFetchTimerOffset);
  EXPECT_NEAR(std::fmod(firing.epoch(), 300.0), 3.13, 1e-6);
  // The small extra step carries the clock past the firing time, so rounding cannot leave the
  // timer just short of due.
  testMainQueue().advance(firing.secondsSince(now()) + 0.01);
  card.fetchQueue().sync([] {});
  card.fetchQueue().sync([] {});
  EXPECT_EQ(provider->requests().size(), 2u);
  testMainQueue().advance(BotStarter::kPriceTimerInterval);
  // No candles are scripted here. The price timer still writes a formatted price, where a card
  // that was not started keeps an empty string.
  EXPECT_EQ(card.currentPrice.get(), "0.00");
}

// A provider that keeps the completion, as one whose answer is still on the way.
struct HeldProvider final : CandleProvider {
  // Holds only the newest completion, since another fetch overwrites it. The test calls it by hand
  // to decide when the answer arrives, and may call it more than once.
  CandlesCompletion held;
  void fetchCandles(int64_t, const std::string&, CandlesCompletion completion) override {
    held = std::move(completion);
  }
  void fetchHistory(int64_t, HistoryCompletion) override {}
};

TEST_F(LiveCandleLoopTest, AReleasedBotIgnoresItsTimersAndLateCompletions) {
  auto held = std::make_shared<HeldProvider>();
  candleProviderFactory() = [held](const std::string&, const std::string&) { return held; };
  setLiveSessionActive(true);

  bot("GONE", "5m").start();
  // GONE has only its start timer pending, as the main queue has not been advanced, so the
  // completion held now belongs to LATE.
  bot("LATE", "5m").fetchQueue().sync([this] { registry->find("LATE_5m")->fetchCandles(); });
  ASSERT_TRUE(held->held);
  // Releases both bots while the timer and the completion are still outstanding. The test's own
  // pointer keeps the provider alive, so the late answers can still be delivered. TearDown checks
  // for the empty registry this leaves.
  registry.reset();
  testMainQueue().runDue();

  testMainQueue().advance(BotStarter::kMaxStartDelaySeconds + 1);  // the start timer finds nothing
  // A failure and then a full batch are delivered to the released bot. Neither may touch it, and
  // the failure may not raise an alert for a card that no longer exists.
  held->held(std::unexpected(CandleFetchError{"late", std::nullopt}));
  held->held(candles(50, 5));
  testMainQueue().runDue();
  EXPECT_FALSE(LiveErrorAlertCenter::shared().presentedAlert.get());
}

// A batch whose fetch began while the loop ran and whose answer comes after the loop stopped
// feeds nothing and publishes nothing; with the loop still running the same batch is fed.
TEST_F(LiveCandleLoopTest, ABatchArrivingAfterTheLoopStopsFeedsNothing) {
  struct Case {
    const char* symbol;
    bool stopped;
  };
  for (const Case& c : {Case{"RUNS", false}, Case{"STOP", true}}) {
    SCOPED_TRACE(c.symbol);
    auto held = std::make_shared<HeldProvider>();
    candleProviderFactory() = [held](const std::string&, const std::string&) { return held; };
    BotStarter& card = bot(c.symbol, "5m");
    card.start();
    // Fetching by hand avoids the start delay, while the start() before it puts the loop in the
    // running state.
    card.fetchQueue().sync([&] { card.fetchCandles(); });
    ASSERT_TRUE(held->held);
    if (c.stopped) card.stopLiveLoop();
    // 50 candles pass the minimum of 42, so the stopped loop is the only reason for a card to feed
    // nothing.
    held->held(candles(50, 5));
    settleCardBots(*registry);
    EXPECT_EQ(card.tradeManagers[0]->candlesRead, c.stopped ? 0 : 1);
    EXPECT_EQ(card.latestCandleSticks.get().empty(), c.stopped);
    card.stopLiveLoop();
  }
}

}  // namespace
}  // namespace brevants::testing
