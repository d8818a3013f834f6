#pragma once

// The one UTF-8 reader and writer of the application. Every layer checks outside text with it
// (cache files, server bodies, stored symbols, secrets), so they all agree on what is well formed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevants {

// The length of the well-formed UTF-8 sequence that starts at `s` (1 to 4), or 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, past U+10FFFF, cut short).
// Inline: the market-data page reader calls it for every non-ASCII byte of a page.
inline size_t utf8SequenceLength(const unsigned char* s, const unsigned char* end) {
  const unsigned char c = *s;
  if (c < 0x80) return 1;
  size_t length;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (size_t(end - s) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return length;
}

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Decodes the code point at `offset` and moves `offset` past it; nothing (and `offset` unmoved)
// where the bytes there are not a well-formed sequence.
std::optional<char32_t> decodeUtf8CodePoint(std::string_view text, size_t& offset);

// The code points of strict UTF-8 text; nothing when any part of it is malformed.
std::optional<std::u32string> decodeUtf8(std::string_view text);

// The Unicode White_Space set: the spaces and line breaks that trimming removes.
constexpr bool isUnicodeWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Code points above U+10FFFF and surrogates are written as U+FFFD.
std::string encodeUtf8(std::u32string_view text);

}  // namespace brevants
