/*
 * Holds the pattern catalogue as two fixed tables and works out each entry's candle colours and
 * captions for the long and the short side. Custom values win, then the testerSmoke case, and the
 * rest is derived from the counts. The tables are created on first use and stay until the program
 * ends, so references and lookup pointers into them remain valid, while allVisuals hands out
 * copies.
 */
#include "ui/patterns/PatternVisual.h"

#include <algorithm>

#include <fmt/format.h>

namespace brevants {

namespace {

constexpr bool G = true;
constexpr bool R = false;

// The custom fields stay unset, so colours and captions are derived from the three counts.
PatternVisual pro(Pattern pattern, int trend, int reversal, int exceptions) {
  PatternVisual v;
  v.pattern = pattern;
  v.trendCount = trend;
  v.reversalCount = reversal;
  v.allowedExceptions = exceptions;
  return v;
}

// All four custom fields are set, so the counts do not shape the colours or captions. The trend
// count still matters to the strip: with morningStar's count of 1 only the first candle belongs to
// the run.
PatternVisual traditional(Pattern pattern, int trend, int reversal, std::vector<bool> longFlags,
                          std::vector<bool> shortFlags, std::string caption, std::string shortCaption) {
  PatternVisual v;
  v.pattern = pattern;
  v.trendCount = trend;
  v.reversalCount = reversal;
  v.customLongFlags = std::move(longFlags);
  v.customShortFlags = std::move(shortFlags);
  v.customCaption = std::move(caption);
  v.customShortCaption = std::move(shortCaption);
  return v;
}

}  // namespace

// Thirteen, with 10, 3 and 1, reads "10 red → 3 green · up to 1 small green in the dump".
std::string PatternVisual::caption() const {
  if (customCaption) return *customCaption;
  if (pattern == Pattern::testerSmoke) return "DEBUG only · matches every live bar · skips RSI/Stoch";
  std::string text = fmt::format("{} red → {} green", trendCount, reversalCount);
  if (allowedExceptions > 0) text += fmt::format(" · up to {} small green in the dump", allowedExceptions);
  return text;
}

std::string PatternVisual::shortCaption() const {
  if (customShortCaption) return *customShortCaption;
  if (pattern == Pattern::testerSmoke) return "no short entries (longs-only smoke)";
  std::string text = fmt::format("{} green → {} red", trendCount, reversalCount);
  if (allowedExceptions > 0) text += fmt::format(" · up to {} small red in the rally", allowedExceptions);
  return text;
}

std::vector<bool> PatternVisual::derivedFlags(bool shortSide) const {
  const bool run = shortSide;  // a short pattern rallies green, a long one dumps red
  // Negative counts are raised to 0 first, since the cast to size_t would turn them into huge
  // sizes.
  std::vector<bool> flags(static_cast<size_t>(std::max(trendCount, 0)), run);
  flags.insert(flags.end(), static_cast<size_t>(std::max(reversalCount, 0)), !run);
  const int k = allowedExceptions;
  // Exceptions are spread evenly: a run of 10 with one has step 5 and flips index 5; a run of 18
  // with three has step 4 and flips 4, 8 and 12. The cap at trendCount - 2 and the minimum run of
  // 3 keep the first and last run candles in the run's colour, and sampleCandles reads the run's
  // colour from the first. With many exceptions in a short run, several land on the same index and
  // fewer show.
  if (k > 0 && trendCount >= 3) {
    const int step = std::max(trendCount / (k + 1), 1);
    for (int j = 1; j <= k; ++j) flags[static_cast<size_t>(std::min(j * step, trendCount - 2))] = !run;
  }
  return flags;
}

// A custom list that is set but empty is returned as it is, without falling back to derived
// colours.
std::vector<bool> PatternVisual::sideFlags(bool shortSide, const std::vector<bool>& smokeFlags) const {
  const auto& custom = shortSide ? customShortFlags : customLongFlags;
  if (custom) return *custom;
  if (pattern == Pattern::testerSmoke) return smokeFlags;
  return derivedFlags(shortSide);
}

std::vector<bool> PatternVisual::longFlags() const {
  return sideFlags(false, {G});
}

std::vector<bool> PatternVisual::shortFlags() const {
  return sideFlags(true, {});
}

// The arguments are trend, reversal and exceptions. Except for testerSmoke, trend and reversal add
// up to the number in the pattern's name, as in thirteen = 10 + 3; exceptions are part of the
// trend and add no candles.
const std::vector<PatternVisual>& PatternVisual::proVisuals() {
  static const std::vector<PatternVisual> table{
      pro(Pattern::testerSmoke, 0, 1, 0), pro(Pattern::five, 2, 3, 0),
      pro(Pattern::six, 3, 3, 0),         pro(Pattern::seven, 5, 2, 0),
      pro(Pattern::eight, 6, 2, 0),       pro(Pattern::nine, 7, 2, 0),
      pro(Pattern::ten, 8, 2, 0),         pro(Pattern::eleven, 9, 2, 0),
      pro(Pattern::twelve, 10, 2, 0),     pro(Pattern::thirteen, 10, 3, 1),
      pro(Pattern::fourteen, 11, 3, 1),   pro(Pattern::fifteen, 13, 2, 1),
      pro(Pattern::sixteen, 13, 3, 0),    pro(Pattern::seventeen, 14, 3, 1),
      pro(Pattern::eighteen, 15, 3, 2),   pro(Pattern::nineteen, 16, 3, 2),
      pro(Pattern::twenty, 17, 3, 2),     pro(Pattern::twentyOne, 18, 3, 3),
  };
  return table;
}

// In each entry both flag lists have trend plus reversal candles, and the short list is the long
// one with its colours swapped.
const std::vector<PatternVisual>& PatternVisual::traditionalVisuals() {
  static const std::vector<PatternVisual> table{
      traditional(Pattern::hammer, 0, 1, {G}, {R}, "Hammer — long lower wick, small body",
                  "Shooting Star — long upper wick, small body"),
      traditional(Pattern::engulfing, 1, 1, {R, G}, {G, R},
                  "Bullish engulfing — green body swallows prior red",
                  "Bearish engulfing — red body swallows prior green"),
      traditional(Pattern::morningStar, 1, 2, {R, R, G}, {G, G, R},
                  "Morning Star — red, small indecision, strong green",
                  "Evening Star — green, small indecision, strong red"),
      traditional(Pattern::harami, 1, 1, {R, G}, {G, R}, "Bullish Harami — small green inside prior red",
                  "Bearish Harami — small red inside prior green"),
      traditional(Pattern::piercingLine, 1, 1, {R, G}, {G, R},
                  "Piercing Line — gap-down open, closes above midpoint",
                  "Dark Cloud Cover — gap-up open, closes below midpoint"),
      traditional(Pattern::threeSoldiers, 0, 3, {G, G, G}, {R, R, R},
                  "Three White Soldiers — three advancing greens",
                  "Three Black Crows — three declining reds"),
  };
  return table;
}

std::vector<PatternVisual> PatternVisual::allVisuals() {
  std::vector<PatternVisual> all;
  for (const PatternVisual& v : proVisuals())
    if (v.pattern != Pattern::testerSmoke) all.push_back(v);
  all.insert(all.end(), traditionalVisuals().begin(), traditionalVisuals().end());
  return all;
}

// Finds testerSmoke too, unlike a search through allVisuals. The result points into a static table
// and must not be deleted; it is null when neither table has the pattern.
const PatternVisual* PatternVisual::lookup(Pattern pattern) {
  for (const auto* table : {&proVisuals(), &traditionalVisuals()})
    for (const PatternVisual& v : *table)
      if (v.pattern == pattern) return &v;
  return nullptr;
}

}  // namespace brevants
