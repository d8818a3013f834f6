/*
 * Checks the fixed tables behind the signals: the pattern numbers with their names, groups and
 * candle counts, and the reading of granularity texts into minutes, fetch sizes and card keys. The
 * pattern tests walk the exported lists, so a change to a list shows up as a wrong size or a wrong
 * index. The granularity tests are tables of text and result, in which unreadable input falls back
 * to 5 minutes instead of failing.
 */
#include <gtest/gtest.h>

#include <string>

#include "signals/Granularity.h"
#include "signals/Pattern.h"

namespace brevants {
namespace {

TEST(Pattern, RawValuesNamesAndLists) {
  EXPECT_EQ(rawValue(Pattern::testerSmoke), 1);
  EXPECT_EQ(rawValue(Pattern::five), 5);
  EXPECT_EQ(rawValue(Pattern::twentyOne), 21);
  EXPECT_EQ(rawValue(Pattern::hammer), 101);
  EXPECT_EQ(rawValue(Pattern::threeSoldiers), 106);
  EXPECT_EQ(description(Pattern::testerSmoke), "testerSmoke");
  EXPECT_EQ(description(Pattern::twentyOne), "twentyOne");
  EXPECT_EQ(description(Pattern::piercingLine), "piercingLine");
  EXPECT_EQ(fmt::format("{}", Pattern::morningStar), "morningStar");

  ASSERT_EQ(proCases.size(), 17u);
  // Position encodes the number: index 0 holds 5 and index 16 holds 21, so a gap or a swap in the
  // list fails here.
  for (std::size_t i = 0; i < proCases.size(); ++i)
    EXPECT_EQ(rawValue(proCases[i]), static_cast<std::int64_t>(i) + 5);
  ASSERT_EQ(traditionalCases.size(), 6u);
  for (std::size_t i = 0; i < traditionalCases.size(); ++i) {
    EXPECT_EQ(rawValue(traditionalCases[i]), static_cast<std::int64_t>(i) + 101);
  }
  ASSERT_EQ(proAndTraditionalCases.size(), 23u);
  EXPECT_TRUE(std::equal(allPatternCases.begin() + 1, allPatternCases.end(), proAndTraditionalCases.begin()));
  EXPECT_TRUE(isProPattern(Pattern::five) && !isProPattern(Pattern::hammer) &&
              !isProPattern(Pattern::testerSmoke));
  EXPECT_TRUE(isTraditionalPattern(Pattern::harami) && !isTraditionalPattern(Pattern::twenty));
}

TEST(Pattern, FromRawValueKnowsExactlyTheTwentyFourNumbers) {
  // Neighbours of the valid ranges 1, 5 to 21 and 101 to 106, plus a negative and a far value.
  for (std::int64_t raw : {0, 2, 4, 22, 100, 107, -5, 1000}) EXPECT_FALSE(patternFromRawValue(raw)) << raw;
  EXPECT_EQ(patternFromRawValue(1), Pattern::testerSmoke);
  for (Pattern pattern : allPatternCases) EXPECT_EQ(patternFromRawValue(rawValue(pattern)), pattern);
}

TEST(Pattern, CandleCountOfEveryCase) {
  const std::pair<Pattern, std::int64_t> cases[] = {
      {Pattern::testerSmoke, 1},   {Pattern::hammer, 1},       {Pattern::engulfing, 2},
      {Pattern::harami, 2},        {Pattern::piercingLine, 2}, {Pattern::morningStar, 3},
      {Pattern::threeSoldiers, 3},
  };
  for (const auto& [pattern, count] : cases) EXPECT_EQ(patternCandleCount(pattern), count) << description(pattern);
  for (Pattern pattern : proCases) EXPECT_EQ(patternCandleCount(pattern), rawValue(pattern)) << description(pattern);
}

TEST(Granularity, MinutesOfTexts) {
  // The first run of digits directly followed by m or h decides: 1h30m stops at 60, and 3x5m skips
  // the 3. A sign is ignored. 153722867280912930 hours are 9223372036854775800 minutes, just
  // inside int64; one hour more would overflow and falls back to 5.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"5m", 5},
      {" 15M \n", 15},
      {"1h", 60},
      {"2H", 120},
      {"10min", 10},
      {"1h30m", 60},
      {"0m", 0},
      {"1d", 5},
      {"", 5},
      {"m", 5},
      {"x3m", 3},
      {"3", 5},
      {"3x5m", 5},
      {"-4m", 4},
      {"007m", 7},
      {"30m", 30},
      {"20m", 20},
      {"99999999999999999999m", 5},
      {"153722867280912931h", 5},
      {"153722867280912930h", 153722867280912930LL * 60},
  };
  for (const auto& [text, minutes] : cases)
    EXPECT_EQ(granularityMinutes(text), minutes) << '"' << text << '"';
}

TEST(Granularity, CandlesToFetch) {
  EXPECT_EQ(candlesToFetch("5m"), 126);
  EXPECT_EQ(candlesToFetch("7m"), 126);
  EXPECT_EQ(candlesToFetch("1h"), 126);
  // The sizes other than 126 fit 43 × minutes + 20: 3 gives 129 + 20 = 149 and 45 gives 1955. For
  // huge minutes the result has to saturate at INT64_MAX.
  EXPECT_EQ(candlesToFetch("3m"), 149);
  EXPECT_EQ(candlesToFetch("6m"), 278);
  EXPECT_EQ(candlesToFetch("9m"), 407);
  EXPECT_EQ(candlesToFetch("12m"), 536);
  EXPECT_EQ(candlesToFetch("45m"), 1955);
  EXPECT_EQ(candlesToFetch("0m"), 20);
  // With two texts the second one sets the size, whatever the first would give alone.
  EXPECT_EQ(candlesToFetch("1h", "9m"), 407);
  EXPECT_EQ(candlesToFetch("3m", "15m"), 126);
  EXPECT_EQ(candlesToFetch("bogus"), 126);  // unreadable counts as 5 minutes
  EXPECT_EQ(candlesToFetch("999999999999999999m"), INT64_MAX);
}

TEST(Granularity, CardKey) {
  EXPECT_EQ(cardKey("aapl", "5m"), "AAPL_5m");
  EXPECT_EQ(cardKey("BRK.b", "1h"), "BRK.B_1h");
}

}  // namespace
}  // namespace brevants
