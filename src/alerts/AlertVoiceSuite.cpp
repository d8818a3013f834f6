/*
 * Gives an alert two outputs that do not wait for each other: a side sound handed to the shared
 * sound queue, and an English sentence handed to the suite's own speech queue. The speech queue
 * turns that text into an utterance through alertUtterance, which picks the pitch from the
 * sentence's opening word, so the wording and the voice settings depend on each other. Devices are
 * either the two given at construction or, for the shared suite, looked up at the moment of use.
 */
#include "alerts/AlertVoiceSuite.h"

#include <cctype>

#include <fmt/format.h>

#include "alerts/AlertSessionLog.h"
#include "platform/AsciiCase.h"
#include "platform/SoundQueue.h"
#include "signals/Granularity.h"

namespace brevants {

namespace {

constexpr double kDefaultSpeechRate = 0.5;  // the platform's normal speaking rate

Utterance alertUtterance(std::string text) {
  // The pitch hangs on the sentence starting with "Short", as sentence() writes it; any other
  // opening gets the higher pitch. The five letters are copied out here, before the text is moved
  // into the utterance.
  const std::string lower = asciiLowercased(std::string_view(text).substr(0, 5));
  return Utterance{
      .text = std::move(text),
      .voice = "en-US",
      .rate = kDefaultSpeechRate * 0.92,
      // Short alerts are spoken lower, long ones higher.
      .pitch = lower == "short" ? 0.85 : 1.08,
      .volume = 1.0,
  };
}

}  // namespace

AlertVoiceSuite::AlertVoiceSuite(SpeechSynthesizer& synthesizer, SoundPlayer& sounds)
    : sounds_(&sounds),
      speech_([&synthesizer]() -> SpeechSynthesizer& { return synthesizer; }, alertUtterance) {}

AlertVoiceSuite::AlertVoiceSuite()
    : sounds_(nullptr), speech_([]() -> SpeechSynthesizer& { return speechSynthesizer(); }, alertUtterance) {}

AlertVoiceSuite::~AlertVoiceSuite() = default;

AlertVoiceSuite& AlertVoiceSuite::shared() {
  // Allocated once and never deleted, so the suite stays usable while other static objects are
  // being destroyed at exit.
  static auto* suite = [] {
    // Bound to the installed devices at each use, not to the ones installed when it was made.
    auto* created = new AlertVoiceSuite();
    created->onStaleSkipped = [](const std::string&) { AlertSessionLog::voiceSkipped(); };
    return created;
  }();
  return *suite;
}

void AlertVoiceSuite::announce(bool isLong, std::string_view symbol, std::string_view granularity,
                               int patternNumber) {
  const bool enabled = isEnabled.get();
  queueSideSound(isLong);
  if (!enabled) return;
  enqueue(sentence(isLong, symbol, granularity, patternNumber, speakSymbolLetters.get()));
}

std::string AlertVoiceSuite::sentence(bool isLong, std::string_view symbol, std::string_view granularity,
                                      int patternNumber, bool spellLetters) {
  const std::string symbolPart = spellLetters ? spelledLetters(symbol) : std::string(symbol);
  return fmt::format("{} alert. {}. {}. pattern {}.", isLong ? "Long" : "Short", symbolPart,
                     timeframeWords(granularity), patternNumber);
}

std::string AlertVoiceSuite::timeframeWords(std::string_view granularity) {
  const int64_t m = granularityMinutes(granularity);
  if (m < 60) return m == 1 ? "one minute" : fmt::format("{} minute", m);
  // From an hour upwards the division drops leftover minutes: 240 gives "4 hour", 150 gives "2
  // hour", and 60 to 119 all give "one hour".
  if (m < 120) return "one hour";
  return fmt::format("{} hour", m / 60);
}

void AlertVoiceSuite::enqueue(std::string sentence) {
  speech_.enqueue(std::move(sentence));
}

void AlertVoiceSuite::speakNext() {
  speech_.speakNext();
}

void AlertVoiceSuite::queueSideSound(bool isLong) {
  // The two sides use different keys, so a long and a short alert in the same turn both sound. The
  // closure captures just the side, not the suite.
  SoundQueue::shared().playOncePerTurn(sounds(), isLong ? "alert side long" : "alert side short",
                                       [isLong](SoundPlayer& player) { playSideSound(player, isLong); });
}

SoundPlayer& AlertVoiceSuite::sounds() const {
  return sounds_ ? *sounds_ : soundPlayer();
}

void AlertVoiceSuite::playSideSound(SoundPlayer& player, bool isLong) {
  if (!player.playNamed(isLong ? "Glass" : "Funk")) player.playSystemSound(isLong ? 1054 : 1053);
}

size_t AlertVoiceSuite::waitingCount() const {
  return speech_.waitingCount();
}

bool AlertVoiceSuite::isSpeaking() const {
  return speech_.isSpeaking();
}

}  // namespace brevants
