#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace brevants {

struct Utterance {
  std::string text;
  std::string voice;    // a voice identifier or language ("en-US"); empty for the default
  double rate = 0.5;    // 0…1, 0.5 is the normal speaking rate
  double pitch = 1.0;   // 0.5…2
  double volume = 1.0;  // 0…1
};

// How one utterance ended. A device that cannot play (no audio output) is `failed`, never
// `spoken`; `cancelled` is reserved for stopSpeaking().
enum class SpeechOutcome { spoken, failed, cancelled };

// One speech device for the whole application: utterances play one at a time, in order.
class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  // `done` is called once on the main queue when the utterance ends.
  virtual void speak(Utterance utterance, std::function<void(SpeechOutcome)> done) = 0;
  // Cancels every utterance still waiting; the one playing ends as `cancelled` too.
  virtual void stopSpeaking() = 0;
  virtual bool isSpeaking() const = 0;
};

SpeechSynthesizer& speechSynthesizer();
// Not owned; nullptr restores espeak-ng. Returns the one installed before (nullptr: espeak-ng).
SpeechSynthesizer* installSpeechSynthesizer(SpeechSynthesizer* synth);

// Rendered speech: signed 16-bit mono samples.
struct SynthesizedSpeech {
  std::vector<int16_t> samples;
  int sampleRate = 0;
  double seconds() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0; }
};

// Renders an utterance into memory with espeak-ng instead of playing it. Blocks; call it from a
// worker thread or a test. It shares the speech device's thread, so it waits for speech in
// progress.
std::expected<SynthesizedSpeech, std::string> synthesizeSpeech(const Utterance& utterance);

}  // namespace brevants
