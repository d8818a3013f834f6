#pragma once

#include <cstdint>
#include <string>

namespace brevants {

// Where the stream connection stands. Two states are equal when they are the same case with
// equal payloads.
struct AlpacaStreamState {
  enum class Kind { disconnected, connecting, authenticating, subscribed, failed };

  Kind kind = Kind::disconnected;
  int64_t symbolCount = 0;  // subscribed only
  std::string message;      // failed only: the failure, word for word

  static AlpacaStreamState disconnected() { return {}; }
  static AlpacaStreamState connecting() { return {Kind::connecting, 0, {}}; }
  static AlpacaStreamState authenticating() { return {Kind::authenticating, 0, {}}; }
  static AlpacaStreamState subscribed(int64_t symbolCount) { return {Kind::subscribed, symbolCount, {}}; }
  static AlpacaStreamState failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }

  bool operator==(const AlpacaStreamState&) const = default;
};

}  // namespace brevants
