#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/PrefixSums.h"

namespace brevants {

// Where every chip of the active-alerts strip lies, without a widget for any of them: the chips in a
// row, the newest at the left, each as wide as it was measured when it came. The place of a chip,
// the chip at a place and the chip at an index are found in O(log n), and a chip comes at the front
// or goes from anywhere in O(log n) (amortised), so a strip of tens of thousands of alerts builds
// widgets only for the few in view.
//
// Places are measured from the first chip's left edge, with `spacing` between chips.
class ChipRow {
 public:
  // Where a chip was held; it stays comparable with the chips that remain until `compact`.
  using Slot = size_t;

  explicit ChipRow(int spacing) : spacing_(spacing) {}

  // Adds a chip at the front (it becomes index 0); false when `id` is held already.
  bool pushFront(const std::string& id, int width);
  // False when `id` is not held.
  bool remove(std::string_view id);
  // Replaces every chip, oldest first, in O(n).
  void assign(const std::vector<std::pair<std::string, int>>& oldestFirst);
  // Frees the places of removed chips once they outnumber the chips held; slots change.
  void compact();

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // From the first chip's left edge to the last one's right edge.
  int64_t length() const { return count_ == 0 ? 0 : total_ - spacing_; }

  std::optional<size_t> indexOf(std::string_view id) const;
  const std::string& idAt(size_t index) const { return *slots_[slotAt(index)].id; }
  int widthAt(size_t index) const { return slots_[slotAt(index)].width; }
  int64_t xAt(size_t index) const;
  // The first chip whose left edge is at or after `x`; size() when none.
  size_t firstStartingAtOrAfter(int64_t x) const;
  // The first chip whose right edge is after `x`; size() when none.
  size_t firstEndingAfter(int64_t x) const;

  std::optional<Slot> slotOf(std::string_view id) const;
  // The index of the first chip at or to the right of where `slot` was: the chip that takes the
  // place of one removed from it; size() when none lies to its right.
  size_t indexFrom(Slot slot) const { return count_ - size_t(counts_.sumOfFirst(slot + 1)); }

 private:
  struct Place {
    const std::string* id = nullptr;  // the key in slotOfId_; nullptr once removed
    int width = 0;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  size_t slotAt(size_t index) const { return counts_.countReaching(int32_t(count_ - index)) - 1; }
  // The chip whose extent, with the spacing after it, holds `x` (0 <= x < total_).
  size_t indexHolding(int64_t x) const;
  void rebuildSums();

  int spacing_;
  // Oldest first: a new chip takes the next slot, and the index from the left counts down.
  std::vector<Place> slots_;
  std::unordered_map<std::string, Slot, Hash, std::equal_to<>> slotOfId_;
  PrefixSums<int64_t> widths_;  // each chip's width and the spacing after it; 0 for a removed one
  PrefixSums<int32_t> counts_;  // 1 for a chip held, 0 for a removed one
  int64_t total_ = 0;
  size_t count_ = 0;
};

}  // namespace brevants
