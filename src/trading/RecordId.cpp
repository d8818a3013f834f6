/*
 * Parses textual ids and keeps a set of them in a hash table with linear probing. The table stays
 * at most half full, so each probe ends at a match or an empty slot.
 */
#include "trading/RecordId.h"

#include <utility>

namespace brevants {

namespace {

std::optional<unsigned> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::optional<RecordId> parseRecordId(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  RecordId id;
  int nibbles = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const auto digit = hexDigit(text[i]);
    if (!digit) return std::nullopt;
    // The first 16 hex digits fill the high half and the other 16 the low half.
    std::uint64_t& half = nibbles < 16 ? id.high : id.low;
    half = (half << 4) | *digit;
    ++nibbles;
  }
  return id;
}

RecordIdSet::RecordIdSet(std::size_t expected) {
  // A power of two lets a mask replace the modulo; 100 expected ids give 256 slots.
  std::size_t capacity = 16;
  while (capacity < expected * 2) capacity *= 2;
  slots_.assign(capacity, RecordId{});
}

bool RecordIdSet::insert(const RecordId& id) {
  // The zero id would look like an empty slot, so a flag records it instead.
  if (id == RecordId{}) return !std::exchange(holdsZero_, true);
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = RecordIdHash{}(id)&mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == id) return false;
    if (slots_[slot] == RecordId{}) {
      slots_[slot] = id;
      ++size_;
      return true;
    }
  }
}

void RecordIdSet::grow() {
  std::vector<RecordId> old(slots_.size() * 2, RecordId{});
  old.swap(slots_);
  // Reinserting counts every id again.
  size_ = 0;
  for (const auto& id : old)
    if (id != RecordId{}) insert(id);
}

}  // namespace brevants
