// Stream frames come from the network: whatever the bytes, decoding one must give messages or
// drop the frame, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "marketdata/AlpacaStreamFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto messages = brevants::decodeAlpacaStreamFrame(bytes))
    for (const auto& message : *messages) (void)message.bar.symbol.size();
  return 0;
}
