#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "signals/Pattern.h"

class QLabel;
class QWidget;

namespace brevants {

struct AlertCardDetailModel;

// The patterns seen on the card: one card per pattern with its count and, for each side it fired
// on, the pattern's sample candles and caption.
class DetailPatternsSection {
 public:
  // What the section shows.
  struct Key {
    std::vector<std::tuple<Pattern, int64_t, int64_t>> groups;  // pattern, total, long
    int columns = 1;
    bool operator==(const Key&) const = default;
    // The same cards in the same places, each with the same side rows: only counts differ.
    bool sameShape(const Key& o) const;
  };

  QWidget* build(const AlertCardDetailModel& model, const Key& key);
  void patch(const AlertCardDetailModel& model);

 private:
  struct PatternCard {
    QLabel* total = nullptr;
    QLabel* longRow = nullptr;   // absent without long alerts
    QLabel* shortRow = nullptr;  // absent without short alerts
  };
  std::vector<PatternCard> cards_;
};

}  // namespace brevants
