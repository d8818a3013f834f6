// A process that ends right after Stop, before the main thread's turns that write the session's end
// have come: by a quit signal, which its flush handles on a thread of its own, or by exit(), as Qt
// ends the process when the X server goes away. The session's triage log still ends, and only once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AlertTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "storage/AppFolder.h"
#include "support/ManualMainQueue.h"
#include "support/SelfRerun.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildHomeVariable = "BREVANTS_STOPPED_CHILD_HOME";
// The quit signal's number, or 0 for exit().
constexpr const char* kChildQuitVariable = "BREVANTS_STOPPED_CHILD_QUITS_BY";
// "1": the main queue runs the turns that end the log before the process quits.
constexpr const char* kChildSettlesVariable = "BREVANTS_STOPPED_CHILD_SETTLES";
constexpr const char* kChildTest = "StoppedProcess.DISABLED_QuitsRightAfterStop";
constexpr int kBars = 3;
const Date kCandle = Date::fromEpoch(1767628800.0);  // 2026-01-05 16:00 UTC

// The second process: a session takes a few streamed bars and is stopped; then the process quits.
TEST(StoppedProcess, DISABLED_QuitsRightAfterStop) {
  const char* root = std::getenv(kChildHomeVariable);
  const char* quit = std::getenv(kChildQuitVariable);
  ASSERT_TRUE(root && quit);
  testing::useHomeBelow(root);
  // The system time zone is looked up here, on the main thread, before any queue needs it: a first
  // look-up on the log's queue races exit() for the date library's statics.
  TimeZone::local();
  // Made as the application makes them: once, and never destroyed.
  auto* feed =
      new AlertFeedStore(AlertFeedStore::Environment{{}, {{}, [] { return true; }, {}, {}}, nullptr});
  auto* coordinator = new AlertSessionCoordinator(AlertSessionCoordinator::Environment{
      [] { return std::vector<std::string>{"QUIT"}; },
      [] { return true; },
      {},
      {},
      [](const auto&, double, AlpacaWarmup::Completion, std::stop_token) {},
      AlertSessionCoordinator::StreamPort{[](const auto&) {}, [] {}, [](auto) {}, {}},
      feed,
      new AlertCardSnapshotStore,
      new testing::FakeAlertSettings,
  });
  coordinator->start();
  for (int minute = 0; minute < kBars; ++minute) {
    const double price = 100 + minute;
    coordinator->handleBar(
        {"QUIT", price, price + 1, price - 1, price, 1000, kCandle.adding(60.0 * minute), false});
  }
  coordinator->stop();
  if (std::getenv(kChildSettlesVariable)) {
    for (int turn = 0; turn < 3; ++turn) {
      coordinator->drainSeriesQueue();
      testing::testMainQueue().runDue();
    }
  }
  const int signal = std::atoi(quit);
  if (signal == 0) std::exit(0);
  ::raise(signal);
  testing::waitForTheQuitSignal();  // the signal's flush ends the process
}

TEST(StoppedProcess, AQuitRightAfterStopStillEndsTheSessionLogOnce) {
  const struct {
    const char* way;
    int signal;  // 0: exit()
    bool settles;
  } cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGINT", SIGINT, false},
      {"SIGHUP", SIGHUP, false},
      {"exit()", 0, false},
      {"SIGTERM once the end is written", SIGTERM, true},
      {"exit() once the end is written", 0, true},
  };
  for (const auto& quit : cases) {
    SCOPED_TRACE(quit.way);
    testing::TempHome home;
    const fs::path tmp = home.root() / "tmp";  // the child's own test home, left there by a signal
    fs::create_directories(tmp);
    std::vector<std::string> environment{testing::abortOnSanitizerReport(), "TMPDIR=" + tmp.string(),
                                         std::string(kChildHomeVariable) + "=" + home.root().string(),
                                         std::string(kChildQuitVariable) + "=" + std::to_string(quit.signal)};
    if (quit.settles) environment.push_back(std::string(kChildSettlesVariable) + "=1");
    testing::SelfRerun rerun(kChildTest, std::move(environment));
    const fs::path errors = home.root() / "child-errors.txt";
    const int status = rerun.run({}, errors);
    const std::string errorText = files::read(errors).value_or("");
    if (quit.signal == 0)
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << testing::describeWaitStatus(status) << "\n" << errorText;
    else
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == quit.signal)
          << testing::describeWaitStatus(status) << "\n" << errorText;

    std::vector<fs::path> logs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(appSupportURL("SessionLogs"), error))
      logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u) << errorText;
    const std::string log = files::read(logs.front()).value_or("");
    EXPECT_NE(log.find("live stream: " + std::to_string(kBars) + " new 1m bars"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("=== end triage ===\n")) << log;
    EXPECT_EQ(log.find("=== Brevants session end triage ==="), log.rfind("=== Brevants session end triage ==="))
        << log;
  }
}

}  // namespace
}  // namespace brevants
