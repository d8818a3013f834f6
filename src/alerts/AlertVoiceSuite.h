#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Published.h"
#include "platform/Sound.h"
#include "platform/Speech.h"
#include "platform/SpeechQueue.h"

namespace brevants {

struct Brevant;

// Gives every new alert its side sound and, when voice is on, a spoken sentence. Sentences are
// spoken one after another in arrival order on the application's one speech device; sounds play
// on the sound queue, never on the main thread.
class AlertVoiceSuite {
 public:
  AlertVoiceSuite(SpeechSynthesizer& synthesizer, SoundPlayer& sounds);
  // Speaks and sounds through whichever synthesizer and player are installed at each use.
  AlertVoiceSuite();
  ~AlertVoiceSuite();
  AlertVoiceSuite(const AlertVoiceSuite&) = delete;
  AlertVoiceSuite& operator=(const AlertVoiceSuite&) = delete;

  static AlertVoiceSuite& shared();

  // Main thread. The side sound always; the sentence only when `isEnabled`. Speech is slower
  // than a busy session raises alerts, so a sentence whose turn comes after its alert expired,
  // or after `stillActive` says the user dismissed it, is skipped and reported to `onStaleSkipped`.
  void announce(const Brevant& alert, std::function<bool()> stillActive = {});
  void announce(bool isLong, std::string_view symbol, std::string_view granularity, int patternNumber);

  // Told the id of every alert whose sentence went stale unspoken (the triage log counts them).
  std::function<void(const std::string& alertId)> onStaleSkipped;

  Published<bool> isEnabled{true};
  Published<bool> speakSymbolLetters{true};

  // "Short alert. X. Y. Z. 15 minute. pattern 101."
  static std::string sentence(bool isLong, std::string_view symbol, std::string_view granularity,
                              int patternNumber, bool spellLetters);
  // "one minute", "15 minute", "one hour", "4 hour".
  static std::string timeframeWords(std::string_view granularity);

  void enqueue(std::string sentence);
  // Main thread: sentences skipped because their alert was over when their turn came.
  int64_t staleSkipped() const { return staleSkipped_.load(); }
  void speakNext();
  // Any thread: hands the side sound to the sound queue, once per side in a main-queue turn, so a
  // burst of alerts sounds once per side rather than once per alert.
  void queueSideSound(bool isLong);
  // On the sound queue: the side's named sound, or its numbered stand-in when that is missing.
  static void playSideSound(SoundPlayer& player, bool isLong);

  // For observers and tests: sentences waiting and whether one is with the synthesizer.
  size_t waitingCount() const;
  bool isSpeaking() const;

 private:
  SoundPlayer& sounds() const;

  SoundPlayer* sounds_;  // null: the installed player
  SpeechQueue speech_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::atomic<int64_t> staleSkipped_{0};
};

}  // namespace brevants
