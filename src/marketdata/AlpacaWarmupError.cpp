#include "marketdata/AlpacaWarmupError.h"

namespace brevants {

namespace {

bool isValidUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const auto* e = s + text.size();
  while (s < e) {
    const unsigned char c = *s;
    if (c < 0x80) {
      ++s;
      continue;
    }
    int length;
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
      return false;
    }
    if (e - s < length) return false;
    for (int i = 1; i < length; ++i) {
      if ((s[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    s += length;
  }
  return true;
}

}  // namespace

AlpacaWarmupError AlpacaWarmupError::http(int64_t status, std::string body) {
  return {Kind::http, status, isValidUtf8(body) ? std::move(body) : std::string(), {}};
}

std::string AlpacaWarmupError::description() const {
  switch (kind) {
    case Kind::http:
      return "Alpaca HTTP " + std::to_string(status) + ": " + body;
    case Kind::missingCredentials:
      return "Alpaca keys not configured.";
    case Kind::invalidResponse:
      return "Could not parse Alpaca bars.";
    case Kind::transport:
    case Kind::jsonSyntax:
      return message;
  }
  return message;
}

}  // namespace brevants
