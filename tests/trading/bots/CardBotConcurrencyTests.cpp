/*
 * Puts one card under load from three threads: a fetcher queues 60 fetches, a second thread moves
 * bankroll and looks up cards, and the main thread pumps its queue, refreshes status and restarts
 * the live session. The main thread loops until both others have finished, then joins them and
 * drains the queue once more before checking that no batch was lost.
 */
#include <atomic>
#include <thread>

#include "platform/ProcessActivity.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCandleProvider.h"
#include "support/FakeCloudKeyValueStore.h"
#include "trading/bots/CardBotTestSupport.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants::testing {
namespace {

class NoActivity final : public ProcessActivity {
 public:
  std::unique_ptr<Token> begin(const std::string&) override { return std::make_unique<Token>(); }
};

using CardBotConcurrencyTest = CardBotTest;

// Live batches on the card's fetch queue, bankroll and registry traffic from a replay-like thread,
// and the main thread starting the live session and refreshing the status lines, all at once.
// Run under the sanitizers, this shows the shared fields hold.
TEST_F(CardBotConcurrencyTest, BatchesBankrollAndStatusRefreshesRunTogether) {
  turnBankrollOn(100'000, 500);
  NoActivity activity;
  installProcessActivity(&activity);
  FakeCloudKeyValueStore cloud{false};
  UserDefaultsManager manager{&prefs.store(), &cloud};
  LiveSessionStore live{&manager, registry.get()};

  constexpr int kBatches = 60;
  auto provider = std::make_shared<FakeCandleProvider>();
  for (int b = 0; b < kBatches; ++b) {
    std::vector<Candlestick> batch;
    for (int i = 0; i < 50; ++i) {
      // Price and time both depend on b + i, so a candle shared by two batches is identical in
      // each. Batch b + 1 repeats 49 candles of batch b and adds one.
      const double close = 100 + (i + b) % 7;
      batch.emplace_back(close - 1, close + 1, close - 2, close,
                         Date::fromEpoch(1'767'600'000 + (b + i) * 300.0), 10);
    }
    provider->scriptCandles(std::move(batch));
  }
  // The same provider serves whichever card asks, so a fetch by another card would also raise the
  // request count checked below.
  candleProviderFactory() = [provider](const std::string&, const std::string&) { return provider; };

  BotStarter& card = bot("RACE", "5m");
  std::atomic<int> finished{0};
  std::thread fetcher([&] {
    for (int b = 0; b < kBatches; ++b) card.fetchQueue().async([&card] { card.fetchCandles(); });
    card.fetchQueue().sync([] {});
    // The first sync waits for the queued fetches, the second for the batch that the last fetch
    // queues behind itself.
    card.fetchQueue().sync([] {});
    ++finished;
  });
  std::thread replay([&] {
    for (int i = 0; i < 400; ++i) {
      // Only a debit that succeeded is settled; the result passed in cycles through -1, 0 and 1.
      if (card.debitCardBankroll(500)) card.settleCardBankroll(500, (i % 3) - 1.0);
      card.cachedLatestPrice();
      card.availableCardBankroll();
      if (i % 50 == 0) registry->bot("RACE", i % 100 == 0 ? "15m" : "10m");
    }
    ++finished;
  });
  int rounds = 0;
  // At least ten rounds run, even if both threads finish early.
  while (finished.load() < 2 || rounds < 10) {
    testMainQueue().runDue();
    card.refreshStatusSummaries();
    if (rounds % 20 == 0) live.start({"RACE"}, {"5m", "15m"}, false);
    ++rounds;
    std::this_thread::yield();
  }
  fetcher.join();
  replay.join();
  testMainQueue().runDue();
  EXPECT_EQ(provider->requests().size(), static_cast<size_t>(kBatches));
  // 50 candles from the first batch and one from each of the other 59 make 109.
  EXPECT_EQ(card.latestCandleSticks.get().size(),
            static_cast<size_t>(kBatches + 49));  // every batch, in order
  live.stop();
  // The installed activity is a local of this test, so the pointer must be cleared before it goes.
  installProcessActivity(nullptr);
}

}  // namespace
}  // namespace brevants::testing
