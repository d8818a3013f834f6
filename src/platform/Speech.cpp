#include "platform/Speech.h"

#include <atomic>

namespace brevants {

SpeechSynthesizer& espeakSpeechSynthesizer();  // EspeakSpeech.cpp

namespace {
std::atomic<SpeechSynthesizer*> installedSynthesizer{nullptr};
}

SpeechSynthesizer& speechSynthesizer() {
  if (auto* synth = installedSynthesizer.load()) return *synth;
  return espeakSpeechSynthesizer();
}

void installSpeechSynthesizer(SpeechSynthesizer* synth) {
  installedSynthesizer.store(synth);
}

}  // namespace brevants
