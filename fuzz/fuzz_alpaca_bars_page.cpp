// REST bars pages come from the network: whatever the bytes, reading one must end in a page or
// an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "marketdata/AlpacaWarmup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto page = brevants::AlpacaWarmup::parsePage(body);
  if (page) {
    for (const auto& [symbol, candles] : page->bars)
      for (const auto& candle : candles) (void)candle.timestamp.epoch();
  } else {
    (void)page.error().description();
  }
  return 0;
}
