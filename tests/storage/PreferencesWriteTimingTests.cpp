#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FailedSave.h"
#include "platform/Files.h"
#include "platform/JsonFilePreferences.h"
#include "platform/MainQueue.h"
#include "platform/QuitFlush.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using nlohmann::json;
using Timing = JsonFilePreferences::WriteTiming;

class PreferencesWriteTiming : public ::testing::Test {
 protected:
  void SetUp() override { testing::testMainQueue().runDue(); }
  static int runTurnEnd() { return testing::testMainQueue().runDue(); }

  testing::TempHome home;
  std::filesystem::path path = JsonFilePreferences::defaultPath();
};

TEST_F(PreferencesWriteTiming, OneTurnsChangesAreWrittenOnceAtItsEnd) {
  JsonFilePreferences prefs(path, Timing::endOfMainQueueTurn);
  prefs.set("a", json(1));
  prefs.set("b", json("x"));
  prefs.setMany({{"c", json(2.5)}, {"a", json(2)}});
  prefs.remove("b");
  EXPECT_EQ(prefs.fileWrites(), 0);
  EXPECT_FALSE(files::exists(path));
  EXPECT_EQ(prefs.integer("a"), 2);  // readers see the change at once
  EXPECT_EQ(runTurnEnd(), 1);
  prefs.waitForPendingWrites();
  EXPECT_EQ(prefs.fileWrites(), 1);
  JsonFilePreferences reread(path);
  EXPECT_EQ(reread.integer("a"), 2);
  EXPECT_EQ(reread.doubleValue("c"), 2.5);
  EXPECT_FALSE(reread.object("b"));

  // The next turn's change gets its own write; a turn that changes nothing writes nothing.
  prefs.set("a", json(3));
  runTurnEnd();
  prefs.set("a", json(3));
  prefs.setMany({{"c", json(2.5)}, {"gone", std::nullopt}});
  EXPECT_EQ(runTurnEnd(), 0);
  prefs.waitForPendingWrites();
  EXPECT_EQ(prefs.fileWrites(), 2);
  EXPECT_EQ(JsonFilePreferences(path).integer("a"), 3);
}

TEST_F(PreferencesWriteTiming, UnchangedValuesWriteNothingButAChangedKindDoes) {
  JsonFilePreferences prefs(path);  // immediate: every changing call writes before it returns
  struct Step {
    json value;
    int64_t writesAfter;
  } steps[] = {
      {json(5), 1},
      {json(5), 1},
      {json(5.0), 2},  // an integer and a double are different stored values
      {json::array({1, 2}), 3},
      {json::array({1, 2}), 3},
      {json::array({1, 2.0}), 4},
      {json{{"m", {{"entry", 1.0}}}}, 5},
      {json{{"m", {{"entry", 1.0}}}}, 5},
  };
  for (const auto& step : steps) {
    prefs.set("k", step.value);
    EXPECT_EQ(prefs.fileWrites(), step.writesAfter) << step.value.dump();
  }
  prefs.remove("absent");
  EXPECT_EQ(prefs.fileWrites(), 5);
  EXPECT_TRUE(JsonFilePreferences(path).object("k")->at("m").at("entry").is_number_float());
}

TEST_F(PreferencesWriteTiming, AStoreThatGoesWritesWhatItHeldAndItsPostedWriteDoesNothing) {
  {
    JsonFilePreferences prefs(path, Timing::endOfMainQueueTurn);
    prefs.set("k", json(1));
    EXPECT_TRUE(prefs.hasPendingChanges());
  }
  EXPECT_EQ(JsonFilePreferences(path).integer("k"), 1);
  runTurnEnd();  // the write it had posted finds no store
}

TEST_F(PreferencesWriteTiming, WithoutAMainQueueAChangeIsWrittenAtOnce) {
  installMainQueue(nullptr);
  JsonFilePreferences prefs(path, Timing::endOfMainQueueTurn);
  prefs.set("k", json(1));
  testing::testMainQueue().install();
  EXPECT_EQ(prefs.fileWrites(), 1);
  EXPECT_FALSE(prefs.hasPendingChanges());
}

// Worker threads change values while the main thread ends its turns: every change lands, each
// turn's write covers what came before it, and nothing is written more often than turns end.
TEST_F(PreferencesWriteTiming, WritersOnOtherThreadsAndTheMainThreadsTurnsShareTheStore) {
  JsonFilePreferences prefs(path, Timing::endOfMainQueueTurn);
  constexpr int kThreads = 4;
  constexpr int kChanges = 300;
  std::atomic<int> finished{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kChanges; ++i) prefs.set("writer" + std::to_string(t), json(i));
      finished.fetch_add(1);
    });
  int turns = 0;
  while (finished.load() < kThreads) turns += runTurnEnd();  // each posted write is a turn of its own
  for (auto& w : writers) w.join();
  turns += runTurnEnd();
  prefs.waitForPendingWrites();
  EXPECT_LE(prefs.fileWrites(), turns);
  EXPECT_FALSE(prefs.hasPendingChanges());
  JsonFilePreferences reread(path);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(reread.integer("writer" + std::to_string(t)), kChanges - 1);
}

// The main thread only hands the turn's changes on: the file is written by the writer queue, and a
// burst of changes is one write.
TEST_F(PreferencesWriteTiming, TheWriterQueueWritesOffTheMainThreadAndCoalesces) {
  JsonFilePreferences prefs(path, Timing::endOfMainQueueTurn);
  for (int i = 0; i < 1000; ++i) prefs.set("burst", json(i));
  runTurnEnd();
  prefs.waitForPendingWrites();
  EXPECT_EQ(prefs.fileWrites(), 1);
  EXPECT_EQ(JsonFilePreferences(path).integer("burst"), 999);

  EXPECT_FALSE(prefs.hasPendingChanges());
}

// kill -9 in the middle of writes: the file read afterwards is always one whole version, the one
// before the cut or the one being written.
TEST_F(PreferencesWriteTiming, AKillDuringAWriteLeavesTheOldOrTheNewFileWhole) {
  const std::string blob(64 << 10, 'x');
  auto version = [&](int round) { return json(std::string(blob.size(), char('a' + round % 26))); };
  {
    JsonFilePreferences seed(path);
    seed.setMany({{"round", json(0)}, {"blob", version(0)}});
  }
  for (int cut = 0; cut < 8; ++cut) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      JsonFilePreferences prefs(path.string());
      for (int round = prefs.integer("round") + 1;; ++round) {
        prefs.setMany({{"round", json(round)}, {"blob", version(round)}});
        const char byte = 1;
        if (::write(fds[1], &byte, 1) != 1) ::_exit(1);
      }
    }
    ::close(fds[1]);
    // The kill lands while the child writes its next version, a little later in each cut.
    char byte = 0;
    for (int seen = 0; seen < 1 + cut % 3; ++seen) ASSERT_EQ(::read(fds[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto text = files::read(path);
    ASSERT_TRUE(text);
    const auto stored = json::parse(*text, nullptr, false);
    ASSERT_TRUE(stored.is_object()) << "cut " << cut;
    const int round = stored.at("round").get<int>();
    EXPECT_EQ(stored.at("blob"), version(round)) << "cut " << cut;
  }
}

TEST_F(PreferencesWriteTiming, SigtermWritesThePendingChangesBeforeTheProcessEnds) {
  const std::string file = path.string();
  EXPECT_EXIT(
      {
        JsonFilePreferences prefs(file, Timing::endOfMainQueueTurn);
        prefs.set("stoppedMidTurn", json(42));
        std::raise(SIGTERM);
        for (;;) ::pause();  // the write and the end of the process come from the signal
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(JsonFilePreferences(path).integer("stoppedMidTurn"), 42);
}

// A write that fails (a folder stands where the file goes) keeps the changes pending until a retry
// a little later, the next change or the quit writes them; the console says once that saving
// failed and once that it works again.
TEST_F(PreferencesWriteTiming, AFailedWriteStaysPendingUntilTheRetryTheNextChangeOrTheQuit) {
  const struct {
    const char* name;
    std::function<void(JsonFilePreferences&)> recover;
  } cases[] = {
      {"retry",
       [](JsonFilePreferences& prefs) {
         testing::testMainQueue().advance(FailedSave::kLongestRetrySeconds);
         prefs.waitForPendingWrites();
       }},
      {"next change",
       [](JsonFilePreferences& prefs) {
         prefs.set("next", json(true));
         runTurnEnd();
         prefs.waitForPendingWrites();
       }},
      {"quit", [](JsonFilePreferences&) { runQuitFlushes(); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    std::filesystem::remove_all(path);
    JsonFilePreferences prefs(path, Timing::endOfMainQueueTurn);
    std::filesystem::create_directories(path / "inside");
    testing::ConsoleCapture console;
    prefs.set("round", json(round));
    runTurnEnd();
    prefs.waitForPendingWrites();
    prefs.set("second", json("x"));  // fails again, without a second warning
    runTurnEnd();
    prefs.waitForPendingWrites();
    EXPECT_TRUE(prefs.hasPendingChanges());

    std::filesystem::remove_all(path);
    c.recover(prefs);
    EXPECT_FALSE(prefs.hasPendingChanges());
    JsonFilePreferences reread(path);
    EXPECT_EQ(reread.integer("round"), round);
    EXPECT_EQ(reread.string("second"), "x");
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u) << console.text();
    EXPECT_TRUE(lines[0].starts_with("⚠️ Could not save preferences: ")) << lines[0];
    EXPECT_EQ(lines[1], "✅ Saved preferences again");
  }
}

TEST_F(PreferencesWriteTiming, SigintAndSighupWriteThePendingChangesBeforeTheProcessEnds) {
  const std::string file = path.string();
  for (const int signal : {SIGINT, SIGHUP}) {
    EXPECT_EXIT(
        {
          // A program started in the background by a script has Ctrl-C ignored, and an ignored
          // signal is left alone: the test is about the signal's default end.
          std::signal(signal, SIG_DFL);
          JsonFilePreferences prefs(file, Timing::endOfMainQueueTurn);
          prefs.set("stoppedBy", json(signal));
          std::raise(signal);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_EQ(JsonFilePreferences(path).integer("stoppedBy"), signal);
  }
}

}  // namespace
}  // namespace brevants
