/*
 * Copies the text and maps the copy byte by byte, so the caller's characters and the length stay
 * unchanged.
 */
#include "platform/AsciiCase.h"

namespace brevants {

std::string asciiUppercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

}  // namespace brevants
