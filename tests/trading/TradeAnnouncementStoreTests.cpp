/*
 * Checks the store that turns signals, entries and closes into short-lived banners. An announce
 * call only queues its change on the main queue, so a test has to run that queue before the active
 * list shows anything. The list is kept newest first, is capped, and loses banners through
 * replacement, through a later entry or close of the same symbol, or through a timer. Time moves
 * by advancing the test queue, which lets the dismissal tests hit exact seconds without waiting.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/Clock.h"
#include "support/TestEnvironment.h"
#include "trading/TradeAnnouncementStore.h"

namespace brevants {
namespace {

using testing::testMainQueue;
using Kind = TradeAnnouncement::Kind;

// The test framework builds a new fixture for each test, so banners never carry over from one
// test's store to the next.
class TradeAnnouncementTest : public ::testing::Test {
 protected:
  // Runs what the calls queued on the main queue.
  const std::vector<TradeAnnouncement>& settle() {
    // The result refers to the store's own list, so later changes show through it. Use ids() where
    // a copy is needed that survives further calls.
    testMainQueue().runDue();
    return store.active.get();
  }

  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& a : settle()) out.push_back(a.id);
    return out;
  }

  TradeAnnouncementStore store;
};

// A signal lives for one candle of its granularity: 15m gives 900 s. An entry lives for three
// candles but at least 900 s: 10m gives 3 x 600 = 1800, while 1m would give 180 and is raised to
// 900. A close lives for 45 s whatever its symbol, and its isLong field carries the win flag.
TEST_F(TradeAnnouncementTest, EachCallMakesItsBannerWithItsLifetime) {
  struct Case {
    std::function<void(TradeAnnouncementStore&)> call;
    std::string id;  // for closes: the id's prefix
    Kind kind;
    std::string symbol, granularity, detail;
    bool isLong;
    double lifetime;
  } cases[] = {
      {[](auto& s) { s.announceSignal("aapl", "15m", true); }, "signal-AAPL-15m", Kind::signal, "AAPL", "15m",
       "Long", true, 900},
      {[](auto& s) { s.announceSignal("MSFT", "1m", false); }, "signal-MSFT-1m", Kind::signal, "MSFT", "1m",
       "Short", false, 60},
      {[](auto& s) { s.announceSignal("MSFT", "3m", true); }, "signal-MSFT-3m", Kind::signal, "MSFT", "3m",
       "Long", true, 180},
      {[](auto& s) { s.announceEntered("tsla", "1h", true); }, "entered-TSLA-1h", Kind::entered, "TSLA", "1h",
       "Long", true, 10800},
      {[](auto& s) { s.announceEntered("TSLA", "1m", false); }, "entered-TSLA-1m", Kind::entered, "TSLA",
       "1m", "Short", false, 900},
      {[](auto& s) { s.announceEntered("NVDA", "10m", true); }, "entered-NVDA-10m", Kind::entered, "NVDA",
       "10m", "Long", true, 1800},
      // An unreadable granularity counts as five minutes.
      {[](auto& s) { s.announceSignal("AMD", "", true); }, "signal-AMD-", Kind::signal, "AMD", "", "Long",
       true, 300},
      {[](auto& s) { s.announceClosed("aapl", true, 0); }, "closed-AAPL-", Kind::closed, "AAPL", "", "Win",
       true, 45},
      {[](auto& s) { s.announceClosed("AAPL", false, -0.01); }, "closed-AAPL-", Kind::closed, "AAPL", "",
       "Loss", false, 45},
  };
  for (const auto& c : cases) {
    // A store per case keeps the list at one banner, since otherwise the AAPL closes and repeated
    // symbols would clear or join earlier ones.
    TradeAnnouncementStore fresh;
    const Date before = now();
    c.call(fresh);
    testMainQueue().runDue();
    ASSERT_EQ(fresh.active.get().size(), 1u) << c.id;
    const auto& a = fresh.active.get().front();
    if (c.kind == Kind::closed) {
      EXPECT_TRUE(a.id.starts_with(c.id)) << a.id;
      // A UUID in text form has 32 digits and 4 hyphens, hence 36 characters.
      EXPECT_EQ(a.id.size(), c.id.size() + 36) << "a UUID follows: " << a.id;
    } else {
      EXPECT_EQ(a.id, c.id);
    }
    EXPECT_EQ(a.kind, c.kind) << c.id;
    EXPECT_EQ(a.symbol, c.symbol) << c.id;
    EXPECT_EQ(a.granularity, c.granularity) << c.id;
    EXPECT_EQ(a.detail, c.detail) << c.id;
    EXPECT_EQ(a.isLong, c.isLong) << c.id;
    EXPECT_EQ(a.createdAt, before) << c.id;
    EXPECT_DOUBLE_EQ(a.dismissAt.secondsSince(a.createdAt), c.lifetime) << c.id;
  }
  EXPECT_EQ(kindText(Kind::signal), "signal");
  EXPECT_EQ(kindText(Kind::entered), "entered");
  EXPECT_EQ(kindText(Kind::closed), "closed");
}

// Symbol and granularity identify a signal's banner and the direction does not, so the short 5m
// signal replaces the long one. The replacement also moves to the front instead of keeping the old
// place.
TEST_F(TradeAnnouncementTest, ASignalReplacesTheCardsPreviousBannerOnly) {
  store.announceSignal("AAPL", "5m", true);
  store.announceSignal("AAPL", "15m", true);
  store.announceSignal("AAPL", "5m", false);
  const auto& active = settle();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].id, "signal-AAPL-5m");
  EXPECT_EQ(active[0].detail, "Short");  // the later one
  EXPECT_EQ(active[1].id, "signal-AAPL-15m");
}

TEST_F(TradeAnnouncementTest, AnEntryOrCloseClearsTheSymbolsOpenBannersOfEveryCard) {
  store.announceSignal("AAPL", "5m", true);
  store.announceSignal("AAPL", "15m", false);
  store.announceEntered("AAPL", "1h", true);
  store.announceClosed("AAPL", true, 12);
  store.announceSignal("MSFT", "5m", true);
  store.announceEntered("aapl", "5m", true);
  // The 1h entry cleared both earlier AAPL signals, the close cleared that entry, and the last
  // entry found only the close of its symbol, which it leaves alone.
  auto after = ids();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], "entered-AAPL-5m");             // shown first
  EXPECT_EQ(after[1], "signal-MSFT-5m");              // another symbol's banner stays
  EXPECT_TRUE(after[2].starts_with("closed-AAPL-"));  // closes stay

  // Every close gets a banner of its own and also clears the open ones.
  store.announceClosed("AAPL", false, -3);
  after = ids();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(after[0].starts_with("closed-AAPL-"));
  EXPECT_EQ(after[1], "signal-MSFT-5m");
  // Both closes are of AAPL, so the UUID in the id is what keeps the second from replacing the
  // first.
  EXPECT_NE(after[0], after[2]);
}

// Closes are used because they do not replace one another. Of S0 to S29 the oldest six are
// dropped, which leaves S29 at the front and S6 at the back.
TEST_F(TradeAnnouncementTest, AtMostTheNewest24AreKept) {
  for (int i = 0; i < 30; ++i) store.announceClosed("S" + std::to_string(i), true, i);
  const auto& active = settle();
  ASSERT_EQ(active.size(), TradeAnnouncementStore::maxActive);
  EXPECT_EQ(active.front().symbol, "S29");
  EXPECT_EQ(active.back().symbol, "S6");
}

TEST_F(TradeAnnouncementTest, TheTimerRemovesABannerAtItsDismissalInstant) {
  store.announceSignal("AAPL", "1m", true);  // 60 s
  store.announceClosed("MSFT", true, 1);     // 45 s
  ASSERT_EQ(settle().size(), 2u);
  int assignments = 0;
  // Subscribed after both banners are in place, so the counter sees nothing but the removals.
  auto watch = store.active.subscribe([&](const auto&) { ++assignments; });

  testMainQueue().advance(44);
  EXPECT_EQ(store.active.get().size(), 2u);
  EXPECT_EQ(assignments, 0) << "a prune that removes nothing leaves the list alone";
  testMainQueue().advance(1);  // exactly the close's dismissAt
  ASSERT_EQ(store.active.get().size(), 1u);
  EXPECT_EQ(store.active.get().front().id, "signal-AAPL-1m");
  // This brings the clock to 59 s, one second short of the signal's dismissal. The next step
  // reaches 60 s, and a banner is removed at that instant, not after it.
  testMainQueue().advance(14);
  EXPECT_EQ(store.active.get().size(), 1u);
  testMainQueue().advance(1);
  EXPECT_TRUE(store.active.get().empty());
  EXPECT_EQ(assignments, 2);
}

TEST_F(TradeAnnouncementTest, CallsFromTradeManagerThreadsLandOnTheMainQueue) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        // The thread number is part of the symbol, so threads never touch each other's banners and
        // the order of calls for one symbol is that of a single thread.
        const std::string symbol = "T" + std::to_string(t) + "X" + std::to_string(i % 5);
        store.announceSignal(symbol, "5m", true);
        store.announceEntered(symbol, "5m", true);
        store.announceClosed(symbol, true, 1);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(store.active.get().empty()) << "nothing changes off the main queue";
  const auto& active = settle();
  EXPECT_EQ(active.size(), TradeAnnouncementStore::maxActive);
  // Each thread's last call was a close, which cleared its symbol's open banners.
  for (const auto& a : active) EXPECT_EQ(a.kind, Kind::closed) << a.id;
}

// The store is destroyed while its banner is still waiting on the main queue, so the queued work
// must notice that and do nothing instead of reaching into a dead object.
TEST(TradeAnnouncementLifetime, ABannerPostedAfterItsStoreIsGoneIsDropped) {
  auto store = std::make_unique<TradeAnnouncementStore>();
  store->announceEntered("AAPL", "5m", true);
  store.reset();
  EXPECT_NO_FATAL_FAILURE(testMainQueue().runDue());
  testMainQueue().advance(2);  // its timer is cancelled too
}

}  // namespace
}  // namespace brevants
