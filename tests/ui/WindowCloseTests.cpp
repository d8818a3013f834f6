// The window closed while a live session streams a flood of bars: the session ends as Stop ends
// it, and nothing the session's threads still do reaches a main queue whose loop is gone, however
// long the process lives on after main() returns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EndToEndSupport.h"
#include "alerts/AlertSessionCoordinator.h"
#include "app/BrevantsWindow.h"
#include "app/RunApplication.h"
#include "marketdata/AlpacaStreamFrame.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Preferences.h"
#include "platform/WebSocket.h"
#include "servers/MarketDataServer.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "support/SelfRerun.h"
#include "support/TestEnvironment.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsHeaderBar.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildHomeVariable = "BREVANTS_CLOSING_CHILD_HOME";
constexpr const char* kChildTest = "ClosingTheWindow.DISABLED_WhileBarsStream";
constexpr const char* kWarmupChildTest = "ClosingTheWindow.DISABLED_WhileTheWarmupIsFetched";
constexpr const char* kSymbol = "SPY";
// The window closes once the application has taken this many streamed bars.
constexpr int64_t kBarsBeforeTheClose = 200;
// The process lives on after the application's end until this many more bars have come over the
// stream: the bars a session left running would still have taken in.
constexpr int64_t kBarsAfterTheEnd = 500;
// What the child waits for at the most before it fails instead of hanging.
constexpr auto kLongestWait = std::chrono::seconds(90);

// A second subscriber to the loopback stream: it receives every bar the application's connection
// receives, and counts them.
class StreamTwin {
 public:
  explicit StreamTwin(const testing::MarketDataServer& server) {
    WebSocketConnection::Handlers handlers;
    handlers.onText = [this](std::string text) { take(text); };
    connection_ = webSocketFactory().connect(server.streamURL() + "/v2/iex", std::move(handlers));
    // Sent in this order once the connection is open.
    connection_->sendText(R"({"action":"auth","key":"test-key","secret":"test-secret"})", {});
    connection_->sendText(std::string(R"({"action":"subscribe","bars":[")") + kSymbol + R"("]})", {});
  }
  ~StreamTwin() { connection_->close(AlpacaWebSocketClient::kGoingAwayCloseCode); }

  // Waits until `count` bars have come in all.
  bool waitForBars(int64_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kLongestWait, [&] { return bars_ >= count; });
  }
  bool waitUntilSubscribed() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kLongestWait, [&] { return subscribed_; });
  }
  int64_t bars() const {
    std::lock_guard lock(mutex_);
    return bars_;
  }

 private:
  void take(const std::string& text) {
    const auto messages = decodeAlpacaStreamFrame(text);
    if (!messages) return;
    {
      std::lock_guard lock(mutex_);
      for (const auto& message : *messages) {
        bars_ += message.kind == AlpacaStreamMessage::Kind::bar ? 1 : 0;
        subscribed_ |= message.kind == AlpacaStreamMessage::Kind::subscription;
      }
    }
    cv_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int64_t bars_ = 0;
  bool subscribed_ = false;
  std::shared_ptr<WebSocketConnection> connection_;
};

// Streams a bar a minute after the one before, as `marketdata_server --flood` does, each as soon
// as the twin has received the one before: as fast as the stream carries them.
class Flood {
 public:
  Flood(testing::MarketDataServer& server, StreamTwin& twin) : server_(server), twin_(twin) {}
  ~Flood() { stop(); }

  void start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
      double price = server_.lastClose(kSymbol).value_or(100);
      Date minute = Date::fromEpoch(std::floor(now().epoch() / 60) * 60 + 60);
      for (int64_t n = 0; !stopping_.load(); ++n) {
        // A slow swing around the last close, so prices neither drift away nor stand still.
        const double close = std::max(1.0, price + 0.15 * std::sin(double(n) / 12.0));
        server_.pushBar(testing::ServerBar{kSymbol, minute, price, std::max(price, close) + 0.05,
                                           std::min(price, close) - 0.05, close, 1000});
        price = close;
        minute = minute.adding(60);
        if (!twin_.waitForBars(n + 1)) return;
      }
    });
  }
  void stop() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  testing::MarketDataServer& server_;
  StreamTwin& twin_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Gates loosened as far as the settings go, on every timeframe: bars raise alerts all along. Set
// after the start-up, which reloads the settings from what is stored.
void raiseAlertsOften() {
  auto& settings = TradingSettingsStore::shared();
  settings.enabledPatterns.set(TradingSettingsStore::allPatternIDs());
  settings.enabledGranularities.set({"1m", "3m", "5m", "10m", "15m", "20m", "30m", "1h"});
  settings.allowShorts.set(true);
  settings.volumeFilterEnabled.set(false);
  settings.rsiDownOffset.set(30);
  settings.stoDownOffset.set(30);
  settings.rsiUpOffset.set(-30);
  settings.stoUpOffset.set(-30);
}

// Behind the start-up, which the application queues first, the user presses Start (after
// `beforeStart`); without a dashboard the window is closed at once.
void pressStartBehindTheStartUp(const std::function<void()>& closeTheWindow,
                                const std::function<void()>& beforeStart) {
  QMetaObject::invokeMethod(
      qApp,
      [=] {
        QMetaObject::invokeMethod(
            qApp,
            [=] {
              auto* window = testing::applicationWindow();
              auto* dashboard = window ? qobject_cast<BrevantsDashboardView*>(window->rootView()) : nullptr;
              if (!dashboard) {
                ADD_FAILURE() << "no dashboard";
                return closeTheWindow();
              }
              beforeStart();
              dashboard->header()->sessionButton()->click();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

// The pages of bars the server has read: the warmup's, not the split watch's corporate actions.
std::vector<testing::MarketDataRequest> barPagesAsked(const testing::MarketDataServer& server) {
  auto pages = server.requests();
  std::erase_if(pages, [](const auto& request) { return request.path != "/v2/stocks/bars"; });
  return pages;
}

// The child's home, as the application finds it.
void useChildHome() {
  const char* root = std::getenv(kChildHomeVariable);
  ASSERT_NE(root, nullptr);
  testing::useHomeBelow(root);
}

// The second process: the application runs as main() runs it, against the loopback market. Once
// the session has taken a flood of bars, its window is closed; after the application's end the
// process lives on while the flood goes on.
TEST(ClosingTheWindow, DISABLED_WhileBarsStream) {
  ASSERT_NO_FATAL_FAILURE(useChildHome());
  installClock(nullptr);  // the application's clock, as the stream's times and Qt's timers run on

  testing::MarketDataServer server;
  server.start();
  testing::ScopedMarketHosts hosts(server);
  server.serveSampleMarket({kSymbol}, now());
  preferences().set("brevantsWatchlistVersion", PlistValue(kWatchlistVersion));
  testing::prepareOneSymbolSession(kSymbol);
  testing::testMainQueue().runDue();

  StreamTwin twin(server);
  ASSERT_TRUE(twin.waitUntilSubscribed());
  Flood flood(server, twin);
  auto& client = AlpacaWebSocketClient::shared();
  const Subscription streaming = client.state.subscribe([&](const AlpacaStreamState& state) {
    if (state.kind == AlpacaStreamState::Kind::subscribed) flood.start();
  });
  bool closed = false;
  const auto closeTheWindow = [&] {
    if (auto* window = testing::applicationWindow(); window && !std::exchange(closed, true)) window->close();
  };
  const Subscription counting = client.barsReceived.subscribe([&](int64_t bars) {
    if (bars >= kBarsBeforeTheClose) closeTheWindow();
  });
  pressStartBehindTheStartUp(closeTheWindow, raiseAlertsOften);
  QTimer tooLong;
  tooLong.setSingleShot(true);
  QObject::connect(&tooLong, &QTimer::timeout, [&] {
    ADD_FAILURE() << "the session did not stream " << kBarsBeforeTheClose << " bars";
    closeTheWindow();
  });
  tooLong.start(kLongestWait);

  EXPECT_EQ(runApplication(*qApp, nullptr), 0);
  ASSERT_TRUE(closed);

  const int64_t atTheEnd = twin.bars();
  EXPECT_TRUE(twin.waitForBars(atTheEnd + kBarsAfterTheEnd)) << twin.bars() - atTheEnd << " bars came";
  flood.stop();
  auto& coordinator = AlertSessionCoordinator::shared();
  EXPECT_FALSE(coordinator.isRunning.get());
  EXPECT_EQ(coordinator.statusLine.get(), "Stopped · triage log saved");
  EXPECT_EQ(server.openStreamSessions(), 1) << "the application's stream is still open";
}

// The second process: the user presses Start and closes the window while the warmup's pages are
// still coming, each a moment late; the process lives on after the application's end as a loaded
// desktop's does, long enough for a warmup left running to ask for more pages and parse them.
TEST(ClosingTheWindow, DISABLED_WhileTheWarmupIsFetched) {
  ASSERT_NO_FATAL_FAILURE(useChildHome());
  installClock(nullptr);
  testing::MarketDataServer::Options options;
  options.slowReplySeconds = 0.2;
  testing::MarketDataServer server(options);
  server.start();
  testing::ScopedMarketHosts hosts(server);
  server.serveSampleMarket({kSymbol}, now(), testing::MarketDataServer::SampleHours::aroundTheClock);
  server.setPageSize(1000);
  server.failNextRequests(testing::RestFault::slowReply, 1000);
  preferences().set("brevantsWatchlistVersion", PlistValue(kWatchlistVersion));
  testing::prepareOneSymbolSession(kSymbol);
  testing::testMainQueue().runDue();

  bool closed = false;
  const auto closeTheWindow = [&] {
    if (auto* window = testing::applicationWindow(); window && !std::exchange(closed, true)) window->close();
  };
  pressStartBehindTheStartUp(closeTheWindow, [] {});
  QTimer watching;
  QObject::connect(&watching, &QTimer::timeout, [&] {
    if (barPagesAsked(server).size() >= 3) closeTheWindow();
  });
  watching.start(10);
  QTimer tooLong;
  tooLong.setSingleShot(true);
  QObject::connect(&tooLong, &QTimer::timeout, [&] {
    ADD_FAILURE() << "the warmup asked for " << barPagesAsked(server).size() << " pages";
    closeTheWindow();
  });
  tooLong.start(kLongestWait);

  EXPECT_EQ(runApplication(*qApp, nullptr), 0);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(closed);
  // The warmup's pages only, each by when the server read it: a request of the split watch sent
  // before the end can wait behind the building of a long page and be read after it.
  const auto askedAfterTheEnd = [&] {
    return std::ranges::count_if(barPagesAsked(server),
                                 [&](const auto& page) { return page.received > ended; });
  };
  EXPECT_FALSE(testing::testMainQueue().pumpUntil([&] { return askedAfterTheEnd() > 0; }, 3))
      << "the warmup went on after the end: " << askedAfterTheEnd() << " page request(s) came after it";
}

// Runs the second process in `home` and returns its wait status; what it prints goes to `output`
// and `errors`.
int runTheChild(const char* test, const testing::TempHome& home, const fs::path& output,
                const fs::path& errors) {
  const fs::path tmp = home.root() / "tmp";
  fs::create_directories(tmp);
  testing::SelfRerun rerun(test, {testing::abortOnSanitizerReport(), "TMPDIR=" + tmp.string(),
                                  std::string(kChildHomeVariable) + "=" + home.root().string()});
  return rerun.run(output, errors);
}

std::vector<fs::path> sessionLogsOf(const testing::TempHome& home) {
  std::vector<fs::path> logs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home.dataHome() / "Brevants" / "SessionLogs", ec))
    logs.push_back(entry.path());
  return logs;
}

// Runs the child test and checks that its process and its session ended in order.
void expectAnOrderlyEnd(const char* test) {
  testing::TempHome home;
  const fs::path output = home.root() / "child-output.txt";
  const fs::path errors = home.root() / "child-errors.txt";
  const int status = runTheChild(test, home, output, errors);
  const std::string errorText = files::read(errors).value_or("");
  const std::string outputText = files::read(output).value_or("");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << testing::describeWaitStatus(status) << "\n"
      << errorText << "\n"
      << outputText.substr(outputText.size() - std::min<size_t>(outputText.size(), 4000));
  EXPECT_EQ(errorText.find("Sanitizer"), std::string::npos) << errorText;
  EXPECT_EQ(errorText.find("runtime error"), std::string::npos) << errorText;

  const auto logs = sessionLogsOf(home);
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = files::read(logs.front()).value_or("");
  EXPECT_NE(log.find("=== Brevants session end triage ==="), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("=== end triage ===\n"))
      << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
}

TEST(ClosingTheWindow, DuringALiveSessionEndsTheSessionAndThenTheProcessInOrder) {
  expectAnOrderlyEnd(kChildTest);
}

TEST(ClosingTheWindow, DuringTheWarmupStopsItAndNothingOfItOutlivesTheEnd) {
  expectAnOrderlyEnd(kWarmupChildTest);
}

}  // namespace
}  // namespace brevants
