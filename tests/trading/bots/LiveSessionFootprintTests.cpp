// What alert sessions leave behind at the largest watchlist (30 symbols × 8 granularities, every
// pattern): the preferences keys they add, the threads they keep and the card bots the registry
// holds, after one start on an empty preferences file and after a second start with other symbols.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "platform/JsonFilePreferences.h"
#include "platform/ProcessActivity.h"
#include "settings/TradingSettingsSnapshot.h"
#include "settings/TradingSettingsStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/FakeCloudKeyValueStore.h"
#include "support/TestEnvironment.h"
#include "trading/TradingStatsSetAside.h"
#include "trading/bots/BotStarter.h"
#include "trading/bots/CardBotTestSupport.h"
#include "trading/bots/LiveSessionStore.h"

namespace brevants::testing {
namespace {

const std::vector<std::string> kGranularities = {"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"};

std::vector<std::string> symbols(const std::string& prefix) {
  std::vector<std::string> out;
  for (int i = 0; i < 30; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Linux lists one directory entry per live thread of the process under this path. Without that
// directory the iterator throws and the test fails.
std::size_t threadsAlive() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Hands out plain tokens, so a session can begin its activity without asking anything of the
// platform.
class NoActivity final : public ProcessActivity {
 public:
  std::unique_ptr<Token> begin(const std::string&) override { return std::make_unique<Token>(); }
};

// One measurement of the process. The preferences file's size is kept for the printed table only;
// keys, threads and cards are what the test checks.
struct Footprint {
  std::size_t keys = 0;
  std::uintmax_t bytes = 0;
  std::size_t threads = 0;
  std::size_t cards = 0;
};

// Two sessions with no symbol in common run one after the other on the same store and registry.
// Anything kept per card would therefore show as growth between the measurements, and cards of the
// first session would show by their A keys.
TEST(LiveSessionFootprint, StartsAtTheLargestWatchlistLeaveNoKeysNoThreadsAndNoDepartedCards) {
  TempHome home;
  testMainQueue().runDue();
  NoActivity activity;
  installProcessActivity(&activity);
  JsonFilePreferences prefs(JsonFilePreferences::defaultPath(),
                            JsonFilePreferences::WriteTiming::endOfMainQueueTurn);
  installPreferences(&prefs);
  auto snapshot = TradingSettingsSnapshot::alertEditionDefault();
  snapshot.tradeNotionalUSD = 1000;
  snapshot.enabledPatterns = TradingSettingsStore::allPatternIDs();
  TradingSettingsStore::shared().apply(snapshot);
  TradingStatsSetAside statsSetAside;
  FakeCloudKeyValueStore cloud{false};
  UserDefaultsManager manager{&prefs, &cloud};
  auto registry = std::make_unique<CardBotRegistry>();
  LiveSessionStore live{&manager, registry.get()};

  // The order matters: preferences are written at the end of a main queue turn, so the queue runs
  // first, then the pending writes are awaited, and only then is the file's size read. A file that
  // does not exist yet counts as 0 bytes.
  auto measure = [&] {
    testMainQueue().runDue();
    prefs.waitForPendingWrites();
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(prefs.path(), ec);
    return Footprint{prefs.dictionaryRepresentation().size(), ec ? 0 : bytes, threadsAlive(),
                     registry->keys().size()};
  };
  // Taken after the settings are applied and the stores are built, so their keys and threads
  // belong to the baseline and not to the session.
  const Footprint before = measure();
  live.start(symbols("A"), kGranularities, /*startCards=*/false);
  std::size_t managers = 0;
  // Counted while the first session is active. 30 symbols × 8 granularities give 240 cards, and
  // with every pattern enabled each card averages 23 managers, 5,520 in all.
  for (const auto& card : registry->all()) managers += card->tradeManagers.size();
  const Footprint first = measure();
  live.stop();
  live.start(symbols("B"), kGranularities, /*startCards=*/false);
  const Footprint second = measure();
  live.stop();

  std::cout << fmt::format("{:<24}{:>8}{:>10}{:>9}{:>7}\n", "", "keys", "bytes", "threads", "cards");
  for (const auto& [name, f] :
       {std::pair{"before", before}, {"after start (A)", first}, {"after start (B)", second}})
    std::cout << fmt::format("{:<24}{:>8}{:>10}{:>9}{:>7}\n", name, f.keys, f.bytes, f.threads, f.cards);
  std::cout << fmt::format("trade managers per start: {}\n", managers);

  EXPECT_EQ(managers, 240u * 23);
  EXPECT_EQ(first.keys, before.keys);  // managers without state store nothing
  EXPECT_EQ(second.keys, before.keys);
  // The allowance is fixed and does not grow with the cards: 240 cards may add 8 threads at most,
  // so a thread per card would fail here. The second start may add none to that.
  EXPECT_LE(first.threads, before.threads + 8);
  EXPECT_LE(second.threads, first.threads);
  EXPECT_EQ(first.cards, 240u);
  EXPECT_EQ(second.cards, 240u);  // the first session's cards left with their symbols
  for (const auto& key : registry->keys()) EXPECT_TRUE(key.starts_with("B")) << key;

  // The cards go while the preferences and the activity are still installed. Both of those are
  // locals of this test, so the process-wide pointers to them must be cleared before it returns.
  // The default settings are applied last, for the tests that follow.
  releaseCardBots(registry);
  installPreferences(nullptr);
  installProcessActivity(nullptr);
  TradingSettingsStore::shared().apply(TradingSettingsSnapshot::alertEditionDefault());
  testMainQueue().runDue();
}

}  // namespace
}  // namespace brevants::testing
