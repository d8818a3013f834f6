#pragma once

#include <cstdint>
#include <optional>

#include "alerts/Brevant.h"

class QWidget;

namespace brevants {

// The card's active alert, over the top of the body, with the minutes it has left.
struct DetailBannerSection {
  // What the banner shows; it is built anew whenever that changes.
  struct Key {
    std::optional<Brevant> alert;
    int64_t minutesLeft = 0;
    bool operator==(const Key&) const = default;
  };

  static QWidget* build(const Brevant& alert);
};

}  // namespace brevants
