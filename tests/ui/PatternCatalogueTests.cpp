/*
 * Checks the table of pattern entries and the candle strips drawn from it. An entry gives captions
 * and one flag per candle, true for green; sampleCandles turns such flags into prices and
 * drawCandles into drawing operations. Expected values are written out by hand, so a change to a
 * caption, a candle size or the place of an exception has to be made here as well. The last test
 * compares pictures of a strip that lives through changes with strips built afresh.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "ui/Palette.h"
#include "ui/patterns/PatternCandleStrip.h"
#include "ui/patterns/PatternVisual.h"

namespace brevants {
namespace {

const PatternVisual& entry(Pattern p) {
  const PatternVisual* v = PatternVisual::lookup(p);
  EXPECT_NE(v, nullptr);
  return *v;
}

// Looks only at the first trendCount flags, the run before the reversal, and returns the
// zero-based places of its green candles. In the long guide the run is red, so these are its small
// exceptions.
std::vector<size_t> greenRunPositions(const PatternVisual& v) {
  std::vector<size_t> out;
  const auto flags = v.longFlags();
  for (size_t i = 0; i < static_cast<size_t>(v.trendCount); ++i)
    if (flags[i]) out.push_back(i);
  return out;
}

TEST(PatternCatalogue, CaptionsOfTheWorkedExamples) {
  EXPECT_EQ(entry(Pattern::thirteen).caption(), "10 red → 3 green · up to 1 small green in the dump");
  // The short caption mirrors the long one: the colours change places and the dump becomes a
  // rally.
  EXPECT_EQ(entry(Pattern::thirteen).shortCaption(), "10 green → 3 red · up to 1 small red in the rally");
  EXPECT_EQ(entry(Pattern::five).caption(), "2 red → 3 green");
  EXPECT_EQ(entry(Pattern::sixteen).caption(), "13 red → 3 green");
  EXPECT_EQ(entry(Pattern::testerSmoke).caption(), "DEBUG only · matches every live bar · skips RSI/Stoch");
  EXPECT_EQ(entry(Pattern::testerSmoke).shortCaption(), "no short entries (longs-only smoke)");
  EXPECT_EQ(entry(Pattern::hammer).caption(), "Hammer — long lower wick, small body");
  EXPECT_EQ(entry(Pattern::piercingLine).shortCaption(),
            "Dark Cloud Cover — gap-up open, closes below midpoint");
}

TEST(PatternCatalogue, ExceptionPositionsNeverTouchTheEndsOfTheRun) {
  // Places count from 0: {5} for thirteen makes the sixth of its ten run candles green. Patterns
  // without an exception, such as sixteen and five, expect an empty list.
  const std::pair<Pattern, std::vector<size_t>> cases[] = {
      {Pattern::thirteen, {5}},   {Pattern::fourteen, {5}},         {Pattern::fifteen, {6}},
      {Pattern::seventeen, {7}},  {Pattern::eighteen, {5, 10}},     {Pattern::nineteen, {5, 10}},
      {Pattern::twenty, {5, 10}}, {Pattern::twentyOne, {4, 8, 12}}, {Pattern::sixteen, {}},
      {Pattern::five, {}},
  };
  for (const auto& [pattern, positions] : cases) {
    const PatternVisual& v = entry(pattern);
    EXPECT_EQ(greenRunPositions(v), positions) << description(pattern);
    const auto flags = v.longFlags();
    ASSERT_EQ(flags.size(), static_cast<size_t>(v.trendCount + v.reversalCount));
    // After the run come the reversal candles, which are green on the long side without exception.
    for (size_t i = v.trendCount; i < flags.size(); ++i) EXPECT_TRUE(flags[i]);
    // The short side swaps every colour.
    const auto shorts = v.shortFlags();
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_NE(flags[i], shorts[i]);
  }
  // The smoke entry stands outside the rule above: it has one green candle for long and nothing
  // for short, so swapping colours does not give its short side.
  EXPECT_EQ(entry(Pattern::testerSmoke).longFlags(), std::vector<bool>{true});
  EXPECT_TRUE(entry(Pattern::testerSmoke).shortFlags().empty());
  EXPECT_EQ(entry(Pattern::morningStar).shortFlags(), (std::vector<bool>{true, true, false}));
}

TEST(PatternCatalogue, SideFlagsAreTheGuidesButForTheSmokeEntry) {
  const std::vector<bool> none;
  for (const PatternVisual& v : PatternVisual::allVisuals()) {
    EXPECT_EQ(v.sideFlags(false, none), v.longFlags()) << description(v.pattern);
    EXPECT_EQ(v.sideFlags(true, none), v.shortFlags()) << description(v.pattern);
  }
  // For the smoke entry the second argument is itself the answer, on either side: an empty list
  // stays empty although longFlags() has one candle, and {true, false} comes back as given.
  EXPECT_EQ(entry(Pattern::testerSmoke).sideFlags(false, none), none);
  EXPECT_EQ(entry(Pattern::testerSmoke).sideFlags(true, none), none);
  EXPECT_EQ(entry(Pattern::testerSmoke).sideFlags(false, {true, false}), (std::vector<bool>{true, false}));
}

TEST(PatternCatalogue, TablesAndLookup) {
  EXPECT_EQ(PatternVisual::proVisuals().size(), 18u);
  EXPECT_EQ(PatternVisual::traditionalVisuals().size(), 6u);
  const auto all = PatternVisual::allVisuals();
  // The two tables hold 18 + 6 = 24 entries, yet the joined list has 23, because the smoke entry
  // is left out of it.
  ASSERT_EQ(all.size(), 23u);
  EXPECT_EQ(all.front().pattern, Pattern::five);
  EXPECT_EQ(all.back().pattern, Pattern::threeSoldiers);
  for (const PatternVisual& v : all) EXPECT_NE(v.pattern, Pattern::testerSmoke);
  for (Pattern p : allPatternCases) EXPECT_EQ(entry(p).id(), rawValue(p));
}

// Prices are built by adding steps such as 0.45 that binary fractions cannot hold exactly, hence
// the tolerance.
void expectCandle(const Candlestick& c, double open, double close, double high, double low) {
  EXPECT_NEAR(c.open, open, 1e-9);
  EXPECT_NEAR(c.close, close, 1e-9);
  EXPECT_NEAR(c.high, high, 1e-9);
  EXPECT_NEAR(c.low, low, 1e-9);
}

TEST(PatternCatalogue, SampleCandlesOfTheWorkedExamples) {
  const auto hammer = PatternCandleStrip::sampleCandles(entry(Pattern::hammer).longFlags(), 0);
  ASSERT_EQ(hammer.size(), 1u);
  // A green reversal candle rises 1.15 from the start price of 40, and its wicks reach 0.35 past
  // the body: high 41.15 + 0.35 = 41.5, low 40 - 0.35 = 39.65.
  expectCandle(hammer[0], 40, 41.15, 41.5, 39.65);

  const auto engulfing = PatternCandleStrip::sampleCandles(entry(Pattern::engulfing).longFlags(), 1);
  ASSERT_EQ(engulfing.size(), 2u);
  // A red candle falls 1.45, from 40 to 38.55, and the next one opens at that close.
  expectCandle(engulfing[0], 40, 38.55, 40.35, 38.2);
  expectCandle(engulfing[1], 38.55, 39.7, 40.05, 38.2);

  const auto thirteen = PatternCandleStrip::sampleCandles(entry(Pattern::thirteen).longFlags(), 10);
  const double closes[] = {38.55, 37.1,  35.65, 34.2,  32.75, 33.2, 31.75,
                           30.3,  28.85, 27.4,  28.55, 29.7,  30.85};
  ASSERT_EQ(thirteen.size(), 13u);
  for (size_t i = 0; i < 13; ++i) EXPECT_NEAR(thirteen[i].close, closes[i], 1e-9) << i;
  // The exception at place 5 moves against the run by just 0.45, from 32.75 to 33.2, with wicks of
  // 0.15. The run then goes on falling by 1.45, to 31.75.
  expectCandle(thirteen[5], 32.75, 33.2, 33.35, 32.6);
  EXPECT_DOUBLE_EQ(thirteen[1].timestamp.secondsSince(thirteen[0].timestamp), 60);

  EXPECT_TRUE(PatternCandleStrip::sampleCandles({}, 3).empty());
  // A run of 0 treats every candle as reversal: no small exception moves.
  const auto reversal = PatternCandleStrip::sampleCandles({false, true}, 0);
  EXPECT_NEAR(reversal[1].close, 38.55 + 1.15, 1e-9);
}

TEST(PatternCatalogue, StripOfOneFlagSpansTheWidth) {
  const DrawList ops = PatternCandleStrip::drawCandles({true}, 0, 100, 56);
  // One candle gives two operations in painting order, the wick and then the body over it. Its
  // slot is the whole width of 100, so the wick stands at 50 and the body takes 62.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_DOUBLE_EQ(ops[0].line.x1(), 50);
  EXPECT_DOUBLE_EQ(ops[0].line.y1(), 0);
  EXPECT_DOUBLE_EQ(ops[0].line.y2(), 56);
  EXPECT_DOUBLE_EQ(ops[1].rect.width(), 62);
  EXPECT_EQ(ops[1].color, Palette::green());
  EXPECT_TRUE(PatternCandleStrip::drawCandles({}, 0, 100, 56).empty());
}

// A strip repaints from the picture it kept only while its size and opacity are those it was drawn
// at: after either changes it looks as a strip built in the new state.
TEST(PatternCatalogue, StripFollowsItsSizeAndOpacity) {
  const std::vector<bool> flags{false, false, true, true};
  PatternCandleStrip strip(flags, 2, true);
  strip.resize(240, 68);
  // This first paint gives the strip a picture to keep; without it the changes below would have
  // nothing outdated to show.
  strip.grab();
  // Each state differs from the one before in a single respect, opacity or width, so a strip that
  // watched only one of the two would fail.
  const struct {
    const char* name;
    QSize size;
    double opacity;
  } states[] = {{"dimmed", {240, 68}, 0.38}, {"wider", {300, 68}, 0.38}, {"lit again", {300, 68}, 1.0}};
  for (const auto& state : states) {
    strip.resize(state.size);
    strip.setOpacity(state.opacity);
    PatternCandleStrip fresh(flags, 2, true);
    fresh.resize(state.size);
    fresh.setOpacity(state.opacity);
    EXPECT_EQ(strip.grab().toImage(), fresh.grab().toImage()) << state.name;
  }
}

}  // namespace
}  // namespace brevants
