#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <limits>

#include "platform/Calendar.h"
#include "platform/Files.h"
#include "storage/AppFolder.h"
#include "support/TestEnvironment.h"
#include "trading/CardBacktestReplay.h"
#include "trading/OrderAuditLog.h"

namespace brevants::testing {
namespace {

// Files of this process may not grow past `bytes` while it lives: a write that reaches the limit
// stops part-way, and the next write fails (its signal ignored) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

class OrderAuditLogTest : public ::testing::Test {
 protected:
  OrderAuditLogTest() { clock.setNow(TimeZone::newYork().date(2026, 1, 5, 15, 30, 0)); }
  ~OrderAuditLogTest() override { clock.setNow(Date::fromEpoch(1767628800.0)); }

  static void drain() {
    liveAuditQueue().sync([] {});
  }
  static std::vector<std::string> linesOf(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempHome home;
  ManualMainQueue& clock = testMainQueue();
};

TEST_F(OrderAuditLogTest, RecordsOfADayAppendOneSortedLineEach) {
  const auto file = orderAuditFileURL(now());
  EXPECT_EQ(file.filename(), "2026-01-05.jsonl");
  // Whatever the day's file already holds stays: the file is only ever appended to.
  ASSERT_TRUE(files::append(file, "{\"earlier\":true}\n"));

  logLiveAuditEvent("entry_signal", {{"symbol", "AAPL"},
                                     {"granularity", "5m"},
                                     {"side", "long"},
                                     {"candle", "2026-01-05T20:25:00Z"},
                                     {"previous_entry", nullptr},
                                     {"event", "caller's own"}});
  logLiveAuditEvent("entry_blocked", {{"symbol", "AAPL"},
                                      {"granularity", "5m"},
                                      {"reason", "US market closed at entry"},
                                      {"candle", "2026-01-05T20:25:00Z"}});
  drain();

  const auto lines = linesOf(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"earlier\":true}");
  EXPECT_EQ(lines[1],
            "{\"candle\":\"2026-01-05T20:25:00Z\",\"event\":\"entry_signal\",\"granularity\":\"5m\","
            "\"logged_at\":\"2026-01-05T20:30:00Z\",\"previous_entry\":null,\"side\":\"long\",\"symbol\":"
            "\"AAPL\"}");
  EXPECT_EQ(
      lines[2],
      "{\"candle\":\"2026-01-05T20:25:00Z\",\"event\":\"entry_blocked\",\"granularity\":\"5m\","
      "\"logged_at\":\"2026-01-05T20:30:00Z\",\"reason\":\"US market closed at entry\",\"symbol\":\"AAPL\"}");
}

TEST_F(OrderAuditLogTest, ARecordWrittenAfterNewYorkMidnightGoesToTheNextDay) {
  clock.setNow(TimeZone::newYork().date(2026, 1, 5, 23, 59, 59));
  std::promise<void> release;
  liveAuditQueue().async([gate = release.get_future().share()] { gate.wait(); });
  logLiveAuditEvent("entry_signal", {{"symbol", "MSFT"}});
  clock.advance(2);  // the queue reaches the record only after midnight
  release.set_value();
  drain();

  EXPECT_FALSE(files::exists(appSupportURL("OrderAudit") / "2026-01-05.jsonl"));
  const auto lines = linesOf(appSupportURL("OrderAudit") / "2026-01-06.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"logged_at\":\"2026-01-06T04:59:59Z\""), std::string::npos);
}

// The day is the New York date of the writing: 20:00 in New York is already the next day in UTC.
TEST_F(OrderAuditLogTest, TheDayFileIsTheNewYorkDate) {
  const TimeZone ny = TimeZone::newYork();
  struct Case {
    Date at;
    const char* file;
  };
  const Case cases[] = {{ny.date(2026, 1, 6, 20, 0, 0), "2026-01-06.jsonl"},
                        {ny.date(2026, 1, 7, 0, 30, 0), "2026-01-07.jsonl"}};
  for (const Case& c : cases) {
    clock.setNow(c.at);
    logLiveAuditEvent("entry_signal", {{"symbol", "AAPL"}});
    drain();
    EXPECT_EQ(orderAuditFileURL(c.at).filename(), c.file);
    EXPECT_EQ(linesOf(appSupportURL("OrderAudit") / c.file).size(), 1u) << c.file;
  }
}

// A record goes to the home it was queued in, even when the queue reaches it after the home
// changed (as the next test's fixture changes it).
TEST_F(OrderAuditLogTest, ARecordGoesToTheFolderOfItsQueueing) {
  const auto queuedIn = orderAuditFileURL(now());
  std::promise<void> release;
  liveAuditQueue().async([gate = release.get_future().share()] { gate.wait(); });
  logLiveAuditEvent("entry_signal", {{"symbol", "AAPL"}});
  {
    TempHome next;
    release.set_value();
    drain();
    EXPECT_FALSE(files::exists(orderAuditFileURL(now())));
  }
  EXPECT_EQ(linesOf(queuedIn).size(), 1u);
}

// A line cut short by a crash is ended before the next record, which keeps a line of its own.
TEST_F(OrderAuditLogTest, ARecordAfterACutLineStartsOnANewLine) {
  const auto file = orderAuditFileURL(now());
  ASSERT_TRUE(files::append(file, "{\"earlier\":true}\n{\"event\":\"entry_si"));
  logLiveAuditEvent("entry_signal", {{"symbol", "AAPL"}});
  drain();
  const auto lines = linesOf(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "{\"event\":\"entry_si");
  EXPECT_EQ(nlohmann::json::parse(lines[2])["symbol"], "AAPL");
}

// A write that stops part-way (here at the file-size limit) takes back what it wrote: a record
// reported as not written leaves nothing of itself, and the next one is written whole.
TEST_F(OrderAuditLogTest, ARecordCutOffByAFailedWriteLeavesNothing) {
  const auto file = orderAuditFileURL(now());
  const std::string earlier = "{\"earlier\":true}\n";
  ASSERT_TRUE(files::append(file, earlier));
  ConsoleCapture console;
  {
    FileSizeLimit limit(earlier.size() + 10);
    logLiveAuditEvent("entry_signal", {{"symbol", "AAPL"}});
    drain();
  }
  EXPECT_EQ(files::read(file), earlier);
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_NE(console.lines()[0].find("entry_signal not written"), std::string::npos);
  logLiveAuditEvent("entry_signal", {{"symbol", "MSFT"}});
  drain();
  const auto lines = linesOf(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["symbol"], "MSFT");
}

TEST_F(OrderAuditLogTest, NothingIsRecordedWhileACardBacktestReplays) {
  {
    CardBacktestReplayScope replay;
    logLiveAuditEvent("entry_blocked", {{"symbol", "AAPL"}, {"reason", "already entered on this candle"}});
  }
  drain();
  EXPECT_FALSE(files::exists(appSupportURL("OrderAudit")));
}

TEST_F(OrderAuditLogTest, AnUnwritableRecordIsReportedOnceAndTheNextIsWritten) {
  ConsoleCapture console;
  logLiveAuditEvent("entry_signal", {{"price", std::numeric_limits<double>::quiet_NaN()}});
  logLiveAuditEvent("entry_signal", {{"symbol", std::string("\xff\xfe")}});
  logLiveAuditEvent("entry_signal", {{"symbol", "AAPL"}});
  drain();

  const auto lines = linesOf(orderAuditFileURL(now()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("AAPL"), std::string::npos);
  ASSERT_EQ(console.lines().size(), 2u);
  EXPECT_NE(console.lines()[0].find("entry_signal not written"), std::string::npos);
}

TEST_F(OrderAuditLogTest, AFolderInTheFilesPlaceIsReportedNotHidden) {
  std::filesystem::create_directories(orderAuditFileURL(now()));
  ConsoleCapture console;
  logLiveAuditEvent("entry_signal", {{"symbol", "AAPL"}});
  drain();
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_NE(console.lines()[0].find("not written"), std::string::npos);
}

}  // namespace
}  // namespace brevants::testing
