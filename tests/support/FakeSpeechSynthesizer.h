#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Speech.h"

namespace brevants::testing {

// Speech that only records: each utterance waits until the test ends it with finish().
class FakeSpeechSynthesizer final : public SpeechSynthesizer {
 public:
  void speak(Utterance utterance, std::function<void(SpeechOutcome)> done) override;
  void stopSpeaking() override;  // cancels every waiting utterance, oldest first
  bool isSpeaking() const override;

  // Ends the oldest waiting utterance with `outcome`; false when none waits.
  bool finish(SpeechOutcome outcome = SpeechOutcome::spoken);
  // Every utterance handed over, in order.
  std::vector<Utterance> utterances() const;
  std::vector<std::string> texts() const;
  size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Utterance> utterances_;
  std::deque<std::function<void(SpeechOutcome)>> pending_;
};

// Installs a fake as the process speech device for its lifetime; the device before comes back.
class ScopedFakeSpeech {
 public:
  ScopedFakeSpeech() : previous_(installSpeechSynthesizer(&fake_)) {}
  ~ScopedFakeSpeech() { installSpeechSynthesizer(previous_); }
  ScopedFakeSpeech(const ScopedFakeSpeech&) = delete;
  ScopedFakeSpeech& operator=(const ScopedFakeSpeech&) = delete;
  FakeSpeechSynthesizer& fake() { return fake_; }

 private:
  FakeSpeechSynthesizer fake_;
  SpeechSynthesizer* previous_;
};

}  // namespace brevants::testing
