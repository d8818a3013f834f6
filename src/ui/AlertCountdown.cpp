#include "ui/AlertCountdown.h"

#include <cmath>

namespace brevants {

int64_t alertMinutesLeft(Date dismissAt, Date now) {
  const double minutes = std::ceil(dismissAt.secondsSince(now) / 60.0);
  // A week is far beyond any alert's life; anything past it (or not a number) is a bad record.
  if (!std::isfinite(minutes) || minutes <= 0 || minutes > 7 * 24 * 60) return 0;
  return int64_t(minutes);
}

}  // namespace brevants
