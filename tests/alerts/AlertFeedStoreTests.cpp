#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <functional>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "AlertTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "platform/Calendar.h"
#include "platform/FailedSave.h"
#include "platform/Files.h"
#include "platform/QuitFlush.h"
#include "support/FakeSoundPlayer.h"
#include "support/KeptAside.h"
#include "support/PipeWatchdog.h"
#include "support/SelfRerun.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::makeAlert;
using testing::testMainQueue;
using Side = Brevant::Side;

class AlertFeedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testMainQueue().setNow(Date::fromEpoch(1767628800.0));
    file = home.dataHome() / "Brevants" / "AlertHistory.json";
  }

  std::unique_ptr<AlertFeedStore> makeStore() {
    AlertFeedStore::Delivery delivery{
        [this](const Brevant& a) { events.push_back("announce " + a.id); },
        [this] { return voiceOn; },
        [this](const Brevant& a) { events.push_back("log " + a.id); },
        [this](const Brevant& a) { events.push_back("phone " + a.id); },
    };
    return std::make_unique<AlertFeedStore>(AlertFeedStore::Environment{file, delivery, &sounds});
  }

  Brevant alert(int minute, Side side = Side::long_, std::string symbol = "AAPL") {
    const Date candle = Date::fromEpoch(1767628800.0 + 60.0 * minute);
    return makeAlert(std::move(symbol), "5m", Pattern::hammer, side, candle, now());
  }

  nlohmann::json fileContents() {
    auto text = files::read(file);
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
  }

  void writeFile(const std::string& text) { ASSERT_TRUE(files::writeAtomically(file, text)); }

  testing::TempHome home;
  std::filesystem::path file;
  std::vector<std::string> events;
  testing::FakeSoundPlayer sounds;
  bool voiceOn = true;
};

TEST_F(AlertFeedStoreTest, NewAlertIsListedSavedAndFannedOutInOrder) {
  auto store = makeStore();
  const auto a = alert(0);
  store->publish(a);
  store->waitForPendingWrites();
  EXPECT_EQ(store->active.toVector(), std::vector<Brevant>{a});
  EXPECT_EQ(store->history.get(), std::vector<Brevant>{a});
  EXPECT_EQ(events, (std::vector<std::string>{"announce " + a.id, "log " + a.id, "phone " + a.id}));
  EXPECT_TRUE(sounds.played().empty());  // voice on: the voice suite's side sound only
  ASSERT_EQ(fileContents().size(), 1u);
  EXPECT_EQ(fileContents()[0]["id"], a.id);
}

TEST_F(AlertFeedStoreTest, VoiceOffAddsTheSystemSoundOfTheSide) {
  voiceOn = false;
  auto store = makeStore();
  store->publish(alert(0, Side::long_));
  store->publish(alert(1, Side::short_));
  EXPECT_EQ(sounds.played(), (std::vector<std::string>{"system:1054", "system:1053"}));
}

TEST_F(AlertFeedStoreTest, AnAlreadyActiveIdChangesNothing) {
  auto store = makeStore();
  const auto a = alert(0);
  store->publish(a);
  events.clear();
  int publications = 0;
  auto sub = store->active.subscribe([&](const auto&) { ++publications; });
  store->publish(a);
  EXPECT_EQ(publications, 0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(store->history.get().size(), 1u);
}

TEST_F(AlertFeedStoreTest, AnIdStillInTheHistoryComesBackWithoutASecondEntryOrWrite) {
  auto store = makeStore();
  const auto a = alert(0);
  store->publish(a);
  store->waitForPendingWrites();
  store->removeActive(a.id);
  ASSERT_TRUE(files::remove(file));
  events.clear();
  store->publish(a);
  store->waitForPendingWrites();
  EXPECT_EQ(store->active.get().size(), 1u);
  EXPECT_EQ(store->history.get().size(), 1u);
  EXPECT_FALSE(files::exists(file));
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(AlertFeedStoreTest, ARestartLoadsTheHistoryInFileOrderWithNothingActive) {
  {
    auto store = makeStore();
    for (int i = 0; i < 3; ++i) store->publish(alert(i));
    store->waitForPendingWrites();
  }
  auto store = makeStore();
  EXPECT_TRUE(store->active.get().empty());
  EXPECT_EQ(store->history.get(), (std::vector<Brevant>{alert(2), alert(1), alert(0)}));
}

std::string recordsText(int count, const std::function<void(nlohmann::json&, int)>& change = {}) {
  nlohmann::json array = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    const Date candle = Date::fromEpoch(1767628800.0 + 60.0 * i);
    auto a = makeAlert("AAPL", "5m", Pattern::hammer, Side::long_, candle, candle);
    nlohmann::json object = nlohmann::json::parse(BrevantRecord::from(a).toJSON()->dump());
    if (change) change(object, i);
    array.push_back(object);
  }
  return array.dump();
}

TEST_F(AlertFeedStoreTest, DamagedHistoryFilesLoadAsTheFileFormatSays) {
  const struct {
    const char* name;
    std::string text;
    size_t loaded;
  } cases[] = {
      {"truncated", recordsText(3).substr(0, 100), 0},
      {"not an array", R"({"id":"x"})", 0},
      {"record missing a key skipped",
       recordsText(3,
                   [](auto& o, int i) {
                     if (i == 1) o.erase("rsi");
                   }),
       2},
      {"fractional-second date skipped",
       recordsText(3,
                   [](auto& o, int i) {
                     if (i == 2) o["createdAt"] = "2026-01-05T16:00:00.250Z";
                   }),
       2},
      {"a record that is no object skipped", R"([1])", 0},
      {"unknown side skipped",
       recordsText(3,
                   [](auto& o, int i) {
                     if (i == 0) o["side"] = "LONG";
                   }),
       2},
      {"unknown pattern skipped",
       recordsText(3,
                   [](auto& o, int i) {
                     if (i == 0) o["pattern"] = 22;
                   }),
       2},
      {"more than 2000 keep their newest 2000", recordsText(2500), 2000},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) {
    writeFile(c.text);
    auto store = makeStore();
    EXPECT_EQ(store->history.get().size(), c.loaded) << c.name;
  }
}

TEST_F(AlertFeedStoreTest, HistoryKeepsTheNewest2000AndSoDoesTheFile) {
  // A full history, and longer ones written by a longer-lived build or by hand: those are trimmed
  // to their newest 2000 as they load, so nothing counts the records beyond.
  for (int stored : {2000, 2003, 2500}) {
    SCOPED_TRACE(stored);
    writeFile(recordsText(stored));
    auto store = makeStore();
    ASSERT_EQ(store->history.get().size(), 2000u);
    EXPECT_EQ(store->history.get().back().candleTime, Date::fromEpoch(1767628800.0 + 60.0 * 1999));
    const auto newest = alert(5000);
    store->publish(newest);
    store->waitForPendingWrites();
    ASSERT_EQ(store->history.get().size(), 2000u);
    EXPECT_EQ(store->history.get().front(), newest);
    const auto json = fileContents();
    ASSERT_EQ(json.size(), 2000u);
    EXPECT_EQ(json[0]["id"], newest.id);
    EXPECT_EQ(json[1999]["id"], BrevantRecord::from(store->history.get().back()).id);
    EXPECT_EQ(json[1999]["candleTime"], "2026-01-07T01:18:00Z");  // the record at index 1998 of the old file
    // Long past the first 2000: the file still holds exactly what the history shows.
    for (int n = 1; n <= 2100; ++n) store->publish(alert(5000 + n));
    store->waitForPendingWrites();
    const auto later = fileContents();
    ASSERT_EQ(later.size(), 2000u);
    for (size_t i = 0; i < 2000; i += 199)
      EXPECT_EQ(later[i]["id"], BrevantRecord::from(store->history.get()[i]).id) << i;
    EXPECT_EQ(later[1999]["id"], BrevantRecord::from(store->history.get().back()).id);
  }
}

// An id that fell out of the history is new again when it comes back: it is listed and written
// once more. One listed twice in the file is still known while either entry remains.
TEST_F(AlertFeedStoreTest, AnIdIsNewOnlyWhenTheHistoryNoLongerHoldsIt) {
  auto twice = nlohmann::json::parse(recordsText(3));
  twice[2]["id"] = twice[0]["id"];
  writeFile(twice.dump());
  auto store = makeStore();
  ASSERT_EQ(store->history.get().size(), 3u);
  const Brevant listedTwice = store->history.get().front();
  const Brevant second = store->history.get()[1];
  for (int n = 0; n < 1998; ++n) store->publish(alert(5000 + n));
  // The older entry of the id listed twice has gone; the newer one keeps the id known.
  ASSERT_EQ(store->history.get().back().id, second.id);
  store->publish(listedTwice);
  EXPECT_EQ(store->history.get().size(), 2000u);
  EXPECT_EQ(store->history.get().front().id, alert(5000 + 1997).id);
  store->removeActive(listedTwice.id);
  store->publish(alert(9000));
  store->publish(alert(9001));
  // Both entries have gone now, and so has `second`.
  ASSERT_EQ(std::ranges::count(store->history.get(), listedTwice.id, &Brevant::id), 0);
  for (const Brevant& back : {listedTwice, second}) {
    store->publish(back);
    store->waitForPendingWrites();
    EXPECT_EQ(store->history.get().front(), back);
    EXPECT_EQ(fileContents()[0]["id"], back.id);
  }
}

// A history put in place from outside the store is the one the file gets, and the next alert is
// written on top of it.
TEST_F(AlertFeedStoreTest, AReplacedHistoryIsWhatTheFileHolds) {
  auto store = makeStore();
  store->publish(alert(0));
  store->replaceHistory({alert(3), alert(2)});
  store->waitForPendingWrites();
  auto json = fileContents();
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0]["id"], alert(3).id);
  store->publish(alert(4));
  store->publish(alert(2));  // in the replaced history: listed again, not added to it
  store->waitForPendingWrites();
  json = fileContents();
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[0]["id"], alert(4).id);
  EXPECT_EQ(json[2]["id"], alert(2).id);
  EXPECT_EQ(store->history.get(), (std::vector<Brevant>{alert(4), alert(3), alert(2)}));
  EXPECT_EQ(store->active.get().size(), 3u);
}

template <typename Store>
concept HistoryCanBeSetDirectly = requires(Store& store) {
  store.history.set(std::vector<Brevant>{});
};
static_assert(!HistoryCanBeSetDirectly<AlertFeedStore>, "the file and the shown history would differ");

// At 30,000 active alerts, one more alert and an expiry tell the observers only what changed.
TEST_F(AlertFeedStoreTest, AStormOfActiveAlertsCostsEachChangeOnlyWhatItChanges) {
  auto store = makeStore();
  std::vector<Brevant> storm;
  for (int i = 0; i < 30000; ++i) {
    Brevant a = alert(i % 600, Side::long_, "S" + std::to_string(i / 600));
    a.dismissAt = now().adding(i < 5 ? 30 : 600);
    storm.push_back(std::move(a));
  }
  store->active.set(std::move(storm));
  std::vector<ActiveAlerts::Change> changes;
  auto sub = store->active.subscribe([&](const ActiveAlerts::Change& change) { changes.push_back(change); });

  const Brevant one = alert(0, Side::short_, "NEW");
  store->publish(one);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].reset);
  EXPECT_EQ(changes[0].added, std::vector<Brevant>{one});
  EXPECT_TRUE(changes[0].removed.empty());
  EXPECT_EQ(store->active.get().front(), one);

  changes.clear();
  testMainQueue().advance(29);
  EXPECT_TRUE(changes.empty());
  testMainQueue().advance(1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].reset);
  EXPECT_TRUE(changes[0].added.empty());
  EXPECT_EQ(changes[0].removed.size(), 5u);
  EXPECT_EQ(store->active.get().size(), 29996u);
}

TEST_F(AlertFeedStoreTest, AdditionsInQuickSuccessionLeaveTheLastSnapshotInTheFile) {
  auto store = makeStore();
  for (int i = 0; i < 50; ++i) store->publish(alert(i));
  store->waitForPendingWrites();
  const auto json = fileContents();
  ASSERT_EQ(json.size(), 50u);
  EXPECT_EQ(json[0]["id"], alert(49).id);
}

TEST_F(AlertFeedStoreTest, AnUndecodableHistoryIsMovedAsideBeforeTheFirstWrite) {
  const std::string damaged = recordsText(3).substr(0, 100);
  writeFile(damaged);
  auto store = makeStore();
  EXPECT_EQ(*files::read(file), damaged);  // loading alone touches nothing
  store->publish(alert(0));
  store->waitForPendingWrites();
  EXPECT_EQ(fileContents().size(), 1u);
  bool keptAside = false;
  for (const auto& entry : files::list(file.parent_path()))
    if (entry.name.starts_with("AlertHistory.json.unreadable-"))
      keptAside = *files::read(file.parent_path() / entry.name) == damaged;
  EXPECT_TRUE(keptAside);
}

// Whatever sits at the path, the launch goes on: a named pipe there is not waited on (it held the
// launch before any window, with nothing said), and like a folder it is named on the console.
TEST_F(AlertFeedStoreTest, AHistoryPathThatCannotBeReadIsMovedAsideNotOverwritten) {
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::function<bool(const std::filesystem::path&)> keptIntact;
    const char* notRegular;  // what the console calls it, when it is no regular file
  } cases[] = {
      {"a folder", [&] { std::filesystem::create_directories(file / "inside"); },
       [](const std::filesystem::path& aside) { return std::filesystem::is_directory(aside / "inside"); },
       "a folder"},
      {"a named pipe",
       [&] {
         std::filesystem::create_directories(file.parent_path());
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       [](const std::filesystem::path& aside) { return std::filesystem::is_fifo(aside); }, "a named pipe"},
      {"no permission",
       [&] {
         writeFile(recordsText(3));
         std::filesystem::permissions(file, std::filesystem::perms::none);
       },
       [&](const std::filesystem::path& aside) {
         std::filesystem::permissions(aside, std::filesystem::perms::owner_read);
         return files::read(aside) == recordsText(3);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "no permission" && ::geteuid() == 0) continue;  // root reads anyway
    std::filesystem::remove_all(file.parent_path());
    c.prepare();
    testing::ConsoleCapture console;
    testing::PipeWatchdog watchdog(file);
    auto store = makeStore();
    EXPECT_TRUE(store->history.get().empty());
    store->publish(alert(0));
    store->waitForPendingWrites();
    EXPECT_EQ(fileContents().size(), 1u);
    std::optional<std::filesystem::path> aside;
    for (const auto& entry : files::list(file.parent_path()))
      if (entry.name.starts_with("AlertHistory.json.unreadable-")) aside = file.parent_path() / entry.name;
    ASSERT_TRUE(aside);
    EXPECT_TRUE(c.keptIntact(*aside));
    std::vector<std::string> said;
    if (c.notRegular)
      said.push_back(
          fmt::format("⚠️ {} is not a regular file ({}); it is not read", file.string(), c.notRegular));
    said.push_back("⚠️ Alert history could not be read; kept as " + aside->string());
    EXPECT_EQ(console.lines(), said);
  }
}

// The one unreadable record is named and left out; the others load. The next write would drop the
// record for good, so the file as it was is kept beside the new one first, once.
TEST_F(AlertFeedStoreTest, OneUnreadableRecordAmongAHundredLeavesTheOtherNinetyNine) {
  const std::string original = recordsText(100, [](auto& o, int i) {
    if (i == 37) o["price"] = "text";
  });
  writeFile(original);
  const auto badId = nlohmann::json::parse(original)[37]["id"].get<std::string>();
  testing::ConsoleCapture console;
  auto store = makeStore();
  ASSERT_EQ(store->history.get().size(), 99u);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"⚠️ Alert history record 38 of 100 (id " + badId +
                                                      ") could not be read and is left out"});
  EXPECT_EQ(*files::read(file), original);  // loading alone touches nothing
  store->publish(alert(500));
  store->waitForPendingWrites();
  store->publish(alert(501));
  store->waitForPendingWrites();
  EXPECT_EQ(fileContents().size(), 101u);
  const auto kept = testing::keptAsideCopies(file);
  ASSERT_EQ(kept.size(), 1u);  // one copy for the load, not one for every write
  EXPECT_EQ(files::read(kept[0]), original);
  ASSERT_EQ(console.lines().size(), 2u) << console.text();
  EXPECT_EQ(console.lines()[1],
            "⚠️ Alert history held records that could not be read; kept as " + kept[0].string());
}

// Every load that leaves a record out keeps its own copy: a later one never replaces an earlier.
TEST_F(AlertFeedStoreTest, EachLoadThatLeavesARecordOutKeepsItsOwnCopy) {
  std::vector<std::string> originals;
  for (int load = 0; load < 2; ++load) {
    originals.push_back(recordsText(5 + load, [](auto& o, int i) {
      if (i == 0) o["side"] = "sideways";
    }));
    writeFile(originals.back());
    auto store = makeStore();
    store->publish(alert(500));
    store->waitForPendingWrites();
  }
  std::vector<std::string> kept;
  for (const auto& path : testing::keptAsideCopies(file)) kept.push_back(*files::read(path));
  std::sort(kept.begin(), kept.end());
  std::sort(originals.begin(), originals.end());
  EXPECT_EQ(kept, originals);
}

// A history whose left-out records cannot be kept aside is not replaced: the write fails, is said
// once, and stays pending like any failed save; the alerts stay in memory.
TEST_F(AlertFeedStoreTest, AHistoryWhoseCopyCannotBeKeptIsNotReplaced) {
  // The kept name outgrows what a folder entry can hold, while the history's own temporary
  // sibling still fits.
  file = file.parent_path() / (std::string(228, 'h') + ".json");
  const std::string original = recordsText(3, [](auto& o, int i) {
    if (i == 1) o["pattern"] = 22;
  });
  writeFile(original);
  testing::ConsoleCapture console;
  auto store = makeStore();
  for (int i = 0; i < 2; ++i) {
    store->publish(alert(500 + i));
    store->waitForPendingWrites();
  }
  runQuitFlushes();
  EXPECT_EQ(*files::read(file), original);
  EXPECT_TRUE(testing::keptAsideCopies(file).empty());
  EXPECT_EQ(store->history.get().size(), 4u);
  const auto lines = console.lines();
  ASSERT_EQ(lines.size(), 2u) << console.text();
  EXPECT_TRUE(lines[1].starts_with("⚠️ Could not save alert history: ")) << lines[1];
  EXPECT_NE(lines[1].find("no copy of it could be kept aside"), std::string::npos) << lines[1];
}

constexpr const char* kQuitChildFile = "BREVANTS_QUIT_CHILD_HISTORY_FILE";
constexpr const char* kQuitChildSignal = "BREVANTS_QUIT_CHILD_SIGNAL";

// The second process of the test below: publishes the newest alert and raises the signal.
TEST_F(AlertFeedStoreTest, DISABLED_PublishesAndIsEndedByAQuitSignal) {
  const char* target = std::getenv(kQuitChildFile);
  const char* signal = std::getenv(kQuitChildSignal);
  ASSERT_TRUE(target && signal);
  file = target;
  auto store = makeStore();
  store->publish(alert(9000));
  std::raise(std::atoi(signal));
  testing::waitForTheQuitSignal();  // the write and the end of the process come from the signal
}

// An alert published just before the process is told to quit is in the history after the restart,
// behind a write of a full history. The process is this program started afresh, so that no thread
// of this one is copied into it.
TEST_F(AlertFeedStoreTest, TheNewestAlertIsWrittenWhenAQuitSignalEndsTheProcess) {
  const auto newest = alert(9000);
  const std::filesystem::path tmp = home.root() / "tmp";  // the child's own test home, left there
  std::filesystem::create_directories(tmp);
  const std::filesystem::path errors = home.root() / "child-errors.txt";
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    writeFile(recordsText(2000));
    testing::SelfRerun rerun("AlertFeedStoreTest.DISABLED_PublishesAndIsEndedByAQuitSignal",
                             {testing::abortOnSanitizerReport(), "TMPDIR=" + tmp.string(),
                              std::string(kQuitChildFile) + "=" + file.string(),
                              std::string(kQuitChildSignal) + "=" + std::to_string(signal)});
    const int status = rerun.run({}, errors);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << testing::describeWaitStatus(status) << "\n"
        << files::read(errors).value_or("");
    auto store = makeStore();
    ASSERT_FALSE(store->history.get().empty());
    EXPECT_EQ(store->history.get().front(), newest);
  }
}

TEST_F(AlertFeedStoreTest, AHistoryThatCannotBeWrittenSaysSoOnceOnTheConsole) {
  // The history's folder is a file: no write can succeed.
  std::filesystem::create_directories(file.parent_path().parent_path());
  ASSERT_TRUE(files::writeAtomically(file.parent_path(), "not a folder"));
  testing::ConsoleCapture console;
  auto store = makeStore();
  for (int i = 0; i < 3; ++i) {
    store->publish(alert(i));
    store->waitForPendingWrites();
  }
  EXPECT_EQ(store->history.get().size(), 3u);
  const std::string text = console.text();
  EXPECT_NE(text.find("Could not save alert history: "), std::string::npos) << text;
  EXPECT_EQ(text.find("Could not save alert history: "), text.rfind("Could not save alert history: "));
}

// A history write that fails stays pending: a retry a little later, the next alert or the quit
// writes it, and the console says once that the save failed and once that it works again.
TEST_F(AlertFeedStoreTest, AFailedWriteStaysPendingUntilTheRetryTheNextAlertOrTheQuit) {
  const struct {
    const char* name;
    std::function<void(AlertFeedStore&)> recover;
  } cases[] = {
      {"retry",
       [](AlertFeedStore& store) {
         testMainQueue().advance(FailedSave::kLongestRetrySeconds);
         store.waitForPendingWrites();
       }},
      {"next alert",
       [this](AlertFeedStore& store) {
         store.publish(alert(50));
         store.waitForPendingWrites();
       }},
      {"quit", [](AlertFeedStore&) { runQuitFlushes(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file.parent_path());
    auto store = makeStore();
    std::filesystem::create_directories(file / "inside");  // a folder in the file's place
    testing::ConsoleCapture console;
    const auto first = alert(0);
    store->publish(first);
    store->waitForPendingWrites();
    store->publish(alert(1));  // fails again, without a second warning
    store->waitForPendingWrites();
    testMainQueue().runDue();
    ASSERT_TRUE(std::filesystem::is_directory(file));

    std::filesystem::remove_all(file);
    c.recover(*store);
    const auto saved = fileContents();
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved.back()["id"], first.id) << saved.dump();  // newest first
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u) << console.text();
    EXPECT_TRUE(lines[0].starts_with("⚠️ Could not save alert history: ")) << lines[0];
    EXPECT_EQ(lines[1], "✅ Saved alert history again");
  }
}

TEST_F(AlertFeedStoreTest, ExpiredAlertsLeaveWithinASecondAndQuietTicksPublishNothing) {
  auto store = makeStore();
  const auto a = alert(0);  // 5m: dismissed after 300 s
  store->publish(a);
  int publications = 0;
  auto sub = store->active.subscribe([&](const auto&) { ++publications; });
  testMainQueue().advance(299);
  EXPECT_EQ(publications, 0);
  EXPECT_EQ(store->active.get().size(), 1u);
  testMainQueue().advance(2);
  EXPECT_TRUE(store->active.get().empty());
  EXPECT_EQ(publications, 1);
  EXPECT_EQ(store->history.get().size(), 1u);
}

TEST_F(AlertFeedStoreTest, DismissingRemovesOnlyThatIdLaterOnTheMainQueue) {
  auto store = makeStore();
  store->publish(alert(0));
  store->publish(alert(1));
  store->performOnMain(alert(0).id);
  EXPECT_EQ(store->active.get().size(), 2u);
  testMainQueue().runDue();
  EXPECT_EQ(store->active.toVector(), std::vector<Brevant>{alert(1)});
  store->removeActive("not active");
  EXPECT_EQ(store->active.get().size(), 1u);
}

TEST_F(AlertFeedStoreTest, SummariesPerCardCountTodayByLocalCalendarDay) {
  TimeZone::installLocal("America/New_York");
  auto store = makeStore();
  const Date noon = TimeZone::local().date(2026, 1, 5, 12);
  const Date lateYesterday = TimeZone::local().date(2026, 1, 4, 23, 59, 30);
  auto make = [](std::string symbol, std::string granularity, Side side, Date created) {
    return makeAlert(std::move(symbol), std::move(granularity), Pattern::five, side, created, created);
  };
  store->publish(make("aapl", "5m", Side::long_, lateYesterday));
  store->publish(make("AAPL", "5m", Side::short_, noon));
  store->publish(make("AAPL", "5M", Side::long_, noon));
  const auto summaries = store->todaySummaries(noon.adding(60));
  TimeZone::installLocal(std::nullopt);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries.at("AAPL_5m"), (AlertCardHistorySummary{Side::short_, noon, 1, 2}));
  EXPECT_EQ(summaries.at("AAPL_5M"), (AlertCardHistorySummary{Side::long_, noon, 1, 1}));
}

}  // namespace
}  // namespace brevants
