#include "alerts/AlertVoiceSuite.h"

#include <cctype>

#include <fmt/format.h>

#include "signals/Granularity.h"

namespace brevants {

namespace {

constexpr double kDefaultSpeechRate = 0.5;  // the platform's normal speaking rate

}  // namespace

AlertVoiceSuite::AlertVoiceSuite(SpeechSynthesizer& synthesizer, SoundPlayer& sounds)
    : synthesizer_(synthesizer), sounds_(sounds) {}

AlertVoiceSuite::~AlertVoiceSuite() = default;

AlertVoiceSuite& AlertVoiceSuite::shared() {
  static auto* suite = new AlertVoiceSuite(speechSynthesizer(), soundPlayer());
  return *suite;
}

void AlertVoiceSuite::announce(bool isLong, std::string_view symbol, std::string_view granularity,
                               int patternNumber) {
  const bool enabled = isEnabled.get();
  playSoundOnMain(isLong);
  if (!enabled) return;
  enqueue(sentence(isLong, symbol, granularity, patternNumber, speakSymbolLetters.get()));
}

std::string AlertVoiceSuite::sentence(bool isLong, std::string_view symbol, std::string_view granularity,
                                      int patternNumber, bool spellLetters) {
  std::string symbolPart;
  if (spellLetters) {
    // Every character is its own item, punctuation included; a character is one UTF-8 sequence.
    for (size_t i = 0; i < symbol.size();) {
      size_t len = 1;
      while (i + len < symbol.size() && (static_cast<unsigned char>(symbol[i + len]) & 0xC0) == 0x80) ++len;
      if (!symbolPart.empty()) symbolPart += ". ";
      symbolPart.append(symbol.substr(i, len));
      i += len;
    }
  } else {
    symbolPart = symbol;
  }
  return fmt::format("{} alert. {}. {}. pattern {}.", isLong ? "Long" : "Short", symbolPart,
                     timeframeWords(granularity), patternNumber);
}

std::string AlertVoiceSuite::timeframeWords(std::string_view granularity) {
  const int64_t m = granularityMinutes(granularity);
  if (m < 60) return m == 1 ? "one minute" : fmt::format("{} minute", m);
  if (m < 120) return "one hour";
  return fmt::format("{} hour", m / 60);
}

void AlertVoiceSuite::enqueue(std::string sentence) {
  bool wasSpeaking;
  {
    std::lock_guard lock(lock_);
    queue_.push_back(std::move(sentence));
    wasSpeaking = isSpeaking_;
  }
  if (!wasSpeaking) speakNext();
}

void AlertVoiceSuite::speakNext() {
  std::string text;
  {
    std::lock_guard lock(lock_);
    if (queue_.empty()) {
      isSpeaking_ = false;
      return;
    }
    text = std::move(queue_.front());
    queue_.pop_front();
    isSpeaking_ = true;
  }
  std::string lower;
  for (char c : text.substr(0, 5)) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  Utterance utterance{
      .text = std::move(text),
      .voice = "en-US",
      .rate = kDefaultSpeechRate * 0.92,
      // Short alerts are spoken lower, long ones higher.
      .pitch = lower == "short" ? 0.85 : 1.08,
      .volume = 1.0,
  };
  std::weak_ptr<bool> alive = alive_;
  synthesizer_.speak(std::move(utterance), [this, alive](SpeechOutcome outcome) {
    if (alive.lock()) speechEnded(outcome);
  });
}

void AlertVoiceSuite::speechEnded(SpeechOutcome outcome) {
  if (outcome == SpeechOutcome::cancelled) {
    // A cancel leaves the waiting sentences for the next alert to start.
    std::lock_guard lock(lock_);
    isSpeaking_ = false;
    return;
  }
  // Spoken, or could not be played (no audio device): either way the sentence is over and the
  // next one may go, so sentences never pile up behind a silent device.
  speakNext();
}

void AlertVoiceSuite::playSoundOnMain(bool isLong) {
  std::weak_ptr<bool> alive = alive_;
  runOnMain([this, alive, isLong] {
    if (alive.lock()) playSideSound(isLong);
  });
}

void AlertVoiceSuite::playSideSound(bool isLong) {
  if (!sounds_.playNamed(isLong ? "Glass" : "Funk")) sounds_.playSystemSound(isLong ? 1054 : 1053);
}

size_t AlertVoiceSuite::waitingCount() const {
  std::lock_guard lock(lock_);
  return queue_.size();
}

bool AlertVoiceSuite::isSpeaking() const {
  std::lock_guard lock(lock_);
  return isSpeaking_;
}

}  // namespace brevants
