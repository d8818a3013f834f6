// The process ends while a task takes no notice of its stop (a library call that never returns, as
// a name lookup may): the end waits its 3 s for it and then ends the process at once, with the
// stores written and the session's triage log ended, and no static that exit() would destroy goes
// while that task still runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "EndToEndSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertTestSupport.h"
#include "app/BrevantsWindow.h"
#include "app/RunApplication.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Preferences.h"
#include "platform/SerialQueue.h"
#include "platform/WorkerPool.h"
#include "servers/MarketDataServer.h"
#include "storage/AppFolder.h"
#include "support/SelfRerun.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildTest = "EndingWithATaskStuck.DISABLED_Child";
constexpr const char* kChildHomeVariable = "BREVANTS_STUCK_CHILD_HOME";
constexpr const char* kChildCaseVariable = "BREVANTS_STUCK_CHILD_CASE";
constexpr int kReportFd = 3;  // where the child says that its end begins
constexpr const char* kSymbol = "SPY";
constexpr std::string_view kTaskMetDestroyedStatics = "a task still ran when exit() destroyed the statics\n";
constexpr std::string_view kGaveUpWaiting =
    "Work on a background thread did not end within 3 s; quitting without it.";

// How the child's application ends, and where its stuck task runs.
enum class Ending { windowClose, exitInTheLoop };
enum class Stuck { poolTask, queueTask };

struct Case {
  const char* name;
  Ending ending;
  Stuck stuck;
  int status;  // the process's exit status
  // Whether the running session is ended as Stop ends it: only the orderly end does that.
  bool triageEnds;
};

// Qt ends the process through exit(1) when the X server goes away.
constexpr Case kCases[] = {
    {"window close, pool task", Ending::windowClose, Stuck::poolTask, 0, true},
    {"window close, queue task", Ending::windowClose, Stuck::queueTask, 0, true},
    {"exit() in the event loop, pool task", Ending::exitInTheLoop, Stuck::poolTask, 1, false},
};

// The stuck task, and a static that exit() destroys: if it goes while the task still runs, the task
// says so before the process may end.
std::atomic<bool> taskHolds{false};
std::atomic<bool> staticsGone{false};
std::atomic<bool> taskSawThem{false};

void holdUntilTheProcessEnds() {
  taskHolds.store(true);
  taskHolds.notify_all();
  staticsGone.wait(false);
  [[maybe_unused]] auto written =
      ::write(STDERR_FILENO, kTaskMetDestroyedStatics.data(), kTaskMetDestroyedStatics.size());
  taskSawThem.store(true);
  taskSawThem.notify_all();
}

// Made before main(), so exit() destroys it after everything main() made, as it destroys a
// library's statics.
struct StaticsWitness {
  ~StaticsWitness() {
    if (!taskHolds.load()) return;
    staticsGone.store(true);
    staticsGone.notify_all();
    taskSawThem.wait(false);
  }
} staticsWitness;

Brevant lastAlert() {
  const Date candle = Date::fromEpoch(1767628800.0);
  return testing::makeAlert("STUCK", "1m", Pattern::hammer, Brevant::Side::long_, candle, candle);
}

// The second process: the application runs as main() runs it, its session warmed up against the
// loopback market. Then a task gets stuck, an alert is published, and the application ends as the
// case says.
TEST(EndingWithATaskStuck, DISABLED_Child) {
  const char* root = std::getenv(kChildHomeVariable);
  const char* caseNumber = std::getenv(kChildCaseVariable);
  ASSERT_TRUE(root && caseNumber);
  const Case& thisCase = kCases[std::atoi(caseNumber)];
  testing::useHomeBelow(root);
  installClock(nullptr);

  testing::MarketDataServer server;
  server.start();
  testing::ScopedMarketHosts hosts(server);
  server.serveSampleMarket({kSymbol}, now());
  preferences().set("brevantsWatchlistVersion", PlistValue(kWatchlistVersion));
  testing::prepareOneSymbolSession(kSymbol);
  testing::testMainQueue().runDue();

  auto& coordinator = AlertSessionCoordinator::shared();
  const auto end = [&] {
    if (thisCase.stuck == Stuck::poolTask) {
      WorkerPool::global().async(holdUntilTheProcessEnds);
    } else {
      // Immortal, as the application's queues are.
      (new SerialQueue("com.brevants.stuck"))->async(holdUntilTheProcessEnds);
    }
    taskHolds.wait(false);
    AlertFeedStore::shared().publish(lastAlert());
    constexpr std::string_view kEnding = "ending\n";
    if (::write(kReportFd, kEnding.data(), kEnding.size()) != ssize_t(kEnding.size())) std::_Exit(2);
    if (thisCase.ending == Ending::exitInTheLoop) std::exit(thisCase.status);
    testing::applicationWindow()->close();
  };
  bool ending = false;
  const Subscription warmedUp = coordinator.warmupComplete.subscribe([&](bool complete) {
    if (complete && !std::exchange(ending, true)) QTimer::singleShot(0, qApp, end);
  });
  // Behind the start-up, which the application queues first.
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        QMetaObject::invokeMethod(
            qApp, [&] { coordinator.start(); }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  QTimer tooLong;
  tooLong.setSingleShot(true);
  QObject::connect(&tooLong, &QTimer::timeout, [] { std::_Exit(3); });
  tooLong.start(std::chrono::seconds(90));

  const int status = runApplication(*qApp, nullptr);
  endAtOnceUnlessWorkEnded(status);
  std::exit(status);  // as main() returns
}

// The child's end, as its parent saw it.
struct ChildEnd {
  int status = -1;
  // From the child's report that its end begins to its end, by the real clock.
  std::optional<double> seconds;
  std::string failure;
};

// Waits for `fd` to become readable, within `patience`.
bool readable(int fd, std::chrono::milliseconds patience) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&entry, 1, int(patience.count()));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

ChildEnd runTheChild(const testing::TempHome& home, size_t caseNumber, const fs::path& output,
                     const fs::path& errors) {
  ChildEnd end;
  const fs::path tmp = home.root() / "tmp";  // the child's own test home, left there by its end
  fs::create_directories(tmp);
  testing::SelfRerun rerun(kChildTest, {testing::abortOnSanitizerReport(), "TMPDIR=" + tmp.string(),
                                        std::string(kChildHomeVariable) + "=" + home.root().string(),
                                        std::string(kChildCaseVariable) + "=" + std::to_string(caseNumber)});
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return end;
  const pid_t child = rerun.start(output, errors, report[1], kReportFd);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    end.failure = "the child did not start";
    return end;
  }
  const int exited = int(::syscall(SYS_pidfd_open, child, 0));
  constexpr auto kPatience = std::chrono::seconds(120);
  char byte = 0;
  if (!readable(report[0], kPatience) || ::read(report[0], &byte, 1) != 1) {
    end.failure = "the child never began its end";
  } else {
    const auto began = std::chrono::steady_clock::now();
    if (exited >= 0 && readable(exited, kPatience))
      end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    else
      end.failure = "the child did not end";
  }
  if (!end.seconds) ::kill(child, SIGKILL);
  ::waitpid(child, &end.status, 0);
  if (exited >= 0) ::close(exited);
  ::close(report[0]);
  return end;
}

TEST(EndingWithATaskStuck, TheProcessEndsSoonAfterTheBudgetWithItsStoresWrittenAndNoStaticGoneUnderTheTask) {
  for (size_t n = 0; n < std::size(kCases); ++n) {
    const Case& thisCase = kCases[n];
    SCOPED_TRACE(thisCase.name);
    testing::TempHome home;
    const fs::path output = home.root() / "child-output.txt";
    const fs::path errors = home.root() / "child-errors.txt";
    const ChildEnd end = runTheChild(home, n, output, errors);
    const std::string errorText = files::read(errors).value_or("");
    const std::string outputText = files::read(output).value_or("");
    const std::string shown =
        errorText + "\n" + outputText.substr(outputText.size() - std::min<size_t>(outputText.size(), 4000));
    ASSERT_TRUE(end.seconds) << end.failure << "\n" << shown;
    // The end waits 3 s for the stuck task; what follows takes a moment.
    EXPECT_LT(*end.seconds, 6.0) << shown;
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == thisCase.status)
        << testing::describeWaitStatus(end.status) << "\n"
        << shown;
    EXPECT_EQ(errorText.find(kTaskMetDestroyedStatics), std::string::npos) << shown;
    EXPECT_EQ(errorText.find("Sanitizer"), std::string::npos) << shown;
    EXPECT_EQ(errorText.find("runtime error"), std::string::npos) << shown;
    // The end gave up on the task once: no second wait at exit.
    EXPECT_EQ(occurrences(outputText, kGaveUpWaiting), 1u) << shown;

    const std::string history = files::read(home.dataHome() / "Brevants" / "AlertHistory.json").value_or("");
    EXPECT_NE(history.find(lastAlert().id), std::string::npos) << history;
    if (!thisCase.triageEnds) continue;
    std::string log;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home.dataHome() / "Brevants" / "SessionLogs", ec))
      log += files::read(entry.path()).value_or("");
    EXPECT_TRUE(log.ends_with("=== end triage ===\n"))
        << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
  }
}

}  // namespace
}  // namespace brevants
