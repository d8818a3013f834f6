#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/AsciiCase.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/SoundDeviceBackoff.h"
#include "platform/Speech.h"
#include "platform/TaskStop.h"

namespace brevants {

namespace {

// espeak-ng keeps global state and is not thread-safe, so one thread owns it: every utterance,
// played or rendered, runs there in order.
class EspeakSpeech final : public SpeechSynthesizer {
 public:
  EspeakSpeech() : thread_([this] { run(); }) {}
  ~EspeakSpeech() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void speak(Utterance utterance, std::function<void(SpeechOutcome)> done) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.emplace_back(Speak{std::move(utterance), std::move(done)});
      ++speaking_;
    }
    cv_.notify_one();
  }

  void stopSpeaking() override {
    std::deque<Job> dropped;
    {
      std::lock_guard lock(mutex_);
      for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (std::holds_alternative<Speak>(*it)) {
          dropped.push_back(std::move(*it));
          it = jobs_.erase(it);
          --speaking_;
        } else {
          ++it;
        }
      }
      // SYNCH_PLAYBACK cannot be interrupted from another thread; the sentence under way ends
      // on its own and is then reported as cancelled.
      if (playing_) cancelCurrent_ = true;
    }
    for (auto& job : dropped) report(std::move(std::get<Speak>(job).done), SpeechOutcome::cancelled);
  }

  bool isSpeaking() const override {
    std::lock_guard lock(mutex_);
    return speaking_ > 0;
  }

  std::expected<SynthesizedSpeech, std::string> render(const Utterance& utterance) {
    std::promise<std::expected<SynthesizedSpeech, std::string>> promise;
    auto future = promise.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.emplace_back(Render{utterance, &promise});
    }
    cv_.notify_one();
    return future.get();
  }

 private:
  struct Speak {
    Utterance utterance;
    std::function<void(SpeechOutcome)> done;
  };
  struct Render {
    Utterance utterance;
    std::promise<std::expected<SynthesizedSpeech, std::string>>* result;
  };
  using Job = std::variant<Speak, Render>;

  static void report(std::function<void(SpeechOutcome)> done, SpeechOutcome outcome) {
    if (!done) return;
    if (hasMainQueue()) mainQueue().post([done = std::move(done), outcome] { done(outcome); });
  }

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        if (std::holds_alternative<Speak>(job)) {
          playing_ = true;
          cancelCurrent_ = false;
        }
      }
      if (auto* speak = std::get_if<Speak>(&job)) {
        bool spoken = play(speak->utterance);
        SpeechOutcome outcome;
        {
          std::lock_guard lock(mutex_);
          outcome = cancelCurrent_ ? SpeechOutcome::cancelled
                                   : (spoken ? SpeechOutcome::spoken : SpeechOutcome::failed);
          playing_ = false;
          cancelCurrent_ = false;
          --speaking_;
        }
        report(std::move(speak->done), outcome);
      } else {
        auto& render = std::get<Render>(job);
        render.result->set_value(renderNow(render.utterance));
      }
    }
  }

  bool ensureInitialized() {
    if (!initialized_) {
      espeak_ng_InitializePath(nullptr);
      initialized_ = true;
      usable_ = espeak_ng_Initialize(nullptr) == ENS_OK;
    }
    return usable_;
  }

  espeak_ng_STATUS setOutputMode(espeak_ng_OUTPUT_MODE mode) {
    if (outputMode_ == int(mode)) return ENS_OK;
    const espeak_ng_STATUS status = espeak_ng_InitializeOutput(mode, 0, nullptr);
    outputMode_ = status == ENS_OK ? int(mode) : -1;
    return status;
  }

  static void applyVoice(const Utterance& utterance) {
    const std::string name = asciiLowercased(utterance.voice);
    if (name.empty() || espeak_ng_SetVoiceByName(name.c_str()) != ENS_OK)
      espeak_ng_SetVoiceByName(ESPEAKNG_DEFAULT_VOICE);
    // Rate 0.5 is the normal speaking rate; espeak-ng counts words per minute.
    int wpm = int(std::lround(espeakRATE_NORMAL * std::clamp(utterance.rate, 0.0, 1.0) / 0.5));
    espeak_ng_SetParameter(espeakRATE, std::clamp(wpm, int(espeakRATE_MINIMUM), int(espeakRATE_MAXIMUM)), 0);
    // A pitch multiplier of 1 is espeak-ng's middle pitch 50.
    espeak_ng_SetParameter(espeakPITCH, std::clamp(int(std::lround(50 * utterance.pitch)), 0, 100), 0);
    espeak_ng_SetParameter(espeakVOLUME, std::clamp(int(std::lround(100 * utterance.volume)), 0, 200), 0);
  }

  bool play(const Utterance& utterance) {
    // A sentence in the device's rest is not spoken, and ends at once like one the device failed.
    // At the end of the process the sentences still waiting end unspoken: one takes seconds, and
    // the end waits for this thread's queue.
    if (processStopRequested() || !deviceBackoff_.mayTry(now())) return false;
    if (!ensureInitialized()) return false;
    auto status = setOutputMode(espeak_ng_OUTPUT_MODE(ENOUTPUT_MODE_SPEAK_AUDIO | ENOUTPUT_MODE_SYNCHRONOUS));
    if (status == ENS_OK) {
      applyVoice(utterance);
      // Synchronous playback returns only after the audio device has drained, and reports a
      // device that cannot be opened as an audio error instead of silently dropping the sound.
      status = espeak_ng_Synthesize(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0,
                                    espeakCHARS_UTF8, nullptr, nullptr);
    }
    if (status == ENS_OK) {
      deviceBackoff_.succeeded();
    } else if (status == ENS_AUDIO_ERROR) {
      char reason[256] = {};
      espeak_ng_GetStatusCodeMessage(status, reason, sizeof reason);
      deviceBackoff_.failed(now(), reason);
    }
    return status == ENS_OK;
  }

  static int collect(short* samples, int count, espeak_EVENT* events) {
    auto* out = static_cast<std::vector<int16_t>*>(events ? events->user_data : nullptr);
    if (out && samples && count > 0) out->insert(out->end(), samples, samples + count);
    return 0;
  }

  std::expected<SynthesizedSpeech, std::string> renderNow(const Utterance& utterance) {
    if (!ensureInitialized()) return std::unexpected("espeak-ng could not load its voice data");
    if (setOutputMode(ENOUTPUT_MODE_SYNCHRONOUS) != ENS_OK)
      return std::unexpected("espeak-ng output could not be set up");
    applyVoice(utterance);
    SynthesizedSpeech speech;
    espeak_SetSynthCallback(&EspeakSpeech::collect);
    auto status = espeak_ng_Synthesize(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0,
                                       espeakCHARS_UTF8, nullptr, &speech.samples);
    espeak_SetSynthCallback(nullptr);
    if (status != ENS_OK) return std::unexpected("espeak-ng could not synthesize the text");
    speech.sampleRate = espeak_ng_GetSampleRate();
    return speech;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  int speaking_ = 0;  // utterances queued or playing
  bool playing_ = false;
  bool cancelCurrent_ = false;
  bool stopping_ = false;
  // Touched only on the speech thread.
  bool initialized_ = false;
  bool usable_ = false;
  int outputMode_ = -1;
  // Without an audio device each try prints a screenful (the audio library's and espeak-ng's own).
  SoundDeviceBackoff deviceBackoff_{"Speech"};
  std::thread thread_;
};

EspeakSpeech& device() {
  static auto* speech = new EspeakSpeech;  // immortal: its thread may outlive static destruction
  return *speech;
}

}  // namespace

SpeechSynthesizer& espeakSpeechSynthesizer() {
  return device();
}

std::expected<SynthesizedSpeech, std::string> synthesizeSpeech(const Utterance& utterance) {
  return device().render(utterance);
}

}  // namespace brevants
