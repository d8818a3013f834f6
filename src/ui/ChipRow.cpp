/*
 * Keeps chips in slots that run oldest first and answers from the newest side by subtracting
 * prefix sums from the totals. An id leads to a slot and then to an index, and a position in
 * pixels leads to a slot the same way. Adding and removing change the slots, the id map, both sums
 * and both totals together, while bulk changes rewrite the slots first and then recompute the
 * rest.
 */
#include "ui/ChipRow.h"

namespace brevants {

bool ChipRow::pushFront(const std::string& id, int width) {
  auto [it, added] = slotOfId_.try_emplace(id, slots_.size());
  if (!added) return false;
  // The pointer to the key stays good when the map rehashes, since unordered_map never moves its
  // elements.
  slots_.push_back({&it->first, width});
  widths_.pushBack(int64_t(width) + spacing_);
  counts_.pushBack(1);
  total_ += int64_t(width) + spacing_;
  ++count_;
  return true;
}

bool ChipRow::remove(std::string_view id) {
  auto it = slotOfId_.find(id);
  if (it == slotOfId_.end()) return false;
  const Slot slot = it->second;
  Place& place = slots_[slot];
  widths_.add(slot, -(int64_t(place.width) + spacing_));
  counts_.add(slot, -1);
  total_ -= int64_t(place.width) + spacing_;
  --count_;
  // The emptied slot stays in the row, so the slots of the other chips still hold.
  place = {};
  slotOfId_.erase(it);
  return true;
}

void ChipRow::assign(const std::vector<std::pair<std::string, int>>& oldestFirst) {
  slots_.clear();
  slotOfId_.clear();
  slotOfId_.reserve(oldestFirst.size());
  for (const auto& [id, width] : oldestFirst) {
    auto [it, added] = slotOfId_.try_emplace(id, slots_.size());
    if (added) slots_.push_back({&it->first, width});
  }
  rebuildSums();
}

void ChipRow::compact() {
  // With 10 chips held, 84 slots are left alone and 85 are compacted.
  if (slots_.size() <= 2 * count_ + 64) return;
  std::erase_if(slots_, [](const Place& place) { return place.id == nullptr; });
  for (size_t slot = 0; slot < slots_.size(); ++slot) slotOfId_.find(*slots_[slot].id)->second = slot;
  rebuildSums();
}

void ChipRow::rebuildSums() {
  std::vector<int64_t> widths;
  std::vector<int32_t> counts;
  widths.reserve(slots_.size());
  counts.reserve(slots_.size());
  total_ = 0;
  count_ = 0;
  for (const Place& place : slots_) {
    const bool held = place.id != nullptr;
    widths.push_back(held ? int64_t(place.width) + spacing_ : 0);
    counts.push_back(held ? 1 : 0);
    total_ += widths.back();
    count_ += held ? 1 : 0;
  }
  widths_.assign(widths);
  counts_.assign(counts);
}

std::optional<size_t> ChipRow::indexOf(std::string_view id) const {
  const auto slot = slotOf(id);
  if (!slot) return std::nullopt;
  // Slots holding 1, 0, 1 give count_ 2: slot 0 has index 2 - 1 = 1, slot 2 has 2 - 2 = 0.
  return count_ - size_t(counts_.sumOfFirst(*slot + 1));
}

std::optional<ChipRow::Slot> ChipRow::slotOf(std::string_view id) const {
  auto it = slotOfId_.find(id);
  if (it == slotOfId_.end()) return std::nullopt;
  return it->second;
}

int64_t ChipRow::xAt(size_t index) const {
  // Everything newer than the chip lies to its left.
  return total_ - widths_.sumOfFirst(slotAt(index) + 1);
}

size_t ChipRow::indexHolding(int64_t x) const {
  // The chip at slot s spans [total - sum(s + 1 first), total - sum(s first)).
  const Slot slot = widths_.countReaching(total_ - x) - 1;
  return count_ - size_t(counts_.sumOfFirst(slot + 1));
}

size_t ChipRow::firstStartingAtOrAfter(int64_t x) const {
  if (x <= 0) return 0;
  if (x >= total_) return count_;
  const size_t index = indexHolding(x);
  return xAt(index) < x ? index + 1 : index;
}

size_t ChipRow::firstEndingAfter(int64_t x) const {
  if (x < 0) return 0;
  if (x >= total_) return count_;
  const size_t index = indexHolding(x);
  // With widths of 10 and spacing 4, x = 12 falls in the gap after chip 0, so the answer is chip
  // 1.
  return xAt(index) + widthAt(index) > x ? index : index + 1;
}

}  // namespace brevants
