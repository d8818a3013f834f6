#pragma once

#include <cstdint>
#include <string>

namespace brevants {

// Why a warmup failed. `http`, `missingCredentials` and `invalidResponse` are the warmup's own
// errors; `transport` and `jsonSyntax` carry another layer's description unchanged.
struct AlpacaWarmupError {
  enum class Kind { http, missingCredentials, invalidResponse, transport, jsonSyntax };

  Kind kind = Kind::invalidResponse;
  int64_t status = 0;   // http
  std::string body;     // http: the reply body, empty when it is not valid UTF-8
  std::string message;  // transport, jsonSyntax: the description to show

  static AlpacaWarmupError http(int64_t status, std::string body);
  static AlpacaWarmupError missingCredentials() { return {Kind::missingCredentials, 0, {}, {}}; }
  static AlpacaWarmupError invalidResponse() { return {Kind::invalidResponse, 0, {}, {}}; }
  static AlpacaWarmupError transport(std::string message) {
    return {Kind::transport, 0, {}, std::move(message)};
  }
  static AlpacaWarmupError jsonSyntax(std::string message) {
    return {Kind::jsonSyntax, 0, {}, std::move(message)};
  }

  // The user-facing text: "Alpaca HTTP 403: …", "Alpaca keys not configured.", …
  std::string description() const;

  bool operator==(const AlpacaWarmupError&) const = default;
};

}  // namespace brevants
