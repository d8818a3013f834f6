/*
 * Checks, decodes and encodes UTF-8. Checking and decoding both step through the text by
 * `utf8SequenceLength`, so they accept exactly the same bytes. Reading refuses a text with any
 * malformed part, while writing replaces what cannot be encoded.
 */
#include "platform/Utf8.h"

namespace brevants {

namespace {

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  const auto* s = bytes(text);
  const auto* end = s + text.size();
  while (s < end) {
    const size_t length = utf8SequenceLength(s, end);
    if (length == 0) return false;
    s += length;
  }
  return true;
}

std::optional<char32_t> decodeUtf8CodePoint(std::string_view text, size_t& offset) {
  if (offset >= text.size()) return std::nullopt;
  const auto* s = bytes(text) + offset;
  const size_t length = utf8SequenceLength(s, bytes(text) + text.size());
  if (length == 0) return std::nullopt;
  // Indexed by sequence length; the mask strips the lead byte's length bits, then each following
  // byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = s[0] & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (s[i] & 0x3F);
  offset += length;
  return cp;
}

std::optional<std::u32string> decodeUtf8(std::string_view text) {
  std::u32string out;
  // Enough for any input, as each code point takes at least one byte.
  out.reserve(text.size());
  for (size_t offset = 0; offset < text.size();) {
    const auto cp = decodeUtf8CodePoint(text, offset);
    if (!cp) return std::nullopt;
    out.push_back(*cp);
  }
  return out;
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    // Comes before the branches, so the replacement is itself written in the three-byte form, EF
    // BF BD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // U+1F600 comes out as F0 9F 98 80: three bits in the lead byte, then six in each of the
      // others.
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace brevants
