#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Published.h"
#include "platform/Sound.h"
#include "platform/Speech.h"
#include "platform/SpeechQueue.h"

namespace brevants {

class Preferences;
class TradeAnnouncementStore;

// "one minute", "15 minute", "one hour", "4 hour"; a text it cannot read comes back unchanged.
std::string spokenTimeframe(std::string_view granularity);
// "Plus 13 dollars", "Minus 999 dollars", "Plus 1.2 thousand dollars".
std::string spokenMoney(double amount);

// Announces trade signals, entries and closes: a banner, a chime and, with the voice on, one
// spoken sentence. Sentences are spoken one after another on the application's one speech device,
// which the alert voice shares, so trade and alert sentences never talk over each other. A rising
// tone marks good news (a long signal or entry, a win), a falling one bad news.
class TradeVoiceSuite {
 public:
  static constexpr const char* enabledKey = "tradeVoice_enabled";
  static constexpr const char* spellSymbolsKey = "tradeVoice_spellSymbols";
  static constexpr std::string_view goodMarker = "↑";
  static constexpr std::string_view badMarker = "↓";

  static TradeVoiceSuite& shared();

  // nullptr collaborators stand for the process's own (speech device, sound player,
  // preferences, banner store), looked up at each use. The switches are read once, here.
  explicit TradeVoiceSuite(SpeechSynthesizer* synthesizer = nullptr, SoundPlayer* sounds = nullptr,
                           Preferences* prefs = nullptr, TradeAnnouncementStore* banners = nullptr);
  ~TradeVoiceSuite();
  TradeVoiceSuite(const TradeVoiceSuite&) = delete;
  TradeVoiceSuite& operator=(const TradeVoiceSuite&) = delete;

  // Main thread; each assignment is stored.
  Published<bool> isEnabled;
  Published<bool> speakSymbolLetters;

  // Any thread.
  void announceEntrySignal(std::string_view symbol, std::string_view granularity, bool isLong);
  void announceTradeEntered(std::string_view symbol, bool isLong, std::string_view granularity);
  void announceTradeClosed(std::string_view symbol, bool isLong, double profit);

  // The symbol as spoken: unchanged, or letter by letter ("A. A. P. L").
  static std::string spokenSymbol(std::string_view symbol, bool spellLetters);

  void enqueue(std::string sentence, bool good);
  void speakNext();

  // For observers and tests: sentences waiting (each with its tone marker) and whether one is
  // with the speech device.
  size_t waitingCount() const;
  bool isSpeaking() const;

 private:
  enum class Chime { positive, caution, win, loss };

  SpeechSynthesizer& synthesizer() const;
  SoundPlayer& sounds() const;
  Preferences& prefs() const;
  TradeAnnouncementStore& banners() const;
  void announce(Chime chime, const std::string& sentence, bool good);
  // On the sound queue.
  static void playChime(SoundPlayer& player, Chime chime);
  // The marked sentence as spoken: without its marker, higher for good news, lower for bad.
  static Utterance utterance(std::string marked);

  SpeechSynthesizer* synthesizer_;
  SoundPlayer* sounds_;
  Preferences* prefs_;
  TradeAnnouncementStore* banners_;
  // The switches as trade-manager threads read them.
  std::atomic<bool> enabledMirror_;
  std::atomic<bool> spellMirror_;
  Subscription enabledWriter_;
  Subscription spellWriter_;
  SpeechQueue speech_;  // sentences with their tone marker in front
};

}  // namespace brevants
