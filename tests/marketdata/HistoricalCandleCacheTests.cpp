/*
 * Writes cache files into a temporary home, opens a cache over them and checks what it loads and
 * which summary it publishes. A load takes the file of the requested length or, failing that,
 * trims the shortest longer history. The summary is worked out on the cache's own queue and
 * published through the main queue, so tests let both run before reading it. Decoding, file
 * naming, tail probing and size texts are also tested directly as functions.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CandleCacheFixtures.h"
#include "marketdata/HistoricalCandleCache.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

namespace fs = std::filesystem;
using testing::CacheDocument;
using testing::cacheJSON;
using testing::testMainQueue;

constexpr double kDay = 86'400;
// Months are counted as 30 days when candles are trimmed, so six months are exactly 180 days here.
constexpr double kMonth = 30 * kDay;

class HistoricalCandleCacheTest : public ::testing::Test {
 protected:
  // The clock stands still at a fixed time, which lets tests place candles exactly on the trimming
  // limit.
  void SetUp() override { testMainQueue().setNow(Date::fromEpoch(1767628800.0)); }

  fs::path folder() const { return home_.dataHome() / "Brevants" / "CandleCache"; }
  double nowMs() const { return now().epoch() * 1000; }

  void put(const std::string& name, const std::string& contents) {
    ASSERT_TRUE(files::writeAtomically(folder() / name, contents));
  }
  void put(const std::string& name, CacheDocument doc) { put(name, cacheJSON(doc)); }

  // A cache whose summary has been published.
  std::unique_ptr<HistoricalCandleCache> openCache() {
    // Opening starts the summary on the cache's queue. The empty sync returns once that work is
    // done, and runDue() then delivers the result; without both steps the published values could
    // still be the initial ones.
    auto cache = std::make_unique<HistoricalCandleCache>(folder());
    cache->queue().sync([] {});
    testMainQueue().runDue();
    return cache;
  }

  testing::TempHome home_;
  testing::ConsoleCapture console_;
};

TEST_F(HistoricalCandleCacheTest, ExactFileIsTrimmedToTheMonthsEvenToNothing) {
  // The newest candle is seven months old, so trimming to six removes all 100. The result is still
  // present but empty: a file of the exact length counts as a hit even when nothing in it is
  // recent, unlike a reused longer one.
  put("AAPL_5m_6M.json", CacheDocument{.months = 6, .newestMs = nowMs() - 7 * kMonth * 1000});
  auto cache = openCache();
  auto candles = cache->loadCandles("AAPL", "5m", 6);
  ASSERT_TRUE(candles.has_value());
  EXPECT_TRUE(candles->empty());
}

TEST_F(HistoricalCandleCacheTest, ExactFileKeepsRecentCandlesInOrderAndSkipsReuseChecks) {
  // 150 daily candles, the newest now; 6 × 30 days keep them all. A zero close does not matter
  // for the exact file.
  put("AAPL_5m_6M.json", CacheDocument{.newestMs = nowMs(), .count = 150, .stepSeconds = kDay, .close = 0});
  auto cache = openCache();
  // The symbol is given in lower case and must still find the upper-case file name.
  auto candles = cache->loadCandles("aapl", "5m", 6);
  ASSERT_TRUE(candles.has_value());
  ASSERT_EQ(candles->size(), 150u);
  EXPECT_EQ(candles->back().timestamp, now());
  EXPECT_DOUBLE_EQ(candles->front().open, 100.5);
  EXPECT_DOUBLE_EQ(candles->front().volume, 12345);
  EXPECT_TRUE(std::is_sorted(candles->begin(), candles->end(),
                             [](auto& a, auto& b) { return a.timestamp < b.timestamp; }));
  // The console line belongs to the reuse of another length, so loading the exact file prints
  // nothing.
  EXPECT_TRUE(console_.lines().empty());
}

TEST_F(HistoricalCandleCacheTest, ReusesOnlyTheShortestLongerHistory) {
  // 400 hourly candles ending now: all within 6 months.
  put("AAPL_5m_24M.json",
      CacheDocument{.months = 24, .newestMs = nowMs(), .count = 400, .stepSeconds = 3600});
  // Each file has its own candle count, so the size of the result tells which one was read: 300
  // means this one. Its 300 hours fit well within six months, so trimming takes nothing away.
  put("AAPL_5m_12M.json",
      CacheDocument{.months = 12, .newestMs = nowMs(), .count = 300, .stepSeconds = 3600});
  put("AAPL_5m_3M.json", CacheDocument{.months = 3, .newestMs = nowMs(), .count = 500, .stepSeconds = 3600});
  auto cache = openCache();
  auto candles = cache->loadCandles("AAPL", "5m", 6);
  ASSERT_TRUE(candles.has_value());
  EXPECT_EQ(candles->size(), 300u);
  EXPECT_EQ(console_.lines(), std::vector<std::string>{"📦 Reusing 12M cache for AAPL 5m 6M"});

  // Replaces the file under the open cache. A damaged nearest candidate ends the search, although
  // the valid 24-month file is still there.
  put("AAPL_5m_12M.json", "{not json");
  EXPECT_FALSE(cache->loadCandles("AAPL", "5m", 6).has_value()) << "the 24-month file is not tried";
}

TEST_F(HistoricalCandleCacheTest, ReusedHistoryMustKeep100PositiveCandles) {
  struct Case {
    const char* name;
    CacheDocument doc;
    bool served;
  };
  const double recent = 3600;  // hourly candles ending now
  // A candle k hours before the newest is 180 days - 98 hours + k hours old in the first row.
  // Those with k from 0 to 98 are kept, the last exactly on the limit, which makes 99. Shifting
  // the newest by one hour adds k = 99 and reaches 100. Both files hold 199 candles, so it is the
  // count after trimming that decides.
  const Case cases[] = {
      // Hourly candles whose 99 newest lie within 6 × 30 days (the oldest of them exactly at the cut).
      {"99 candles left after trimming",
       CacheDocument{.months = 12,
                     .newestMs = nowMs() - (6 * kMonth - 98 * 3600) * 1000,
                     .count = 199,
                     .stepSeconds = 3600},
       false},
      {"100 candles left after trimming",
       CacheDocument{.months = 12,
                     .newestMs = nowMs() - (6 * kMonth - 99 * 3600) * 1000,
                     .count = 199,
                     .stepSeconds = 3600},
       true},
      {"a close of 0",
       CacheDocument{.months = 12, .newestMs = nowMs(), .count = 150, .stepSeconds = recent, .close = 0},
       false},
  };
  // Each row overwrites the same file and opens a new cache, so no row sees the data of the one
  // before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("AAPL_5m_12M.json", c.doc);
    auto cache = openCache();
    EXPECT_EQ(cache->loadCandles("AAPL", "5m", 6).has_value(), c.served);
  }
}

TEST_F(HistoricalCandleCacheTest, DamagedFilesReadAsNoCache) {
  const double newest = nowMs();
  std::string valid = cacheJSON(CacheDocument{.newestMs = newest});
  // Changes only the first match, so the price and volume rows damage one candle out of 100 and
  // show that this is enough to refuse the file. If the text to replace were not found, replace()
  // would throw, so a mistyped key cannot silently leave the document valid.
  auto replaced = [&](std::string from, std::string to) {
    std::string out = valid;
    out.replace(out.find(from), from.size(), to);
    return out;
  };
  // Several rows are well-formed JSON of the wrong shape. In the object row, for example, the
  // added brace balances the one opened before "a", so it is the type of "candles" that is refused
  // and not the syntax.
  struct Case {
    const char* name;
    std::string contents;
  } cases[] = {
      {"corrupt JSON", valid.substr(0, valid.size() / 2)},
      {"other months", cacheJSON(CacheDocument{.months = 12, .newestMs = newest})},
      {"months as text", replaced("\"months\":6", "\"months\":\"6\"")},
      {"months with a fraction", replaced("\"months\":6", "\"months\":6.5")},
      {"missing savedAt", replaced("\"savedAt\":757382400.5,", "")},
      {"a price as text", replaced("\"open\":100.5", "\"open\":\"100.5\"")},
      {"a null volume", replaced("\"volume\":12345", "\"volume\":null")},
      {"99 candles", cacheJSON(CacheDocument{.newestMs = newest, .count = 99})},
      {"top level array", "[" + valid + "]"},
      {"symbol as a number", replaced("\"symbol\":\"AAPL\"", "\"symbol\":1")},
      {"candles as an object", replaced("\"candles\":[", "\"candles\":{\"a\":[") + "}"},
      {"a candle as a list", replaced("[{\"timestampMs\"", "[[1],{\"timestampMs\"")},
      {"a price as a list", replaced("\"high\":102.25", "\"high\":[102.25]")},
      {"trailing text", valid + "x"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(candlecache::decode(c.contents, 6).has_value());
  }
  // The unchanged document must decode, or the refusals above would prove nothing.
  EXPECT_TRUE(candlecache::decode(valid, 6).has_value());
  // A number written with a fraction part passes if its value is whole: 6.0 is accepted, 6.5 was
  // not.
  EXPECT_TRUE(candlecache::decode(replaced("\"months\":6", "\"months\":6.0"), 6).has_value());
  // Members the reader does not know are passed over, whatever they hold.
  EXPECT_TRUE(
      candlecache::decode(replaced("\"months\":6", "\"extra\":{\"a\":[1,{\"b\":[]}]},\"months\":6"), 6));
  EXPECT_TRUE(candlecache::decode(replaced("\"volume\":12345", "\"volume\":12345,\"vwap\":{\"x\":[1]}"), 6));

  // The same damage seen through the cache: a file that cannot be decoded gives no result, just
  // like a missing one.
  put("AAPL_5m_6M.json", cases[0].contents);
  auto cache = openCache();
  EXPECT_FALSE(cache->loadCandles("AAPL", "5m", 6).has_value());
}

TEST_F(HistoricalCandleCacheTest, OnlyTickersAndGranularitiesNameFiles) {
  EXPECT_EQ(candlecache::fileName("aapl", "5m", 6), "AAPL_5m_6M.json");
  EXPECT_EQ(candlecache::fileName("BRK.B", "1h", 12), "BRK.B_1h_12M.json");
  // Both parts become pieces of a path, so a name with a slash or made of dots alone gives no file
  // name at all. A granularity needs digits followed by a unit, which rules out "m", "5" and
  // "-5m".
  for (auto [symbol, granularity] : {std::pair{"../AAPL", "5m"},
                                     {"AAPL/x", "5m"},
                                     {"", "5m"},
                                     {"..", "5m"},
                                     {"AAPL", "5m/../../x"},
                                     {"AAPL", "five"},
                                     {"AAPL", "m"},
                                     {"AAPL", "5"},
                                     {"AAPL", "-5m"},
                                     {"AAPL", ""}}) {
    SCOPED_TRACE(std::string(symbol) + " " + granularity);
    EXPECT_FALSE(candlecache::fileName(symbol, granularity, 6).has_value());
  }
  // A file that such a name would reach is never read.
  put("../AAPL_5m_6M.json", CacheDocument{.newestMs = nowMs()});
  // The file written just above holds a valid document, so the missing result comes from refusing
  // the name and not from the contents.
  auto cache = openCache();
  EXPECT_FALSE(cache->loadCandles("../AAPL", "5m", 6).has_value());
  EXPECT_FALSE(cache->loadCandles("AAPL", "5m/..", 6).has_value());
}

TEST_F(HistoricalCandleCacheTest, ListingKeepsWellFormedLengthsOnly) {
  const std::vector<std::string> names = {"AAPL_5m_12M.json", "AAPL_5m_xM.json",
                                          "AAPL_5m_M.json",   "AAPL_5m_+24M.json",
                                          "AAPL_5m_-3M.json", "AAPL_5m_1 2M.json",
                                          "AAPL_15m_9M.json", "AAPL_5m_9M.txt",
                                          "MSFT_5m_9M.json",  "AAPL_5m_99999999999999999999M.json"};
  // Lengths come back in listing order. Signed numbers are accepted, so +24 reads as 24 and -3
  // stays negative; an empty length, a blank inside the digits or a number too large for 64 bits
  // drops the name.
  EXPECT_EQ(candlecache::monthsInNames(names, "AAPL", "5m"), (std::vector<int64_t>{12, 24, -3}));
}

TEST_F(HistoricalCandleCacheTest, ProbeReadsTheLastCompactTimestamp) {
  // The last of the two keys wins, and its milliseconds are divided by 1000 for the date.
  EXPECT_EQ(candlecache::probeLatestCandleTime(
                std::string_view(R"({"timestampMs":1000},{"timestampMs":1704067200000})")),
            Date::fromEpoch(1704067200));
  // Exponent notation is read too: 1.7e+12 milliseconds are 1.7e9 seconds.
  EXPECT_EQ(candlecache::probeLatestCandleTime(std::string_view(R"("timestampMs":1.7e+12,"open")")),
            Date::fromEpoch(1.7e9));
  // The number must follow the colon directly, be well formed and not be negative; otherwise there
  // is no time at all rather than a partly read one.
  for (std::string_view bad :
       {R"({"timestampMs": 1704067200000})", R"({"timestampMs":})", R"({"timestampMs":-5})",
        R"({"timestampMs":1.2.3})", R"({"timestampMs":e5})", "no key at all"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(candlecache::probeLatestCandleTime(bad).has_value());
  }
  // A character cut at the start of the tail is dropped; invalid text past it is not repaired.
  EXPECT_TRUE(candlecache::probeLatestCandleTime(std::string_view("\x82\xAC"
                                                                  R"(00},{"timestampMs":5000)"))
                  .has_value());
  EXPECT_FALSE(candlecache::probeLatestCandleTime(std::string_view(R"("timestampMs":5000)"
                                                                   "\xFF"))
                   .has_value());
  // Exactly four bytes go: the key right after them is still found, a fifth stray byte is not dropped.
  EXPECT_EQ(candlecache::probeLatestCandleTime(std::string_view("\x82\x82\x82\xAC"
                                                                R"("timestampMs":5000)")),
            Date::fromEpoch(5));
  EXPECT_FALSE(candlecache::probeLatestCandleTime(std::string_view("\x82\x82\x82\x82\xAC"
                                                                   R"("timestampMs":5000)"))
                   .has_value());
}

TEST_F(HistoricalCandleCacheTest, SummaryCountsJsonFilesAndProbesTheirTails) {
  CacheDocument older{.newestMs = 1704067200000};
  CacheDocument newer{.newestMs = 1735689600000, .count = 200};
  put("AAPL_5m_6M.json", older);
  put("MSFT_5m_6M.json", newer);
  put("NOTES.txt", "not counted");
  // A blank after the colon: no time from this file.
  put("NVDA_5m_6M.json", CacheDocument{.newestMs = 1800000000000, .separator = " "});

  // Three .json files count and the text file does not. The file with the blank has the latest
  // candles of all, so the expected 1735689600 also shows that its time was passed over while the
  // file itself was still counted.
  auto cache = openCache();
  EXPECT_EQ(cache->entryCount.get(), 3);
  EXPECT_EQ(cache->latestCandleAt.get(), Date::fromEpoch(1735689600));
  // Sums the sizes from the folder listing instead of using a fixed number, so the check holds if
  // the fixture's text changes.
  uint64_t total = 0;
  for (const auto& e : files::list(folder()))
    if (e.name.ends_with(".json")) total += e.size;
  EXPECT_EQ(cache->formattedSize.get(), candlecache::byteCountText(total));
}

TEST_F(HistoricalCandleCacheTest, ProbeSurvivesACharacterCutAtTheTailBoundary) {
  const std::string tail = R"(,"timestampMs":1700000000000,"open":1}]})";
  // "€" is three bytes; place it so the 4096-byte tail begins with its last two bytes.
  std::string body(8000, 'a');
  // The filler is 4096 - 2 - tail.size() bytes long, so the last 4096 bytes are the final two
  // bytes of the euro sign, the filler and the tail. Changing the tail's text keeps this intact,
  // because the filler adjusts to it.
  std::string text = "{\"pad\":\"" + body + "€" + std::string(4096 - 2 - tail.size(), 'b') + tail;
  ASSERT_EQ(text.substr(text.size() - 4096, 2), "\x82\xAC");
  put("CUT_5m_6M.json", text);
  EXPECT_EQ(candlecache::probeLatestCandleTime(folder() / "CUT_5m_6M.json"), Date::fromEpoch(1700000000));
}

TEST_F(HistoricalCandleCacheTest, EmptyFolderAndFailedListing) {
  {
    auto cache = openCache();
    EXPECT_EQ(cache->entryCount.get(), 0);
    // An empty folder reads "Zero KB" while a failed listing, below, reads "0 B", so the two
    // outcomes stay distinguishable.
    EXPECT_EQ(cache->formattedSize.get(), "Zero KB");
    EXPECT_FALSE(cache->latestCandleAt.get().has_value());
    EXPECT_TRUE(fs::is_directory(folder())) << "resolving the folder creates it";
  }
  // A file where the folder should be: the listing fails.
  const fs::path blocked = home_.root() / "blocked";
  ASSERT_TRUE(files::writeAtomically(blocked, "x"));
  // Built by hand because openCache() is tied to the normal folder; the same two steps then wait
  // for the summary.
  HistoricalCandleCache cache(blocked);
  cache.queue().sync([] {});
  testMainQueue().runDue();
  EXPECT_EQ(cache.formattedSize.get(), "0 B");
  EXPECT_EQ(cache.entryCount.get(), 0);
}

TEST_F(HistoricalCandleCacheTest, ByteCountTextsOfTheFileStyle) {
  // Units step by 1000. Kilobytes round to whole numbers, so 1499 gives 1 and 1500 gives 2;
  // 999'999 would round to 1000 KB and moves up to 1 MB instead. Megabytes keep one decimal and
  // gigabytes two, and a zero decimal is left off, as in 12 MB.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "Zero KB"},        {1, "1 byte"},         {999, "999 bytes"},         {1000, "1 KB"},
      {1499, "1 KB"},        {1500, "2 KB"},        {999'499, "999 KB"},        {999'999, "1 MB"},
      {1'250'000, "1.3 MB"}, {12'000'000, "12 MB"}, {1'234'567'890, "1.23 GB"}, {2'000'000'000'000, "2 TB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(candlecache::byteCountText(bytes), text) << bytes;
}

TEST_F(HistoricalCandleCacheTest, DestroyedBeforeItsSummaryArrivesPublishesNothing) {
  put("AAPL_5m_6M.json", CacheDocument{.newestMs = nowMs()});
  {
    HistoricalCandleCache cache(folder());
    // Makes sure the summary has been computed and posted before the cache is destroyed. Without
    // this wait there might be nothing left on the main queue, and the test would pass without
    // checking anything.
    cache.queue().sync([] {});
  }
  testMainQueue().runDue();  // the posted summary finds the cache gone
}

}  // namespace
}  // namespace brevants
