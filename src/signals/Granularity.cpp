#include "signals/Granularity.h"

#include "platform/AsciiCase.h"

#include <charconv>
#include <limits>

namespace brevants {

namespace {

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::int64_t granularityMinutes(std::string_view text) {
  constexpr std::int64_t unreadable = 5;
  // The leftmost run of digits that is directly followed by an "m" or "h" (any case). Trimming
  // changes nothing here since the match may stand anywhere in the text.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isAsciiDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isAsciiDigit(text[end])) ++end;
    if (end == text.size()) return unreadable;
    const char unit = asciiLower(text[end]);
    if (unit != 'm' && unit != 'h') {
      i = end;
      continue;
    }
    std::int64_t count = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, count);
    if (ec != std::errc() || ptr != text.data() + end) return unreadable;
    if (unit == 'm') return count;
    if (count > std::numeric_limits<std::int64_t>::max() / 60) return unreadable;
    return count * 60;
  }
  return unreadable;
}

bool isFetchedDirectly(std::string_view granularity) {
  const std::int64_t m = granularityMinutes(granularity);
  switch (m) {
    case 5:
    case 10:
    case 15:
    case 20:
    case 30:
    case 60:
      return true;
    default:
      return m % 3 != 0;
  }
}

std::int64_t candlesToFetch(std::string_view granularity, std::optional<std::string_view> targetGranularity) {
  const std::string_view target = targetGranularity ? *targetGranularity : granularity;
  if (isFetchedDirectly(target)) return 126;
  const std::int64_t m = granularityMinutes(target);
  // A card fed 3-minute candles resamples them to its target; an absurd target saturates rather
  // than overflow.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  const std::int64_t blocks = m / 3;
  if (blocks > (limit - 20 - m) / 126) return limit;
  return 126 * blocks + 20 + m;
}

std::string cardKey(std::string_view symbol, std::string_view granularity) {
  std::string key;
  key.reserve(symbol.size() + 1 + granularity.size());
  for (char c : symbol) key.push_back(asciiUpper(c));
  key.push_back('_');
  key.append(granularity);
  return key;
}

}  // namespace brevants
