// The process ends while a session's warmup is still fetching pages: the orderly end stops the
// warmup and waits for the pools and queues, so nothing of the warmup runs on into what exit()
// destroys (the JSON parser's implementations, the HTTP library's state), however long the process
// takes to end after it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "AlertTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertSettings.h"
#include "platform/BackgroundWork.h"
#include "platform/Files.h"
#include "platform/TaskStop.h"
#include "servers/MarketDataServer.h"
#include "support/SelfRerun.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildHomeVariable = "BREVANTS_WARMING_CHILD_HOME";
constexpr const char* kChildTest = "EndingDuringTheWarmup.DISABLED_Child";

std::vector<std::string> thirtySymbols() {
  std::vector<std::string> symbols;
  for (int i = 0; i < 30; ++i)
    symbols.push_back(fmt::format("W{}{}", char('A' + i / 26), char('A' + i % 26)));
  return symbols;
}

// The second process: a session warms up against the loopback market, each page answered after a
// moment; the process ends as the application ends while pages are still being fetched, and lives
// on for a while after.
TEST(EndingDuringTheWarmup, DISABLED_Child) {
  const char* root = std::getenv(kChildHomeVariable);
  ASSERT_NE(root, nullptr);
  testing::useHomeBelow(root);

  testing::MarketDataServer::Options options;
  options.slowReplySeconds = 0.2;
  testing::MarketDataServer server(options);
  server.start();
  const auto symbols = thirtySymbols();
  server.generateSeries(symbols, now().adding(-2 * 86400), 2880);
  server.setPageSize(2000);  // every chunk fills its twelve pages
  server.failNextRequests(testing::RestFault::slowReply, 1000);

  // Made as the application makes its stores: once, and never destroyed.
  auto* feed =
      new AlertFeedStore(AlertFeedStore::Environment{{}, {{}, [] { return true; }, {}, {}}, nullptr});
  const std::string restURL = server.restURL();
  auto* coordinator = new AlertSessionCoordinator(AlertSessionCoordinator::Environment{
      [symbols] { return symbols; },
      [] { return true; },
      [](const auto&, const auto&) {},
      [] {},
      [restURL](const auto& asked, double days, AlpacaWarmup::Completion completion, std::stop_token stop) {
        AlpacaWarmup::loadRecentBars({nullptr,
                                      [] {
                                        return AlpacaKeys{"test-key", "test-secret"};
                                      },
                                      restURL, 60},
                                     asked, days, std::move(completion), std::move(stop));
      },
      AlertSessionCoordinator::StreamPort{[](const auto&) {}, [] {}, [](auto) {},
                                          [](auto) { return Subscription{}; }},
      feed,
      new AlertCardSnapshotStore,
      &AlertSettings::tradingSettings(),
  });
  coordinator->start();
  ASSERT_TRUE(testing::testMainQueue().pumpUntil([&] { return server.requests().size() >= 3; }, 60));

  // The application's end, in its order.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  requestProcessStop();
  EXPECT_TRUE(coordinator->endForQuit(deadline));
  EXPECT_TRUE(endBackgroundWork(deadline));
  const size_t asked = server.requests().size();

  // The process lives on as a loaded desktop's does: the warmup, had it gone on, would ask for
  // several more pages meanwhile.
  EXPECT_FALSE(testing::testMainQueue().pumpUntil([&] { return server.requests().size() > asked; }, 1.5));
  EXPECT_EQ(server.requests().size(), asked);
}

TEST(EndingDuringTheWarmup, StopsTheWarmupAndNothingOfItOutlivesTheEnd) {
  testing::TempHome home;
  const fs::path tmp = home.root() / "tmp";
  fs::create_directories(tmp);
  const fs::path errors = home.root() / "child-errors.txt";
  testing::SelfRerun rerun(kChildTest, {testing::abortOnSanitizerReport(), "TMPDIR=" + tmp.string(),
                                        std::string(kChildHomeVariable) + "=" + home.root().string()});
  const int status = rerun.run({}, errors);
  const std::string errorText = files::read(errors).value_or("");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::describeWaitStatus(status) << "\n"
                                                             << errorText;
  EXPECT_EQ(errorText.find("Sanitizer"), std::string::npos) << errorText;
  EXPECT_EQ(errorText.find("runtime error"), std::string::npos) << errorText;
  std::string log;
  for (const auto& path : home.allFiles())
    if (path.filename().string().starts_with("session_")) log = files::read(path).value_or("");
  EXPECT_TRUE(log.ends_with("=== end triage ===\n")) << log;
}

}  // namespace
}  // namespace brevants
