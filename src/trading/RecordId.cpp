#include "trading/RecordId.h"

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
    std::uint64_t& half = nibbles < 16 ? id.high : id.low;
    half = (half << 4) | *digit;
    ++nibbles;
  }
  return id;
}

}  // namespace brevants
