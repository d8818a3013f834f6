#pragma once

#include <functional>
#include <string>

namespace brevants {

struct Utterance {
  std::string text;
  std::string voice;    // a voice identifier or language ("en-US"); empty for the default
  double rate = 0.5;    // 0…1, 0.5 is the normal speaking rate
  double pitch = 1.0;   // 0.5…2
  double volume = 1.0;  // 0…1
};

// One speech device for the whole application: utterances play one at a time, in order.
class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  // `finished(true)` after it was spoken, `finished(false)` when it was cancelled or could not be
  // played (no audio device). Called on the main queue.
  virtual void speak(Utterance utterance, std::function<void(bool spoken)> finished) = 0;
  virtual void stopSpeaking() = 0;
  virtual bool isSpeaking() const = 0;
};

SpeechSynthesizer& speechSynthesizer();
void installSpeechSynthesizer(SpeechSynthesizer* synth);  // not owned; nullptr restores espeak-ng

}  // namespace brevants
