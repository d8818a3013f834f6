/*
 * Turns text into a module grid through libqrencode, copying the code into a larger square that
 * starts all light, so the margin needs no drawing.
 */
#include "platform/QrCode.h"

#include <qrencode.h>

namespace brevants {

std::optional<QrMatrix> encodeQrCode(const std::string& text) {
  if (text.empty()) return std::nullopt;
  QRcode* code = QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                   QR_ECLEVEL_M);
  if (!code) return std::nullopt;
  constexpr int quiet = 4;
  QrMatrix m;
  // A 21-module code gives 29, its top-left module landing at (4, 4).
  m.size = code->width + 2 * quiet;
  m.modules.assign(size_t(m.size) * size_t(m.size), false);
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x)
      m.modules[size_t(y + quiet) * size_t(m.size) + size_t(x + quiet)] = code->data[y * code->width + x] & 1;
  QRcode_free(code);
  return m;
}

}  // namespace brevants
