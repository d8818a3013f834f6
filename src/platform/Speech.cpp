/*
 * Chooses the speech device the application talks through: the installed one, or espeak-ng while
 * none is.
 */
#include "platform/Speech.h"

#include <atomic>

namespace brevants {

SpeechSynthesizer& espeakSpeechSynthesizer();  // EspeakSpeech.cpp

namespace {
std::atomic<SpeechSynthesizer*> installedSynthesizer{nullptr};
}

SpeechSynthesizer& speechSynthesizer() {
  // Loaded once, so another thread's swap cannot make the checked pointer null before its use.
  if (auto* synth = installedSynthesizer.load()) return *synth;
  return espeakSpeechSynthesizer();
}

SpeechSynthesizer* installSpeechSynthesizer(SpeechSynthesizer* synth) {
  return installedSynthesizer.exchange(synth);
}

}  // namespace brevants
