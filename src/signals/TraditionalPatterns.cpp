/*
 * Tests one, two or three candles against fixed price inequalities. The single-candle tests
 * measure the body and shadows through the small helpers, while the pair and triple tests mostly
 * compare opens and closes directly, with midpoint giving the halfway level of an older candle. No
 * test depends on another or keeps state between calls, so the same candles may match several
 * patterns. A match leaves through detected, which joins the printing to the result.
 */
#include "signals/TraditionalPatterns.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/Console.h"

namespace brevants {

namespace {

// The constant true lets a test print and report its match in one return statement.
bool detected(std::string_view line) {
  gatedPrint(line);
  return true;
}

double body(const Candlestick& c) {
  return std::fabs(c.open - c.close);
}
// Measuring from the higher of open and close makes this work for either colour: open 10, close 11
// and high 11.5 give 0.5.
double upperShadow(const Candlestick& c) {
  return c.high - std::max(c.open, c.close);
}
double lowerShadow(const Candlestick& c) {
  return std::min(c.open, c.close) - c.low;
}
double midpoint(const Candlestick& c) {
  return (c.open + c.close) * 0.5;
}

}  // namespace

// Open 10, close 11, high 11.5 and low 7 match: the lower shadow 3 exceeds twice the body 1, which
// exceeds the upper shadow 0.5.
bool isHammer(const Candlestick& c) {
  if (c.open != c.close && lowerShadow(c) > 2 * body(c) && body(c) > upperShadow(c)) {
    return detected("Detected Hammer pattern");
  }
  return false;
}

bool isShootingStar(const Candlestick& c) {
  if (c.open != c.close && upperShadow(c) > 2 * body(c) && body(c) > lowerShadow(c)) {
    return detected("Detected Shooting Star pattern");
  }
  return false;
}

// A fall from 10 to 9 followed by a rise from 8.5 to 10.5 matches; a rise starting at exactly 9
// does not.
bool isBullishEngulfing(const Candlestick& prev, const Candlestick& last) {
  if (prev.open > prev.close && prev.close > last.open && last.open < last.close && last.close > prev.open) {
    return detected("Detected Bullish Engulfing pattern");
  }
  return false;
}

bool isBearishEngulfing(const Candlestick& prev, const Candlestick& last) {
  if (prev.open < prev.close && prev.close < last.open && last.open > last.close && last.close < prev.open) {
    return detected("Detected Bearish Engulfing pattern");
  }
  return false;
}

// The newer body must lie strictly inside the older one, as 8.5 to 9.5 does inside a fall from 10
// to 8. Shadows are not compared.
bool isBullishHarami(const Candlestick& prev, const Candlestick& last) {
  if (prev.open > prev.close && last.close < prev.open && last.open > prev.close && last.close > last.open) {
    return detected("Detected Bullish Harami pattern");
  }
  return false;
}

bool isBearishHarami(const Candlestick& prev, const Candlestick& last) {
  if (prev.open < prev.close && last.close > prev.open && last.open < prev.close && last.close < last.open) {
    return detected("Detected Bearish Harami pattern");
  }
  return false;
}

// After a fall from 10 to 8 with low 7.5, the newer candle must open below 7.5 and close above the
// midpoint 9. The close has no upper limit, so a close above 10 also matches isBullishEngulfing.
bool isPiercingLine(const Candlestick& prev, const Candlestick& last) {
  if (prev.close < prev.open && last.close > last.open && last.close > midpoint(prev) &&
      last.open < prev.low) {
    return detected("Detected Piercing Line pattern");
  }
  return false;
}

bool isDarkCloudCover(const Candlestick& prev, const Candlestick& last) {
  if (prev.close > prev.open && last.close < last.open && last.close < midpoint(prev) &&
      last.open > prev.high) {
    return detected("Detected Dark Cloud Cover pattern");
  }
  return false;
}

bool isMorningStar(std::span<const Candlestick> candles) {
  if (candles.size() < 3) return false;
  const Candlestick& first = candles[0];
  const Candlestick& second = candles[1];
  const Candlestick& third = candles[2];
  // The middle candle only needs a smaller body than the first; its colour and price level are not
  // tested.
  if (first.open > first.close && first.open - first.close > body(second) && third.close > third.open &&
      third.close > midpoint(first)) {
    return detected("Detected Morning Star pattern");
  }
  return false;
}

bool isEveningStar(std::span<const Candlestick> candles) {
  if (candles.size() < 3) return false;
  const Candlestick& first = candles[0];
  const Candlestick& second = candles[1];
  const Candlestick& third = candles[2];
  if (first.close > first.open && first.close - first.open > body(second) && third.open > third.close &&
      third.close < midpoint(first)) {
    return detected("Detected Evening Star pattern");
  }
  return false;
}

bool isThreeWhiteSoldiers(std::span<const Candlestick> candles) {
  // This must come before the indexing below, because size() is unsigned and subtracting 3 from a
  // smaller size would wrap round.
  if (candles.size() < 3) return false;
  const Candlestick& first = candles[candles.size() - 3];
  const Candlestick& second = candles[candles.size() - 2];
  const Candlestick& third = candles[candles.size() - 1];
  // Each candle must open above the previous close, so 10 to 11, 11.2 to 12 and 12.1 to 13 match,
  // but a second open at 11 does not.
  if (first.close > first.open && second.close > second.open && third.open > second.close &&
      second.open > first.close && third.close > third.open) {
    return detected("Detected Three White Soldiers pattern");
  }
  return false;
}

bool isThreeBlackCrows(std::span<const Candlestick> candles) {
  if (candles.size() < 3) return false;
  const Candlestick& first = candles[candles.size() - 3];
  const Candlestick& second = candles[candles.size() - 2];
  const Candlestick& third = candles[candles.size() - 1];
  if (first.close < first.open && second.close < second.open && third.open < second.close &&
      second.open < first.close && third.close < third.open) {
    return detected("Detected Three Black Crows pattern");
  }
  return false;
}

}  // namespace brevants
