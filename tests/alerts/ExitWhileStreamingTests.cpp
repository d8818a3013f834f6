// A process that ends through exit() while its workers still run, as Qt ends it when the X server
// goes away: the stores' last writes are made, and no worker meets an object the exit destroyed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AlertTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertSettings.h"
#include "platform/Files.h"
#include "storage/AppFolder.h"
#include "support/SelfRerun.h"
#include "support/TestEnvironment.h"
#include "trading/OrderAuditLog.h"
#include "trading/SessionActivityStore.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildHomeVariable = "BREVANTS_EXITING_CHILD_HOME";
constexpr const char* kChildTest = "ExitingProcess.DISABLED_EndsThroughExitWhileStreaming";
// Each end races the exit's destructors against the workers; a few ends make a fault show.
constexpr int kEnds = 4;
constexpr int kAuditRecords = 40;
const Date kCandle = Date::fromEpoch(1767628800.0);  // 2026-01-05 16:00 UTC

Brevant exitAlert() {
  return testing::makeAlert("EXIT", "1m", Pattern::hammer, Brevant::Side::long_, kCandle, kCandle);
}

AlpacaStreamBar minuteBar(int64_t minute) {
  const double price = 100 + double(minute % 7);
  return {"EXIT", price, price + 1, price - 1, price, 1000, kCandle.adding(double(minute) * 60), false};
}

// The second process: an alert session streams on its series queue while an alert, an activity
// event and audit records wait to be written, and the process ends through exit(1).
TEST(ExitingProcess, DISABLED_EndsThroughExitWhileStreaming) {
  const char* root = std::getenv(kChildHomeVariable);
  ASSERT_NE(root, nullptr);
  testing::useHomeBelow(root);
  // Made as the application makes its stores: once, and never destroyed.
  auto* feed =
      new AlertFeedStore(AlertFeedStore::Environment{{}, {{}, [] { return true; }, {}, {}}, nullptr});
  auto* activity = new SessionActivityStore();
  auto* coordinator = new AlertSessionCoordinator(AlertSessionCoordinator::Environment{
      [] { return std::vector<std::string>{"EXIT"}; },
      [] { return true; },
      [](const auto&, const auto&) {},
      [] {},
      [](const auto&, double, AlpacaWarmup::Completion, std::stop_token) {},
      AlertSessionCoordinator::StreamPort{},
      feed,
      new AlertCardSnapshotStore,
      &AlertSettings::tradingSettings(),
  });
  coordinator->handleBar(minuteBar(0));
  coordinator->drainSeriesQueue();
  std::thread([coordinator] {
    for (int64_t minute = 1;; ++minute) {
      coordinator->handleBar(minuteBar(minute));
      coordinator->drainSeriesQueue();
    }
  }).detach();

  feed->publish(exitAlert());
  TradeActivityEvent event;
  event.time = kCandle;
  event.symbol = "EXIT";
  event.granularity = "1m";
  event.pattern = Pattern::hammer;
  event.side = "long";
  activity->record(event, false);
  for (int i = 0; i < kAuditRecords; ++i)
    logLiveAuditEvent("entry_signal", {{"symbol", "EXIT"}, {"sequence", i}});
  std::exit(1);
}

// Runs the second process in `home` and returns its wait status; its error output goes to `errors`.
int endAChild(const testing::TempHome& home, const fs::path& errors) {
  const fs::path tmp = home.root() / "tmp";  // the child's own test home, left there by exit
  fs::create_directories(tmp);
  testing::SelfRerun rerun(kChildTest, {testing::abortOnSanitizerReport(), "TMPDIR=" + tmp.string(),
                                        std::string(kChildHomeVariable) + "=" + home.root().string()});
  return rerun.run({}, errors);
}

size_t linesOf(const std::string& text) {
  return size_t(std::count(text.begin(), text.end(), '\n'));
}

TEST(ExitingProcess, AnExitWithWorkersRunningWritesEveryStoreAndTouchesNothingDestroyed) {
  for (int end = 0; end < kEnds; ++end) {
    SCOPED_TRACE("end " + std::to_string(end));
    testing::TempHome home;
    const fs::path errors = home.root() / "child-errors.txt";
    const int status = endAChild(home, errors);
    const std::string errorText = files::read(errors).value_or("");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << testing::describeWaitStatus(status) << "\n"
                                                               << errorText;
    EXPECT_EQ(errorText.find("Sanitizer"), std::string::npos) << errorText;
    EXPECT_EQ(errorText.find("runtime error"), std::string::npos) << errorText;

    const auto history = files::read(appSupportURL("AlertHistory.json"));
    ASSERT_TRUE(history);
    EXPECT_NE(history->find(exitAlert().id), std::string::npos) << *history;
    const auto activity = files::read(appSupportURL("Activity") / "live_activity.json");
    ASSERT_TRUE(activity);
    EXPECT_NE(activity->find("\"EXIT\""), std::string::npos) << *activity;
    std::vector<fs::path> auditFiles;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(orderAuditFolderURL(), ec))
      auditFiles.push_back(entry.path());
    ASSERT_EQ(auditFiles.size(), 1u);
    const auto audit = files::read(auditFiles.front()).value_or("");
    EXPECT_EQ(linesOf(audit), size_t(kAuditRecords)) << audit;
    EXPECT_NE(audit.find("\"sequence\":" + std::to_string(kAuditRecords - 1)), std::string::npos) << audit;
  }
}

}  // namespace
}  // namespace brevants
