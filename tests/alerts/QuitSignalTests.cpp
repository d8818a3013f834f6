// A process stopped by SIGTERM, SIGINT or SIGHUP while its main thread keeps publishing alerts or
// recording trade activity: the signal's flush runs on a thread of its own, and the file afterwards
// holds everything the process took in, above all everything handed over before the signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "AlertTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionLog.h"
#include "platform/Files.h"
#include "support/KeptAside.h"
#include "support/ManualMainQueue.h"
#include "support/SelfRerun.h"
#include "support/TestEnvironment.h"
#include "trading/SessionActivityStore.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildHomeVariable = "BREVANTS_PUBLISHING_CHILD_HOME";
// The number of the item after which the child holds: see holdOrGoOn.
constexpr const char* kChildHoldVariable = "BREVANTS_PUBLISHING_CHILD_HOLDS_AT";
constexpr int kReportFd = 3;  // where the child says which alerts it took in
// Each stop races the flush against the main thread's publishing; a few stops per signal make a
// lost alert show.
constexpr int kStopsPerSignal = 2;
const Date kCandle = Date::fromEpoch(1767628800.0);  // 2026-01-05 16:00 UTC

Brevant numberedAlert(int64_t n) {
  const Date candle = kCandle.adding(double(n) * 60);
  return testing::makeAlert("QUIT", "1m", Pattern::hammer, Brevant::Side::long_, candle, candle);
}

// In the child, after item `n` was handed over. Normally nothing. At the number the test named, the
// child says "held" instead of reporting the item and waits for the signal: the signal then comes
// between a hand-over and its report, where it also comes by chance, now and then.
void holdOrGoOn(int64_t n) {
  static const int64_t holdsAt = [] {
    const char* at = std::getenv(kChildHoldVariable);
    return at ? std::strtoll(at, nullptr, 10) : int64_t(-1);
  }();
  if (n != holdsAt) return;
  constexpr std::string_view kHeld = "held\n";
  if (::write(kReportFd, kHeld.data(), kHeld.size()) != ssize_t(kHeld.size())) std::_Exit(2);
  testing::waitForTheQuitSignal();  // the quit signal's flush ends the process
}

// The second process: its main thread publishes alert after alert without pause and, after each
// publish returns, reports its number and whether the feed took it in, until a signal ends it.
TEST(PublishingProcess, DISABLED_PublishesUntilStopped) {
  const char* root = std::getenv(kChildHomeVariable);
  ASSERT_NE(root, nullptr);
  // Made as the application makes it: once, and never destroyed. Voice counts as on, so the feed
  // plays no sound of its own.
  auto* feed = new AlertFeedStore(AlertFeedStore::Environment{
      fs::path(root) / "AlertHistory.json", {{}, [] { return true; }, {}, {}}, nullptr});
  for (int64_t n = 0;; ++n) {
    const Brevant alert = numberedAlert(n);
    feed->publish(alert);
    holdOrGoOn(n);
    const bool taken = !feed->history.get().empty() && feed->history.get().front().id == alert.id;
    const std::string line = fmt::format("{} {}\n", n, taken ? 1 : 0);
    if (::write(kReportFd, line.data(), line.size()) != ssize_t(line.size())) std::_Exit(2);
  }
}

// The same with live trade activity, each event taken in once the main queue's turn has shown it.
TEST(PublishingProcess, DISABLED_RecordsActivityUntilStopped) {
  const char* root = std::getenv(kChildHomeVariable);
  ASSERT_NE(root, nullptr);
  ::setenv("XDG_DATA_HOME", root, 1);
  auto* activity = new SessionActivityStore();
  for (int64_t n = 0;; ++n) {
    TradeActivityEvent event;
    event.time = kCandle.adding(double(n) * 60);
    event.symbol = "QUIT";
    event.granularity = "1m";
    event.pattern = Pattern::hammer;
    event.side = "long";
    activity->record(event, false);
    testing::testMainQueue().runDue();
    holdOrGoOn(n);
    const auto& shown = activity->liveEvents.get();
    const bool taken = !shown.empty() && shown.back().time == event.time;
    const std::string line = fmt::format("{} {}\n", n, taken ? 1 : 0);
    if (::write(kReportFd, line.data(), line.size()) != ssize_t(line.size())) std::_Exit(2);
  }
}

// The same with the session log, each alert's line handed to the log's queue and reported with
// whether the log took it.
TEST(PublishingProcess, DISABLED_LogsAlertsUntilStopped) {
  const char* root = std::getenv(kChildHomeVariable);
  ASSERT_NE(root, nullptr);
  ::setenv("XDG_DATA_HOME", root, 1);
  AlertSessionLog::sessionStarted({"QUIT"}, {"1m"});
  for (int64_t n = 0;; ++n) {
    Brevant alert = numberedAlert(n);
    alert.price = double(n);
    const bool taken = AlertSessionLog::alertFired(std::move(alert));
    const std::string line = fmt::format("{} {}\n", n, taken ? 1 : 0);
    if (::write(kReportFd, line.data(), line.size()) != ssize_t(line.size())) std::_Exit(2);
  }
}

struct Stop {
  int status = -1;
  int64_t returnedBeforeSignal = -1;  // the highest number reported before the signal was sent
  int64_t lastReported = -1;          // the highest number reported, before or after
  std::vector<int64_t> taken;         // every number reported as taken in, before or after
  std::string errors;
};

// Runs the second process in `home`, sends it `signal` once it has reported `publishes` alerts
// (with `holds`, once it holds after handing over alert `publishes`), and reads what it reported
// until it is gone.
Stop stopAChild(const testing::TempHome& home, const std::string& childTest, int signal, int64_t publishes,
                bool holds = false) {
  Stop stop;
  // Everything the child needs is made before the fork: after it only exec's calls run.
  const fs::path tmp = home.root() / "tmp";  // the child's own test home, left there by the signal
  fs::create_directories(tmp);
  const fs::path errors = home.root() / "child-errors.txt";
  std::vector<std::string> environment{"TMPDIR=" + tmp.string(),
                                       std::string(kChildHomeVariable) + "=" + home.root().string()};
  if (holds) environment.push_back(fmt::format("{}={}", kChildHoldVariable, publishes));
  testing::SelfRerun rerun("PublishingProcess." + childTest, std::move(environment));
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return stop;
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::dup2(report[1], kReportFd);
    rerun.exec();
  }
  ::close(out);
  ::close(err);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return stop;
  }
  bool signalled = false;
  std::string pending;
  char buffer[4096];
  // A child that hangs instead of ending, or goes on after the signal, fails the test rather than
  // holding it for ever.
  constexpr auto kPatience = std::chrono::seconds(120);
  auto deadline = std::chrono::steady_clock::time_point::max();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<std::chrono::steady_clock::duration>(kPatience, deadline - std::min(deadline, now)));
    pollfd readable{report[0], POLLIN, 0};
    if (wait.count() == 0 || ::poll(&readable, 1, int(wait.count())) <= 0) {
      ::kill(child, SIGKILL);
      stop.errors =
          signalled ? "the child did not end after the signal\n" : "the child neither reported nor ended\n";
      break;
    }
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, size_t(n));
    bool held = false;
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      if (pending.compare(0, end, "held") == 0) {
        held = true;
        continue;
      }
      std::istringstream line(pending.substr(0, end));
      int64_t number = -1;
      int taken = 0;
      line >> number >> taken;
      if (taken) stop.taken.push_back(number);
      stop.lastReported = number;
      if (!signalled) stop.returnedBeforeSignal = number;
    }
    if (!signalled && (holds ? held : stop.returnedBeforeSignal + 1 >= publishes)) {
      ::kill(child, signal);
      signalled = true;
      deadline = std::chrono::steady_clock::now() + kPatience;
    }
  }
  ::close(report[0]);
  ::waitpid(child, &stop.status, 0);
  stop.errors += files::read(errors).value_or("");
  return stop;
}

std::set<std::string> idsInHistoryFile(const fs::path& file) {
  std::set<std::string> ids;
  const auto text = files::read(file);
  if (!text) return ids;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_array()) return ids;
  for (const auto& record : json)
    if (record.is_object() && record.contains("id") && record["id"].is_string())
      ids.insert(record["id"].get<std::string>());
  return ids;
}

std::set<double> eventTimesInActivityFile(const fs::path& file) {
  std::set<double> times;
  const auto text = files::read(file);
  if (!text) return times;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object() || !json.contains("events") || !json["events"].is_array()) return times;
  for (const auto& event : json["events"])
    if (event.is_object() && event.contains("time") && event["time"].is_number())
      times.insert(event["time"].get<double>());
  return times;
}

// What a child wrote: how many records, and whether it holds number n.
struct Stored {
  size_t count = 0;
  std::function<bool(int64_t)> holds;
};

// The file holds the newest `keeps` of what the child took in, among them everything taken in
// before the signal. The flush may also have written the item handed over after the last report,
// whose own report the signal cut off: that one item may be there too, and no other.
void expectEveryItemTakenInKept(const Stop& stop, size_t keeps, const Stored& file) {
  std::vector<int64_t> written = stop.taken;
  if (file.holds(stop.lastReported + 1)) written.push_back(stop.lastReported + 1);
  const size_t kept = std::min(written.size(), keeps);
  int64_t lostBeforeSignal = 0;
  int64_t lostAfterSignal = 0;
  for (auto n = written.end() - ptrdiff_t(kept); n != written.end(); ++n)
    if (!file.holds(*n)) ++(*n <= stop.returnedBeforeSignal ? lostBeforeSignal : lostAfterSignal);
  EXPECT_EQ(file.count, kept);
  EXPECT_EQ(lostBeforeSignal, 0) << "of " << stop.returnedBeforeSignal + 1
                                 << " handed over before the signal, " << kept << " of " << written.size()
                                 << " taken in kept";
  EXPECT_EQ(lostAfterSignal, 0) << "of those taken in after the signal was sent";
}

// Stops the child `childTest` once by each quit signal, a few times, and checks that what it
// wrote (read by `stored(home)`) keeps what it took in. One stop per signal comes while the child
// holds between handing an item over and reporting it.
void stopWhileTakingIn(const std::string& childTest, size_t keeps,
                       const std::function<Stored(const testing::TempHome&)>& stored) {
  int stops = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (int round = 0; round <= kStopsPerSignal; ++round, ++stops) {
      const bool holds = round == kStopsPerSignal;
      SCOPED_TRACE(fmt::format("signal {}, stop {}{}", signal, round, holds ? ", held" : ""));
      testing::TempHome home;
      // Stopped after a different number each time.
      const int64_t publishes = 20 + stops * 60;
      const Stop stop = stopAChild(home, childTest, signal, publishes, holds);
      ASSERT_TRUE(WIFSIGNALED(stop.status) && WTERMSIG(stop.status) == signal)
          << "status " << stop.status << "\n"
          << stop.errors;
      ASSERT_GE(stop.returnedBeforeSignal + 1, publishes) << stop.errors;
      // Everything handed over before the signal was taken in.
      ASSERT_GE(stop.taken.size(), size_t(stop.returnedBeforeSignal + 1));
      ASSERT_EQ(stop.taken[size_t(stop.returnedBeforeSignal)], stop.returnedBeforeSignal);
      const Stored file = stored(home);
      // The held item was handed over before the signal: the flush writes it.
      if (holds) {
        EXPECT_TRUE(file.holds(stop.lastReported + 1));
      }
      expectEveryItemTakenInKept(stop, keeps, file);
    }
  }
}

fs::path historyFile(const testing::TempHome& home) {
  return home.root() / "AlertHistory.json";
}

Stored storedAlerts(const testing::TempHome& home) {
  auto ids = std::make_shared<std::set<std::string>>(idsInHistoryFile(historyFile(home)));
  return Stored{ids->size(), [ids](int64_t n) { return ids->contains(numberedAlert(n).id); }};
}

fs::path activityFile(const testing::TempHome& home) {
  return home.root() / "Brevants" / "Activity" / "live_activity.json";
}

Stored storedActivity(const testing::TempHome& home) {
  auto times = std::make_shared<std::set<double>>(eventTimesInActivityFile(activityFile(home)));
  return Stored{times->size(), [times](int64_t n) {
                  return times->contains(kCandle.adding(double(n) * 60).sinceReferenceDate());
                }};
}

TEST(PublishingProcess, AQuitSignalWhilePublishingKeepsEveryAlertTakenIn) {
  stopWhileTakingIn("DISABLED_PublishesUntilStopped", size_t(AlertFeedStore::maxHistory), storedAlerts);
}

TEST(PublishingProcess, AQuitSignalWhileRecordingKeepsEveryActivityEventShown) {
  stopWhileTakingIn("DISABLED_RecordsActivityUntilStopped", SIZE_MAX, storedActivity);
}

// A named pipe where the child's file goes holds neither the launch (the feed reads its history
// as it is made: a pipe there held the launch before any window) nor the quit (the activity
// store's flush waited for a load held in the pipe's open). What the child took in is written to a
// new file, and the pipe is kept aside.
TEST(PublishingProcess, ANamedPipeAtTheFileHoldsNeitherTheLaunchNorTheQuit) {
  const struct {
    const char* child;
    fs::path (*file)(const testing::TempHome&);
    size_t keeps;
    Stored (*stored)(const testing::TempHome&);
  } children[] = {
      {"DISABLED_PublishesUntilStopped", historyFile, size_t(AlertFeedStore::maxHistory), storedAlerts},
      {"DISABLED_RecordsActivityUntilStopped", activityFile, SIZE_MAX, storedActivity},
  };
  for (const auto& child : children) {
    SCOPED_TRACE(child.child);
    testing::TempHome home;
    const fs::path file = child.file(home);
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const Stop stop = stopAChild(home, child.child, SIGTERM, 20);
    const bool ended = WIFSIGNALED(stop.status) && WTERMSIG(stop.status) == SIGTERM;
    EXPECT_TRUE(ended) << "status " << stop.status << "\n" << stop.errors;
    if (!ended) continue;  // the pipe may still be where the file goes
    expectEveryItemTakenInKept(stop, child.keeps, child.stored(home));
    const auto aside = testing::keptAsideCopies(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_fifo(aside[0]));
  }
}

// The numbers of the alerts whose lines the session logs under `home` hold.
std::set<int64_t> alertNumbersInSessionLogs(const fs::path& home) {
  std::set<int64_t> numbers;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(home / "Brevants" / "SessionLogs", error)) {
    std::istringstream text(files::read(entry.path()).value_or(""));
    for (std::string line; std::getline(text, line);) {
      const auto price = line.find("· $");
      if (line.find("ALERT ") == std::string::npos || price == std::string::npos) continue;
      numbers.insert(std::strtoll(line.c_str() + price + std::string_view("· $").size(), nullptr, 10));
    }
  }
  return numbers;
}

// Every line handed over before the signal is taken and written, and so is every line the log
// took while the signal's flush ran: what the log refuses is reported as refused, never lost.
TEST(PublishingProcess, AQuitSignalWhileLoggingKeepsEveryLineTakenIn) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (int round = 0; round < kStopsPerSignal; ++round) {
      SCOPED_TRACE(fmt::format("signal {}, stop {}", signal, round));
      testing::TempHome home;
      const Stop stop = stopAChild(home, "DISABLED_LogsAlertsUntilStopped", signal, 2000 + round * 500);
      ASSERT_TRUE(WIFSIGNALED(stop.status) && WTERMSIG(stop.status) == signal)
          << "status " << stop.status << "\n"
          << stop.errors;
      ASSERT_GE(stop.taken.size(), size_t(stop.returnedBeforeSignal + 1));
      ASSERT_EQ(stop.taken[size_t(stop.returnedBeforeSignal)], stop.returnedBeforeSignal);
      const std::set<int64_t> logged = alertNumbersInSessionLogs(home.root());
      int64_t lostBeforeSignal = 0;
      int64_t lostAfterSignal = 0;
      for (const int64_t n : stop.taken)
        if (!logged.contains(n)) ++(n <= stop.returnedBeforeSignal ? lostBeforeSignal : lostAfterSignal);
      EXPECT_EQ(lostBeforeSignal, 0) << "of " << stop.returnedBeforeSignal + 1
                                     << " lines handed over before the signal";
      EXPECT_EQ(lostAfterSignal, 0) << "of " << stop.taken.size() - size_t(stop.returnedBeforeSignal + 1)
                                    << " lines taken after the signal was sent";
    }
  }
}

}  // namespace
}  // namespace brevants
