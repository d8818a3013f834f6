// A save past the process's file-size limit (ulimit -f) fails as one on a full disk does: the
// process goes on, says once that the save failed, and writes once the limit allows it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/FailedSave.h"
#include "platform/Files.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
#include "trading/SessionActivityStore.h"

namespace brevants::testing {
namespace {

// Ends the forked child without the exit's leak check: what the parent's threads hold (the sound
// server's client among them) would count as leaks there, as a fork copies none of those threads.
[[noreturn]] void end(int status) {
  std::fflush(nullptr);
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
  TempHome home;
  EXPECT_EXIT(saveUnderAFileSizeLimit(), ::testing::ExitedWithCode(0),
              "Could not save live activity: .*File too large");
}

}  // namespace
}  // namespace brevants::testing
