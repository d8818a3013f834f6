/*
 * Builds the HTTP failure of a warmup and turns every kind of failure into the text to show.
 */
#include "marketdata/AlpacaWarmupError.h"

#include "platform/Utf8.h"

namespace brevants {

AlpacaWarmupError AlpacaWarmupError::http(int64_t status, std::string body) {
  // With an unreadable body the description stops after the colon and space, as in "Alpaca HTTP
  // 502: ".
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
