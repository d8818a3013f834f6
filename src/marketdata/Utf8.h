#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brevants {

// The length of the well-formed UTF-8 sequence that starts at `s` (1 to 4), or 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, past U+10FFFF, cut short).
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

inline bool isValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = s + text.size();
  while (s < end) {
    const size_t length = utf8SequenceLength(s, end);
    if (length == 0) return false;
    s += length;
  }
  return true;
}

}  // namespace brevants
