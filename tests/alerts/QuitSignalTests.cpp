// A process stopped by SIGTERM, SIGINT or SIGHUP while its main thread keeps publishing alerts or
// recording trade activity: the signal's flush runs on a thread of its own, and the file afterwards
// holds everything the process took in, above all everything handed over before the signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "AlertTestSupport.h"
#include "SelfRerun.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionLog.h"
#include "platform/Files.h"
#include "support/ManualMainQueue.h"
#include "support/TestEnvironment.h"
#include "trading/SessionActivityStore.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildHomeVariable = "BREVANTS_PUBLISHING_CHILD_HOME";
constexpr int kReportFd = 3;  // where the child says which alerts it took in
// Each stop races the flush against the main thread's publishing; a few stops per signal make a
// lost alert show.
constexpr int kStopsPerSignal = 2;
const Date kCandle = Date::fromEpoch(1767628800.0);  // 2026-01-05 16:00 UTC

Brevant numberedAlert(int64_t n) {
  const Date candle = kCandle.adding(double(n) * 60);
  return testing::makeAlert("QUIT", "1m", Pattern::hammer, Brevant::Side::long_, candle, candle);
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
  std::vector<int64_t> taken;         // every number reported as taken in, before or after
  std::string errors;
};

// Runs the second process in `home`, sends it `signal` once it has reported `publishes` alerts,
// and reads what it reported until it is gone.
Stop stopAChild(const testing::TempHome& home, const std::string& childTest, int signal, int64_t publishes) {
  Stop stop;
  // Everything the child needs is made before the fork: after it only exec's calls run.
  const fs::path tmp = home.root() / "tmp";  // the child's own test home, left there by the signal
  fs::create_directories(tmp);
  const fs::path errors = home.root() / "child-errors.txt";
  testing::SelfRerun rerun(
      "PublishingProcess." + childTest,
      {"TMPDIR=" + tmp.string(), std::string(kChildHomeVariable) + "=" + home.root().string()});
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return stop;
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quitSignals, s);
  const pid_t child = ::fork();
  if (child == 0) {
    // The signals end the child as they end the application, whatever this process inherited.
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &quitSignals, nullptr);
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
  for (;;) {
    // A child that hangs instead of ending fails the test rather than holding it for ever.
    pollfd readable{report[0], POLLIN, 0};
    if (::poll(&readable, 1, 120'000) <= 0) {
      ::kill(child, SIGKILL);
      stop.errors = "the child neither reported nor ended\n";
      break;
    }
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, size_t(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::istringstream line(pending.substr(0, end));
      int64_t number = -1;
      int taken = 0;
      line >> number >> taken;
      if (taken) stop.taken.push_back(number);
      if (!signalled) stop.returnedBeforeSignal = number;
    }
    if (!signalled && stop.returnedBeforeSignal + 1 >= publishes) {
      ::kill(child, signal);
      signalled = true;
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

// Stops the child `childTest` once by each quit signal, a few times, and checks that what it
// wrote holds the newest `kept` of what it took in, among them everything taken in before the
// signal. `stored(home)` reads what it wrote: how many records, and whether it holds number n.
struct Stored {
  size_t count = 0;
  std::function<bool(int64_t)> holds;
};
void stopWhileTakingIn(const std::string& childTest, size_t keeps,
                       const std::function<Stored(const testing::TempHome&)>& stored) {
  int stops = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (int round = 0; round < kStopsPerSignal; ++round, ++stops) {
      SCOPED_TRACE(fmt::format("signal {}, stop {}", signal, round));
      testing::TempHome home;
      // Stopped after a different number each time.
      const int64_t publishes = 20 + stops * 60;
      const Stop stop = stopAChild(home, childTest, signal, publishes);
      ASSERT_TRUE(WIFSIGNALED(stop.status) && WTERMSIG(stop.status) == signal)
          << "status " << stop.status << "\n"
          << stop.errors;
      ASSERT_GE(stop.returnedBeforeSignal + 1, publishes) << stop.errors;
      // Everything handed over before the signal was taken in.
      ASSERT_GE(stop.taken.size(), size_t(stop.returnedBeforeSignal + 1));
      ASSERT_EQ(stop.taken[size_t(stop.returnedBeforeSignal)], stop.returnedBeforeSignal);
      const Stored file = stored(home);
      const size_t kept = std::min(stop.taken.size(), keeps);
      int64_t lostBeforeSignal = 0;
      int64_t lostAfterSignal = 0;
      for (auto n = stop.taken.end() - ptrdiff_t(kept); n != stop.taken.end(); ++n)
        if (!file.holds(*n)) ++(*n <= stop.returnedBeforeSignal ? lostBeforeSignal : lostAfterSignal);
      EXPECT_EQ(file.count, kept);
      EXPECT_EQ(lostBeforeSignal, 0) << "of " << stop.returnedBeforeSignal + 1
                                     << " handed over before the signal, " << kept << " of "
                                     << stop.taken.size() << " taken in kept";
      EXPECT_EQ(lostAfterSignal, 0) << "of those taken in after the signal was sent";
    }
  }
}

TEST(PublishingProcess, AQuitSignalWhilePublishingKeepsEveryAlertTakenIn) {
  stopWhileTakingIn(
      "DISABLED_PublishesUntilStopped", size_t(AlertFeedStore::maxHistory),
      [](const testing::TempHome& home) {
        auto ids =
            std::make_shared<std::set<std::string>>(idsInHistoryFile(home.root() / "AlertHistory.json"));
        return Stored{ids->size(), [ids](int64_t n) { return ids->contains(numberedAlert(n).id); }};
      });
}

TEST(PublishingProcess, AQuitSignalWhileRecordingKeepsEveryActivityEventShown) {
  stopWhileTakingIn("DISABLED_RecordsActivityUntilStopped", SIZE_MAX, [](const testing::TempHome& home) {
    auto times = std::make_shared<std::set<double>>(
        eventTimesInActivityFile(home.root() / "Brevants" / "Activity" / "live_activity.json"));
    return Stored{times->size(), [times](int64_t n) {
                    return times->contains(kCandle.adding(double(n) * 60).sinceReferenceDate());
                  }};
  });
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
