/*
 * Announces trade signals, entries and closes with a banner, a chime and, when the voice is on, a
 * spoken sentence. An announcement goes to the banner store first, then its chime is handed to the
 * sound queue, and last the sentence joins the speech queue. The speech queue carries plain
 * strings, so a one-character marker in front tells the later conversion which pitch to use. Two
 * stored switches control speaking and the spelling of symbols; their atomic-style mirrors are
 * what the announcing methods read.
 */
#include "trading/TradeVoiceSuite.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "platform/AsciiCase.h"
#include "platform/Preferences.h"
#include "platform/SoundQueue.h"
#include "trading/TradeAnnouncementStore.h"

namespace brevants {

namespace {

constexpr double kDefaultSpeechRate = 0.5;  // the platform's normal speaking rate

// A switch starts on unless a Boolean says otherwise.
bool storedSwitch(const Preferences& prefs, const char* key) {
  auto value = prefs.object(key);
  return value && value->is_boolean() ? value->get<bool>() : true;
}

// The whole number before the unit letter, when all of it is one.
std::optional<int64_t> countBefore(std::string_view text, char unit) {
  // A unit letter alone has no digits before it and is refused here.
  if (text.size() < 2 || text.back() != unit) return std::nullopt;
  const std::string_view digits = text.substr(0, text.size() - 1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Parsing must use up all the text before the unit: 1.5h stops at the point and yields nothing
  // instead of 1.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

// Hours and minutes are recognised in either case, so 1H reads as one hour. Minutes from 60 up are
// cut to whole hours: 90m becomes one hour and 240m becomes 4 hour.
std::string spokenTimeframe(std::string_view granularity) {
  const std::string text = asciiLowercased(granularity);
  if (auto hours = countBefore(text, 'h')) return *hours == 1 ? "one hour" : fmt::format("{} hour", *hours);
  if (auto minutes = countBefore(text, 'm')) {
    const int64_t n = *minutes;
    if (n < 60) return n == 1 ? "one minute" : fmt::format("{} minute", n);
    if (n < 120) return "one hour";
    return fmt::format("{} hour", n / 60);
  }
  // Other units are returned exactly as given, not in lower case.
  return std::string(granularity);
}

// The sign becomes a word and the rest works on the magnitude: 1500 gives Plus 1.5 thousand
// dollars, and -12.5 gives Minus 13 dollars. Zero counts as plus.
std::string spokenMoney(double amount) {
  const char* sign = amount >= 0 ? "Plus" : "Minus";
  const double a = std::fabs(amount);
  if (a >= 1000) return fmt::format("{} {:.1f} thousand dollars", sign, a / 1000);
  // A broken figure (not a number) is read out as such rather than turned into a count.
  if (std::isnan(a)) return fmt::format("{} nan dollars", sign);
  // Infinity has left through the thousands branch and NaN through the one above, so the value
  // converted here is below 1000 and fits the integer. Converting either of those would be
  // undefined.
  return fmt::format("{} {} dollars", sign, int64_t(std::floor(a + 0.5)));
}

// Never deleted, so it stays usable by code that runs while other static objects are being
// destroyed at exit.
TradeVoiceSuite& TradeVoiceSuite::shared() {
  static auto* suite = new TradeVoiceSuite;
  return *suite;
}

// Null arguments select the shared services. The two switches test the parameter directly instead
// of calling prefs(), which would need prefs_ to be initialised already.
TradeVoiceSuite::TradeVoiceSuite(SpeechSynthesizer* synthesizer, SoundPlayer* sounds, Preferences* prefs,
                                 TradeAnnouncementStore* banners)
    : isEnabled(storedSwitch(prefs ? *prefs : preferences(), enabledKey)),
      speakSymbolLetters(storedSwitch(prefs ? *prefs : preferences(), spellSymbolsKey)),
      synthesizer_(synthesizer),
      sounds_(sounds),
      prefs_(prefs),
      banners_(banners),
      enabledMirror_(isEnabled.get()),
      spellMirror_(speakSymbolLetters.get()),
      speech_([this]() -> SpeechSynthesizer& { return this->synthesizer(); }, &TradeVoiceSuite::utterance) {
  // A change reaches the mirror first and then the preferences, so the next announcement follows
  // it and a restart finds it. The explicit this-> is needed because the constructor's parameter
  // hides the method of the same name.
  enabledWriter_ = isEnabled.subscribe([this](bool on) {
    enabledMirror_.store(on);
    this->prefs().set(enabledKey, PlistValue(on));
  });
  spellWriter_ = speakSymbolLetters.subscribe([this](bool on) {
    spellMirror_.store(on);
    this->prefs().set(spellSymbolsKey, PlistValue(on));
  });
}

TradeVoiceSuite::~TradeVoiceSuite() = default;

SpeechSynthesizer& TradeVoiceSuite::synthesizer() const {
  return synthesizer_ ? *synthesizer_ : speechSynthesizer();
}

SoundPlayer& TradeVoiceSuite::sounds() const {
  return sounds_ ? *sounds_ : soundPlayer();
}

Preferences& TradeVoiceSuite::prefs() const {
  return prefs_ ? *prefs_ : preferences();
}

TradeAnnouncementStore& TradeVoiceSuite::banners() const {
  return banners_ ? *banners_ : TradeAnnouncementStore::shared();
}

std::string TradeVoiceSuite::spokenSymbol(std::string_view symbol, bool spellLetters) {
  return spellLetters ? spelledLetters(symbol) : std::string(symbol);
}

// A long five-minute signal is spoken as Long signal, the symbol, then 5 minute. The direction
// also picks the chime and the pitch.
void TradeVoiceSuite::announceEntrySignal(std::string_view symbol, std::string_view granularity,
                                          bool isLong) {
  banners().announceSignal(symbol, granularity, isLong);
  announce(isLong ? Chime::positive : Chime::caution,
           fmt::format("{} signal. {}. {}.", isLong ? "Long" : "Short",
                       spokenSymbol(symbol, spellMirror_.load()), spokenTimeframe(granularity)),
           isLong);
}

void TradeVoiceSuite::announceTradeEntered(std::string_view symbol, bool isLong,
                                           std::string_view granularity) {
  banners().announceEntered(symbol, granularity, isLong);
  announce(
      isLong ? Chime::positive : Chime::caution,
      fmt::format("{} entered. {}.", isLong ? "Long" : "Short", spokenSymbol(symbol, spellMirror_.load())),
      isLong);
}

void TradeVoiceSuite::announceTradeClosed(std::string_view symbol, bool isLong, double profit) {
  banners().announceClosed(symbol, isLong, profit);
  // Breaking even counts as a win, in line with spokenMoney, which says Plus for zero. NaN fails
  // the comparison and is announced as a loss.
  const bool win = profit >= 0;
  announce(win ? Chime::win : Chime::loss,
           fmt::format("{}. {}. {}.", win ? "Win" : "Loss", spokenSymbol(symbol, spellMirror_.load()),
                       spokenMoney(profit)),
           win);
}

void TradeVoiceSuite::announce(Chime chime, const std::string& sentence, bool good) {
  // The chime is handed to the sound queue: opening the device is no work for this thread.
  SoundQueue::shared().play(sounds(), [chime](SoundPlayer& player) { playChime(player, chime); });
  // The banner and the chime come whether or not the voice is on.
  if (enabledMirror_.load()) enqueue(sentence, good);
}

void TradeVoiceSuite::playChime(SoundPlayer& player, Chime chime) {
  const bool bad = chime == Chime::caution || chime == Chime::loss;
  // The numbered system sound is a fallback, played when the named one reports that it did not
  // play.
  if (!player.playNamed(bad ? "Funk" : "Glass")) player.playSystemSound(bad ? 1053 : 1054);
}

void TradeVoiceSuite::enqueue(std::string sentence, bool good) {
  // The marker must come first, since utterance looks for it at the start and strips its length.
  speech_.enqueue(std::string(good ? goodMarker : badMarker) + sentence);
}

void TradeVoiceSuite::speakNext() {
  speech_.speakNext();
}

// Given to the speech queue at construction to turn a marked string into something to speak. Good
// news gets a raised pitch and bad news a lowered one, and the rate comes to 0.5 × 0.9 = 0.45.
Utterance TradeVoiceSuite::utterance(std::string marked) {
  const bool good = marked.starts_with(goodMarker);
  // Both markers are one character of the same length; the marker itself is not spoken.
  return Utterance{
      .text = marked.substr(goodMarker.size()),
      .voice = "en-US",
      .rate = kDefaultSpeechRate * 0.9,
      .pitch = good ? 1.08 : 0.85,
      .volume = 1.0,
  };
}

size_t TradeVoiceSuite::waitingCount() const {
  return speech_.waitingCount();
}

bool TradeVoiceSuite::isSpeaking() const {
  return speech_.isSpeaking();
}

}  // namespace brevants
