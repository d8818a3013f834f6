#include "support/MuteDevices.h"

#include <functional>
#include <string>
#include <utility>

#include "platform/MainQueue.h"
#include "platform/Sound.h"
#include "platform/Speech.h"

namespace brevants::testing {

namespace {

// Reports each utterance as failed on the main queue, as the real device does without audio.
class MuteSpeech final : public SpeechSynthesizer {
 public:
  void speak(Utterance, std::function<void(SpeechOutcome)> done) override {
    if (!done) return;
    // Posting lets speak return before done is called; without a main queue the callback runs
    // inside speak, so it is not lost.
    if (hasMainQueue())
      mainQueue().post([done = std::move(done)] { done(SpeechOutcome::failed); });
    else
      done(SpeechOutcome::failed);
  }
  void stopSpeaking() override {}
  bool isSpeaking() const override { return false; }
};

class MuteSound final : public SoundPlayer {
 public:
  bool playNamed(const std::string&) override { return false; }
  bool playSystemSound(int) override { return false; }
  bool playFile(const std::string&) override { return false; }
  void stopAll() override {}
};

}  // namespace

void installMuteDevices() {
  // Static, because the devices are installed by address and must outlive this call.
  static MuteSpeech speech;
  static MuteSound sound;
  installSpeechSynthesizer(&speech);
  installSoundPlayer(&sound);
}

}  // namespace brevants::testing
