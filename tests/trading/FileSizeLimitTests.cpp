// A save past the process's file-size limit (ulimit -f) fails as one on a full disk does: the
// process goes on, says once that the save failed, and writes once the limit allows it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SplitWatch.h"
#include "platform/FailedSave.h"
#include "platform/Files.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/SessionActivityStore.h"

namespace brevants::testing {
namespace {

// Ends the child, which is a fresh run of this program: it removes its own homes (the program's
// and the test's), as nothing else will. The shared stores made before the first test (the candle
// cache, the split watch) may still be making their folders on their queues: a folder made after
// the removal would stay behind, so their queues are waited for first.
[[noreturn]] void end(int status) {
  std::fflush(nullptr);
  HistoricalCandleCache::shared().queue().sync([] {});
  SplitWatch::shared().queue().sync([] {});
  std::error_code ec;
  for (const char* name : {"HOME", "BREVANTS_TEST_PROGRAM_HOME"})
    if (const char* home = std::getenv(name)) std::filesystem::remove_all(home, ec);
  ::_exit(status);
}

// Ends the process: 0 when everything held, else the number of the first check that failed.
[[noreturn]] void saveUnderAFileSizeLimit() {
  ScopedPreferences prefs;
  ConsoleCapture console;
  auto& queue = testMainQueue();
  SessionActivityStore store;
  store.waitForPendingWrites();
  queue.runDue();
  const auto file = SessionActivityStore::activityDirectoryURL() / "live_activity.json";
  auto settle = [&](double seconds) {
    queue.advance(seconds);
    store.waitForPendingWrites();
    queue.runDue();
  };

  rlimit lifted{};
  if (::getrlimit(RLIMIT_FSIZE, &lifted) != 0) end(10);
  rlimit limited = lifted;
  limited.rlim_cur = 64;  // smaller than one stored event
  if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) end(11);

  TradeActivityEvent event;
  event.time = Date::fromEpoch(1767628800.0);
  event.symbol = "FSIZE";
  event.granularity = "5m";
  store.record(event, false);
  queue.runDue();
  settle(0.4);
  settle(FailedSave::kFirstRetrySeconds);  // tried again while the limit still holds
  const bool failedQuietly = !files::read(file) && store.liveSavedAt.get() == std::nullopt;

  if (::setrlimit(RLIMIT_FSIZE, &lifted) != 0) end(12);
  settle(FailedSave::kLongestRetrySeconds);
  const auto saved = files::read(file);

  const auto lines = console.lines();
  for (const auto& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
  if (!failedQuietly) end(1);
  if (!saved || saved->find("FSIZE") == std::string::npos) end(2);
  if (lines.size() != 2) end(3);
  if (!lines[0].starts_with("⚠️ Could not save live activity: ")) end(4);
  if (lines[1] != "✅ Saved live activity again") end(5);
  end(0);
}

TEST(FileSizeLimit, ASaveOverTheLimitFailsOnceAndIsWrittenWhenTheLimitIsLifted) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer refuses new threads in a child forked from a threaded process; the limit has
  // nothing to race on, and the AddressSanitizer run covers it.
  GTEST_SKIP() << "a forked child cannot start threads under ThreadSanitizer";
#endif
  // A child forked from this threaded process could find the allocator locked by a thread the
  // fork did not copy and hang; a fresh run of the program starts clean.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempHome home;
  EXPECT_EXIT(saveUnderAFileSizeLimit(), ::testing::ExitedWithCode(0),
              "Could not save live activity: .*File too large");
}

}  // namespace
}  // namespace brevants::testing
