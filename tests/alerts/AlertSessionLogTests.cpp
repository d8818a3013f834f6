/*
 * Drives the session log's free functions through whole sessions and checks the text they leave on
 * disk, with the test main queue as the clock and a temporary home as the disk. The log keeps its
 * session between calls and finishes its work in the background, so the tests wait for it to go
 * idle before they read a file or move the time. Entries go to the session opened last, which is
 * why the fixture ends whatever a test leaves open.
 */
#include <gtest/gtest.h>

#include "AlertTestSupport.h"
#include "alerts/AlertSessionLog.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "platform/QuitFlush.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::testMainQueue;
namespace Log = AlertSessionLog;

class AlertSessionLogTest : public ::testing::Test {
 protected:
  // The log stamps lines and names its file in local time. With UTC installed and this epoch, a
  // session started now writes session_20260105_160000.log, the name the tests read back.
  void SetUp() override {
    TimeZone::installLocal("UTC");
    testMainQueue().setNow(Date::fromEpoch(1767628800.0));  // 16:00:00
  }
  // Several tests leave their session open; ending it here keeps it from running into the next
  // test. The wait must come before the fixture's members go, because home holds the folder being
  // written.
  void TearDown() override {
    Log::sessionEnded({});
    Log::waitUntilIdle();
    TimeZone::installLocal(std::nullopt);
  }

  std::filesystem::path folder() const { return home.dataHome() / "Brevants" / "SessionLogs"; }
  std::string read(const std::string& name) const {
    return files::read(folder() / name).value_or("<missing>");
  }

  testing::TempHome home;
};

TEST_F(AlertSessionLogTest, ASessionWritesHeaderWarmupAlertsAndTriage) {
  Log::sessionStarted({"AAPL", "XBI", "SPY", "DEAD"}, {"15m", "5m"});
  // The expected summary follows from these counts: 790 + 12 + 42 + 0 = 844, divided by all four
  // symbols gives 211, and three of the four have bars. SPY sits exactly on the 42 limit and is
  // not marked thin.
  Log::warmupFinished({{"AAPL", 790}, {"XBI", 12}, {"SPY", 42}, {"DEAD", 0}}, std::nullopt);
  Log::websocketSubscribed(4);
  Log::barReceived("AAPL", false);
  // The flag marks an updated bar. It is totalled apart from new bars, so AAPL ends with live+= 1,
  // not 2.
  Log::barReceived("AAPL", true);
  const Date candle = Date::fromEpoch(1767628800.0);
  auto alert = testing::makeAlert("NFLX", "15m", Pattern::morningStar, Brevant::Side::short_, candle, candle);
  alert.price = 612.084;
  alert.rsi = 81.44;
  Log::alertFired(alert);
  // The log does not drop repeats: the same alert gives two lines and a total of 2, gathered under
  // one key in the triage.
  Log::alertFired(alert);
  Log::waitUntilIdle();
  // 125 seconds on, the stamps read 16:02:05 and the duration comes out as ~2 min.
  testMainQueue().setNow(Date::fromEpoch(1767628800.0 + 125));
  // These depths fill the series= column, while warmup= still shows the earlier counts: AAPL has
  // 810 beside 790.
  Log::sessionEnded({{"AAPL", 810}, {"XBI", 13}, {"SPY", 42}, {"DEAD", 0}});
  Log::waitUntilIdle();

  const std::string path = (folder() / "session_20260105_160000.log").string();
  const std::string expected =
      "[16:00:00] === Brevants session start ===\n"
      "[16:00:00] watchlist (4): AAPL, XBI, SPY, DEAD\n"
      "[16:00:00] source: IEX-busy 1× set · Halvex baseSymbols + metals/MAGS (v3)\n"
      "[16:00:00] granularities: 15m, 5m\n"
      "[16:00:00] alert gate: 42+ candles at each TF · keep up to 1890 × 1m (coarsest 15m)\n"
      "[16:00:00] log file: " +
      path +
      "\n"
      "[16:00:00] WARMUP OK · 3/4 symbols with bars · total 844 × 1m · avg 211\n"
      "[16:00:00] --- warmup 1m bars by symbol (desc) ---\n"
      "[16:00:00]   AAPL     790\n"
      "[16:00:00]   SPY       42\n"
      "[16:00:00]   XBI       12 ← thin (<42)\n"
      "[16:00:00]   DEAD       0 ← EMPTY\n"
      "[16:00:00] WEBSOCKET subscribed · 4 symbols on IEX (bars + updatedBars)\n"
      "[16:00:00] ALERT SHORT · NFLX · 15m · P103 · $612.08 · RSI 81.4\n"
      "[16:00:00] ALERT SHORT · NFLX · 15m · P103 · $612.08 · RSI 81.4\n"
      "[16:02:05] === Brevants session end triage ===\n"
      "[16:02:05] duration: ~2 min\n"
      "[16:02:05] live stream: 1 new 1m bars · 1 updatedBars\n"
      "[16:02:05] alerts fired: 2\n"
      "[16:02:05] --- series 1m depth now (desc) ---\n"
      "[16:02:05]   AAPL   series=  810  warmup=  790  live+=   1\n"
      "[16:02:05]   SPY    series=   42  warmup=   42  live+=   0\n"
      "[16:02:05]   XBI    series=   13  warmup=   12  live+=   0 ← below pattern warmup\n"
      "[16:02:05]   DEAD   series=    0  warmup=    0  live+=   0 ← DEAD on IEX\n"
      "[16:02:05] --- alerts by key ---\n"
      "[16:02:05]     2 × NFLX 15m SHORT P103\n"
      "[16:02:05] DEAD (0 bars): DEAD\n"
      "[16:02:05] THIN (<42 × 1m): XBI\n"
      "[16:02:05] === end triage ===\n";
  // Comparing the whole file also catches extra lines, a changed order and altered padding, which
  // searches for single lines would let through.
  EXPECT_EQ(read("session_20260105_160000.log"), expected);
}

TEST_F(AlertSessionLogTest, AFailedWarmupAndAnEmptyOneAndAQuietSession) {
  // With no granularities the coarsest falls back to 60m, and the depth to keep is 60 × 42 × 3 =
  // 7560. The 15m session above gets 15 × 42 × 3 = 1890 the same way.
  Log::sessionStarted({"AAPL"}, {});
  Log::warmupFinished({{"AAPL", 5}}, "Alpaca keys not configured.");
  // No symbols at all must give an average of 0 rather than a division by zero.
  Log::warmupFinished({}, std::nullopt);
  Log::websocketError("boom");
  Log::voiceSkipped();
  Log::voiceSkipped();
  Log::sessionEnded({{"AAPL", 3}});
  Log::waitUntilIdle();
  const std::string text = read("session_20260105_160000.log");
  EXPECT_NE(text.find("alert gate: 42+ candles at each TF · keep up to 7560 × 1m (coarsest 60m)\n"),
            std::string::npos);
  EXPECT_NE(text.find("] WARMUP FAILED: Alpaca keys not configured.\n"), std::string::npos);
  EXPECT_NE(text.find("] WARMUP OK · 0/0 symbols with bars · total 0 × 1m · avg 0\n"), std::string::npos);
  EXPECT_NE(text.find("] WEBSOCKET ERROR: boom\n"), std::string::npos);
  EXPECT_NE(text.find("] duration: ~0 min\n"), std::string::npos);
  EXPECT_NE(text.find("] alerts fired: 0\n"), std::string::npos);
  EXPECT_NE(text.find("] voice: 2 stale alerts skipped unspoken\n"), std::string::npos);
  // Without alerts the section is left out altogether, heading included.
  EXPECT_EQ(text.find("alerts by key"), std::string::npos);
}

TEST_F(AlertSessionLogTest, HeartbeatAfterFiveMinutesCountsOnlyNewBars) {
  Log::sessionStarted({"SPY"}, {"5m"});
  Log::barReceived("SPY", false);
  // QQQ is not on the watchlist, yet its bar counts towards the heartbeat's total of 3 and its top
  // list.
  Log::barReceived("QQQ", false);
  Log::barReceived("SPY", false);
  Log::waitUntilIdle();
  // One second short of five minutes: this bar must not bring a heartbeat.
  testMainQueue().setNow(Date::fromEpoch(1767628800.0 + 299));
  Log::barReceived("SPY", true);
  Log::waitUntilIdle();
  testMainQueue().setNow(Date::fromEpoch(1767628800.0 + 300));
  Log::barReceived("SPY", true);  // an updated bar triggers the heartbeat but is not counted in it
  Log::waitUntilIdle();
  // 599 is 299 seconds after the heartbeat at 300, so a second one is not yet due.
  testMainQueue().setNow(Date::fromEpoch(1767628800.0 + 599));
  Log::barReceived("SPY", false);
  Log::waitUntilIdle();
  const std::string text = read("session_20260105_160000.log");
  EXPECT_NE(
      text.find("[16:05:00] HEARTBEAT +5m · live bars=3 · alerts=0\n[16:05:00]   top live: SPY:2 QQQ:1\n"),
      std::string::npos);
  // The search resumes one character past the first hit, so finding nothing proves there was a
  // single heartbeat.
  EXPECT_EQ(text.find("HEARTBEAT", text.find("HEARTBEAT") + 1), std::string::npos);
}

TEST_F(AlertSessionLogTest, TwoSessionsStartedInOneSecondKeepTwoLogs) {
  Log::sessionStarted({"AAPL"}, {"5m"});
  Log::alertFired(testing::makeAlert("AAPL", "5m", Pattern::five, Brevant::Side::long_, now(), now()));
  // The second start comes without an end or a wait. The alert before it must still land in the
  // first file, and the taken name makes the new session use the suffix -2.
  Log::sessionStarted({"MSFT"}, {"5m"});
  Log::waitUntilIdle();
  EXPECT_NE(read("session_20260105_160000.log").find("ALERT LONG · AAPL"), std::string::npos);
  EXPECT_NE(read("session_20260105_160000-2.log").find("watchlist (1): MSFT"), std::string::npos);
}

TEST_F(AlertSessionLogTest, EntriesAfterTheEndAreEchoedButWrittenNowhere) {
  // The capture has to exist before the session starts, as the start line is among the output
  // checked.
  testing::ConsoleCapture console;
  Log::sessionStarted({"AAPL"}, {"5m"});
  Log::sessionEnded({});
  Log::websocketError("late");
  Log::waitUntilIdle();
  EXPECT_EQ(read("session_20260105_160000.log").find("late"), std::string::npos);
  EXPECT_NE(console.text().find("[Brevants] WEBSOCKET ERROR: late"), std::string::npos);
  EXPECT_NE(console.text().find("[Brevants] === Brevants session start ==="), std::string::npos);
}

// A flush while the process goes on (a logout that may yet be cancelled) leaves a stopped session's
// end to its own turn, which writes it once.
TEST_F(AlertSessionLogTest, AFlushWhileTheProcessGoesOnLeavesTheEndToTheSession) {
  Log::sessionStarted({"AAPL"}, {"5m"});
  Log::sessionStopped({{"AAPL", 7}});
  runQuitFlushes();
  Log::waitUntilIdle();
  EXPECT_EQ(read("session_20260105_160000.log").find("end triage"), std::string::npos);
  // The depth given at the end, 9, is the one written, not the 7 handed over when the session
  // stopped.
  Log::sessionEnded({{"AAPL", 9}});
  Log::waitUntilIdle();
  const std::string log = read("session_20260105_160000.log");
  EXPECT_NE(log.find("AAPL   series=    9"), std::string::npos) << log;
  // The first and the last match being the same position means the triage was written once.
  EXPECT_EQ(log.find("=== end triage ==="), log.rfind("=== end triage ===")) << log;
}

// The columns are padded to six characters for the symbol and five for the count. Eight letters
// and seven digits overflow both and must push the line wider, not be cut.
TEST_F(AlertSessionLogTest, LongSymbolsAndWideCountsAreWrittenWhole) {
  Log::sessionStarted({"ABCDEFGH"}, {"5m"});
  Log::warmupFinished({{"ABCDEFGH", 1234567}}, std::nullopt);
  Log::waitUntilIdle();
  EXPECT_NE(read("session_20260105_160000.log").find("]   ABCDEFGH 1234567\n"), std::string::npos);
}

}  // namespace
}  // namespace brevants
