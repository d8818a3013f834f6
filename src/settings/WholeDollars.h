#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace brevants {

// A dollar amount rounded to whole dollars, halves away from zero (2.5 → 3, −2.5 → −3), kept
// inside the 64-bit range; not-a-number reads as 0.
inline int64_t roundWholeDollars(double amount) {
  if (std::isnan(amount)) return 0;
  const double rounded = std::round(amount);
  if (rounded >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (rounded <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

// a + b without wrapping past the 64-bit range.
inline int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

}  // namespace brevants
