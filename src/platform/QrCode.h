#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brevants {

// A QR code as a square of dark (true) and light modules, including the 4-module quiet zone
// that phone cameras need to find the code.
struct QrMatrix {
  int size = 0;
  std::vector<bool> modules;  // row-major, size × size
  bool dark(int x, int y) const { return modules[size_t(y) * size_t(size) + size_t(x)]; }
};

// Encodes the text's UTF-8 bytes at error-correction level M; nothing when it cannot be encoded.
std::optional<QrMatrix> encodeQrCode(const std::string& text);

}  // namespace brevants
