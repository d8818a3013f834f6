#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace brevants {

// The pattern catalogue. The raw value is the pattern number that every store keeps and every
// alert id, spoken alert and log line carries; a pro pattern's number is its candle count. Each
// traditional case stands for its bullish and bearish twin.
enum class Pattern : std::int64_t {
  testerSmoke = 1,
  five = 5,
  six = 6,
  seven = 7,
  eight = 8,
  nine = 9,
  ten = 10,
  eleven = 11,
  twelve = 12,
  thirteen = 13,
  fourteen = 14,
  fifteen = 15,
  sixteen = 16,
  seventeen = 17,
  eighteen = 18,
  nineteen = 19,
  twenty = 20,
  twentyOne = 21,
  hammer = 101,
  engulfing = 102,
  morningStar = 103,
  harami = 104,
  piercingLine = 105,
  threeSoldiers = 106,
};

constexpr std::int64_t rawValue(Pattern pattern) {
  return static_cast<std::int64_t>(pattern);
}

// Every case in declaration order.
inline constexpr std::array<Pattern, 24> allPatternCases{
    Pattern::testerSmoke, Pattern::five,    Pattern::six,          Pattern::seven,         Pattern::eight,
    Pattern::nine,        Pattern::ten,     Pattern::eleven,       Pattern::twelve,        Pattern::thirteen,
    Pattern::fourteen,    Pattern::fifteen, Pattern::sixteen,      Pattern::seventeen,     Pattern::eighteen,
    Pattern::nineteen,    Pattern::twenty,  Pattern::twentyOne,    Pattern::hammer,        Pattern::engulfing,
    Pattern::morningStar, Pattern::harami,  Pattern::piercingLine, Pattern::threeSoldiers,
};

// `five` … `twentyOne`.
inline constexpr std::array<Pattern, 17> proCases{
    Pattern::five,    Pattern::six,       Pattern::seven,     Pattern::eight,    Pattern::nine,
    Pattern::ten,     Pattern::eleven,    Pattern::twelve,    Pattern::thirteen, Pattern::fourteen,
    Pattern::fifteen, Pattern::sixteen,   Pattern::seventeen, Pattern::eighteen, Pattern::nineteen,
    Pattern::twenty,  Pattern::twentyOne,
};

inline constexpr std::array<Pattern, 6> traditionalCases{
    Pattern::hammer, Pattern::engulfing,    Pattern::morningStar,
    Pattern::harami, Pattern::piercingLine, Pattern::threeSoldiers,
};

// Every case but `testerSmoke`: the patterns an alert session may evaluate.
inline constexpr std::array<Pattern, 23> proAndTraditionalCases{
    Pattern::five,    Pattern::six,          Pattern::seven,         Pattern::eight,     Pattern::nine,
    Pattern::ten,     Pattern::eleven,       Pattern::twelve,        Pattern::thirteen,  Pattern::fourteen,
    Pattern::fifteen, Pattern::sixteen,      Pattern::seventeen,     Pattern::eighteen,  Pattern::nineteen,
    Pattern::twenty,  Pattern::twentyOne,    Pattern::hammer,        Pattern::engulfing, Pattern::morningStar,
    Pattern::harami,  Pattern::piercingLine, Pattern::threeSoldiers,
};

// The case for exactly the 24 pattern numbers, nothing for any other number: readers of stored
// data skip or drop a number that names no pattern.
constexpr std::optional<Pattern> patternFromRawValue(std::int64_t raw) {
  for (Pattern pattern : allPatternCases) {
    if (rawValue(pattern) == raw) return pattern;
  }
  return std::nullopt;
}

constexpr bool isProPattern(Pattern pattern) {
  return rawValue(pattern) >= rawValue(Pattern::five) && rawValue(pattern) <= rawValue(Pattern::twentyOne);
}
constexpr bool isTraditionalPattern(Pattern pattern) {
  return rawValue(pattern) >= rawValue(Pattern::hammer) &&
         rawValue(pattern) <= rawValue(Pattern::threeSoldiers);
}

// How many candles the pattern spans: a pro pattern's number, 1 for the hammer (and the one-bar
// smoke test), 2 for engulfing, harami and piercing line, 3 for morning star and three soldiers.
// The guide prints it and the trade flow averages the bodies of that many newest candles.
constexpr std::int64_t patternCandleCount(Pattern pattern) {
  if (isProPattern(pattern)) return rawValue(pattern);
  switch (pattern) {
    case Pattern::engulfing:
    case Pattern::harami:
    case Pattern::piercingLine:
      return 2;
    case Pattern::morningStar:
    case Pattern::threeSoldiers:
      return 3;
    default:
      return 1;
  }
}

// The case name as text ("testerSmoke", "twentyOne", "morningStar"): names the pattern in console
// lines and labels.
constexpr std::string_view description(Pattern pattern) {
  switch (pattern) {
    case Pattern::testerSmoke:
      return "testerSmoke";
    case Pattern::five:
      return "five";
    case Pattern::six:
      return "six";
    case Pattern::seven:
      return "seven";
    case Pattern::eight:
      return "eight";
    case Pattern::nine:
      return "nine";
    case Pattern::ten:
      return "ten";
    case Pattern::eleven:
      return "eleven";
    case Pattern::twelve:
      return "twelve";
    case Pattern::thirteen:
      return "thirteen";
    case Pattern::fourteen:
      return "fourteen";
    case Pattern::fifteen:
      return "fifteen";
    case Pattern::sixteen:
      return "sixteen";
    case Pattern::seventeen:
      return "seventeen";
    case Pattern::eighteen:
      return "eighteen";
    case Pattern::nineteen:
      return "nineteen";
    case Pattern::twenty:
      return "twenty";
    case Pattern::twentyOne:
      return "twentyOne";
    case Pattern::hammer:
      return "hammer";
    case Pattern::engulfing:
      return "engulfing";
    case Pattern::morningStar:
      return "morningStar";
    case Pattern::harami:
      return "harami";
    case Pattern::piercingLine:
      return "piercingLine";
    case Pattern::threeSoldiers:
      return "threeSoldiers";
  }
  return "";
}

// The family a pattern belongs to: a traditional pattern with its twin ("Hammer / Shooting
// Star"), any other by its number ("Pattern 7").
inline std::string patternFamilyName(Pattern pattern) {
  switch (pattern) {
    case Pattern::hammer:
      return "Hammer / Shooting Star";
    case Pattern::engulfing:
      return "Engulfing";
    case Pattern::morningStar:
      return "Morning / Evening Star";
    case Pattern::harami:
      return "Harami";
    case Pattern::piercingLine:
      return "Piercing / Dark Cloud";
    case Pattern::threeSoldiers:
      return "Soldiers / Crows";
    default:
      return fmt::format("Pattern {}", rawValue(pattern));
  }
}

}  // namespace brevants

template <>
struct fmt::formatter<brevants::Pattern> : fmt::formatter<std::string_view> {
  auto format(brevants::Pattern pattern, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(brevants::description(pattern), ctx);
  }
};
