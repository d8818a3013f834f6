#pragma once

// ASCII case rules. Tickers, side names, edition names and file suffixes are ASCII, and their case
// must not follow the user's locale (a Turkish or Latin-1 locale would change other bytes).

#include <string>
#include <string_view>

namespace brevants {

constexpr char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the ASCII letters change; every other byte (UTF-8 included) is kept as it is.
std::string asciiUppercased(std::string_view text);
std::string asciiLowercased(std::string_view text);

}  // namespace brevants
