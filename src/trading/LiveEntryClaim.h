#pragma once

#include <optional>

#include "platform/Date.h"
#include "trading/RecordId.h"

namespace brevants {

// A card's permission for one live entry, held by a trade manager from its entry decision until
// the broker answers the bracket.
struct LiveEntryClaim {
  Date time;                                   // the candle time it was granted for
  std::optional<Date> previousEntry;           // the card's last entry time before the claim
  std::optional<RecordId> capitalReservation;  // id of the capital reservation, once made
};

}  // namespace brevants
