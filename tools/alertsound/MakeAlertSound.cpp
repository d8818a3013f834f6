// Writes the application's alert sound: two short rising tones, 16-bit mono PCM in a WAV file.
// The output is the same on every run, so builds are reproducible.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

constexpr int kSampleRate = 22050;

struct Tone {
  double start;      // seconds
  double length;     // seconds
  double frequency;  // Hz
};

// A short attack so the tone does not click, then an exponential fade.
double envelope(double t, double length) {
  constexpr double attack = 0.006;
  if (t < attack) return t / attack;
  const double tail = std::exp(-5.0 * (t - attack) / length);
  const double release = std::min(1.0, (length - t) / 0.01);  // ends at zero
  return tail * std::max(0.0, release);
}

std::vector<int16_t> render() {
  const Tone tones[] = {{0.0, 0.17, 987.77}, {0.2, 0.26, 1318.51}};
  const double total = 0.5;
  std::vector<int16_t> samples(std::size_t(total * kSampleRate), 0);
  for (const Tone& tone : tones) {
    const auto first = std::size_t(tone.start * kSampleRate);
    const auto count = std::size_t(tone.length * kSampleRate);
    for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
      const double t = double(i) / kSampleRate;
      // A touch of the octave above makes the tone brighter without getting harsh.
      const double wave = std::sin(2 * std::numbers::pi * tone.frequency * t) +
                          0.25 * std::sin(4 * std::numbers::pi * tone.frequency * t);
      samples[first + i] = int16_t(std::lround(0.55 / 1.25 * 32767 * envelope(t, tone.length) * wave));
    }
  }
  return samples;
}

void put16(std::ofstream& out, uint16_t v) {
  const char bytes[] = {char(v & 0xFF), char(v >> 8)};
  out.write(bytes, 2);
}

void put32(std::ofstream& out, uint32_t v) {
  const char bytes[] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
  out.write(bytes, 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  const auto samples = render();
  const auto dataBytes = uint32_t(samples.size() * 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write("RIFF", 4);
  put32(out, 36 + dataBytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);  // format chunk size
  put16(out, 1);   // PCM
  put16(out, 1);   // mono
  put32(out, kSampleRate);
  put32(out, kSampleRate * 2);  // bytes per second
  put16(out, 2);                // bytes per frame
  put16(out, 16);               // bits per sample
  out.write("data", 4);
  put32(out, dataBytes);
  for (int16_t s : samples) put16(out, uint16_t(s));
  out.close();
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
