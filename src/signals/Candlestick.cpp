#include "signals/Candlestick.h"

#include <random>

#include <fmt/format.h>

namespace brevants {

namespace {

// splitmix64: fast, well mixed and seeded per thread, so building candles on any queue never
// contends on a shared generator.
struct IdGenerator {
  std::uint64_t state;

  IdGenerator() {
    std::random_device device;
    state = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ reinterpret_cast<std::uintptr_t>(this);
  }

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

}  // namespace

CandleId CandleId::fresh() {
  thread_local IdGenerator generator;
  CandleId id{generator.next(), generator.next()};
  // Version 4 and the RFC 4122 variant, so the text reads as a random UUID.
  id.high = (id.high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  id.low = (id.low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  return id;
}

std::string CandleId::uuidString() const {
  return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF,
                     low >> 48, low & 0xFFFFFFFFFFFFULL);
}

}  // namespace brevants
