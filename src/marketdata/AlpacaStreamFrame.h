#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/AlpacaStreamBar.h"

namespace brevants {

// One object of a stream frame that the client acts on. Objects with another `T`, without a
// text `T`, and bar objects that do not read are left out.
struct AlpacaStreamMessage {
  enum class Kind { success, subscription, error, bar };
  Kind kind = Kind::success;
  std::string text;  // success: `msg` ("" when absent); error: `msg` ("unknown" when absent)
  int64_t code = 0;  // error: `code` (0 when absent or not an integer)
  AlpacaStreamBar bar;

  bool operator==(const AlpacaStreamMessage&) const = default;
};

// Decodes one frame (text, or binary holding UTF-8 text). A frame that is not UTF-8 JSON holding
// an array of objects gives nothing: the whole frame is dropped.
std::optional<std::vector<AlpacaStreamMessage>> decodeAlpacaStreamFrame(std::string_view bytes);

}  // namespace brevants
