#include "storage/SymbolListStore.h"

#include <algorithm>
#include <locale>

#include "platform/AsciiCase.h"
#include "platform/MainQueue.h"
#include "platform/Utf8.h"
#include "storage/UserDefaultsManager.h"

namespace brevants {

namespace {

// The Unicode character tables of the C library; ASCII only where no UTF-8 locale exists.
const std::locale* unicodeLocale() {
  static const std::locale* locale = []() -> const std::locale* {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      try {
        return new std::locale(name);
      } catch (const std::runtime_error&) {
      }
    }
    return nullptr;
  }();
  return locale;
}

bool isLetter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  const auto* locale = unicodeLocale();
  return locale && std::isalpha(static_cast<wchar_t>(cp), *locale);
}

char32_t upper(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(asciiUpper(static_cast<char>(cp)));
  const auto* locale = unicodeLocale();
  return locale ? static_cast<char32_t>(std::toupper(static_cast<wchar_t>(cp), *locale)) : cp;
}

// Marks that extend the character before them into one user-perceived character: combining
// marks, variation selectors and the zero-width joiner.
bool extendsCharacter(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x0591 && cp <= 0x05BD) ||
         (cp >= 0x0610 && cp <= 0x061A) || (cp >= 0x064B && cp <= 0x065F) || cp == 0x0670 ||
         (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) || cp == 0x200D ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
         (cp >= 0xE0100 && cp <= 0xE01EF);
}

// One user-perceived character: a base and the marks that extend it.
std::vector<std::u32string> characters(std::u32string_view text) {
  std::vector<std::u32string> out;
  for (char32_t cp : text) {
    if (!out.empty() && extendsCharacter(cp))
      out.back().push_back(cp);
    else
      out.emplace_back(1, cp);
  }
  return out;
}

bool isLetterCharacter(const std::u32string& character) {
  return !character.empty() && isLetter(character.front()) &&
         std::all_of(character.begin() + 1, character.end(), extendsCharacter);
}

std::u32string upperCased(std::u32string text) {
  std::ranges::transform(text, text.begin(), upper);
  return text;
}

// Upper-cases UTF-8 text; malformed text has only its ASCII letters upper-cased.
std::string upperCased(std::string_view text) {
  if (auto decoded = decodeUtf8(text)) return encodeUtf8(upperCased(std::move(*decoded)));
  return asciiUppercased(text);
}

}  // namespace

const std::vector<std::string>& defaultWatchlistSymbols() {
  static const auto* list = new std::vector<std::string>{
      "SPY", "QQQ",  "IWM", "DIA", "QQQM", "AAPL", "NFLX", "JPM", "BAC", "WMT", "KO",  "PG",  "HD",
      "CAT", "CSCO", "DIS", "UNH", "XLK",  "XLF",  "XLE",  "SMH", "XBI", "GLD", "SLV", "MAGS"};
  return *list;
}

const std::string& defaultWatchlistDescription() {
  static const auto* text = new std::string("IEX-busy 1× set · Halvex baseSymbols + metals/MAGS (v" +
                                            std::to_string(kWatchlistVersion) + ")");
  return *text;
}

bool isValidTicker(std::string_view text) {
  auto decoded = decodeUtf8(text);
  if (!decoded) return false;
  std::vector<std::u32string> pieces(1);
  for (char32_t cp : *decoded) {
    if (cp == U'.')
      pieces.emplace_back();
    else
      pieces.back().push_back(cp);
  }
  if (pieces.size() > 2) return false;
  if (characters(*decoded).size() > 7) return false;
  if (characters(pieces[0]).size() > 6) return false;
  for (const auto& piece : pieces) {
    auto chars = characters(piece);
    if (chars.empty() || !std::ranges::all_of(chars, isLetterCharacter)) return false;
  }
  return pieces.size() == 1 || characters(pieces[1]).size() <= 2;
}

SymbolListStore& SymbolListStore::shared() {
  static auto* store = [] {
    auto* created = new SymbolListStore();
    UserDefaultsManager::shared().setWatchlistReloadHandler([created] { created->reloadFromDefaults(); });
    return created;
  }();
  return *store;
}

SymbolListStore::SymbolListStore(Preferences* prefs, UserDefaultsManager* manager)
    : symbols(std::vector<std::string>{}), prefs_(prefs), manager_(manager) {
  reloadFromDefaults();
}

Preferences& SymbolListStore::prefs() const {
  return prefs_ ? *prefs_ : preferences();
}

UserDefaultsManager& SymbolListStore::manager() const {
  return manager_ ? *manager_ : UserDefaultsManager::shared();
}

void SymbolListStore::reloadFromDefaults() {
  if (isMainThread())
    loadFromDefaults();
  else
    mainQueue().post([this] { loadFromDefaults(); });
}

namespace {

// The typed or stored text as a ticker: trimmed, upper-cased, with "-", "/" and blanks as the
// share-class dot. Not yet validated.
std::string normalizedTicker(std::string_view text) {
  auto decoded = decodeUtf8(text);
  if (!decoded) return upperCased(text);  // malformed text fails the ticker rule
  std::u32string_view view = *decoded;
  while (!view.empty() && isUnicodeWhiteSpace(view.front())) view.remove_prefix(1);
  while (!view.empty() && isUnicodeWhiteSpace(view.back())) view.remove_suffix(1);
  auto cased = upperCased(std::u32string(view));
  std::ranges::replace(cased, U'-', U'.');
  std::ranges::replace(cased, U'/', U'.');
  std::ranges::replace(cased, U' ', U'.');
  return encodeUtf8(cased);
}

}  // namespace

void SymbolListStore::loadFromDefaults() {
  // A list with a stray non-text member keeps its symbols rather than falling back to the
  // defaults, which would then overwrite the user's list.
  auto stored = prefs().stringList(storageKey);
  if (stored && !stored->empty()) {
    // Symbols name files and requests and reach the screen: an entry that is not a ticker
    // (merged in from another computer, or edited by hand) is left out.
    std::vector<std::string> list;
    list.reserve(stored->size());
    for (const auto& entry : *stored)
      if (std::string symbol = normalizedTicker(entry); isValidTicker(symbol))
        list.push_back(std::move(symbol));
    if (!list.empty()) {
      symbols.set(std::move(list));
      return;
    }
  }
  symbols.set(defaultWatchlistSymbols());
  save();
}

std::optional<std::string> SymbolListStore::add(std::string_view text) {
  const std::string candidate = normalizedTicker(text);
  if (candidate.empty()) return "Enter a ticker symbol.";
  if (!isValidTicker(candidate)) return "Use letters, with one dot for a share class (e.g. AAPL, BRK.B).";
  if (std::ranges::find(symbols.get(), candidate) != symbols.get().end())
    return candidate + " is already on the list.";
  symbols.modify([&](auto& list) { list.push_back(candidate); });
  save();
  return std::nullopt;
}

void SymbolListStore::remove(std::string_view symbol) {
  auto target = upperCased(symbol);
  symbols.modify([&](auto& list) { std::erase(list, target); });
  save();
}

void SymbolListStore::removeAtOffsets(const std::set<std::size_t>& offsets) {
  symbols.modify([&](auto& list) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!offsets.contains(i)) kept.push_back(std::move(list[i]));
    list = std::move(kept);
  });
  save();
}

void SymbolListStore::setSymbols(std::vector<std::string> list) {
  symbols.set(std::move(list));
  save();
}

void SymbolListStore::save() {
  manager().set(storageKey, PlistValue(symbols.get()));
}

}  // namespace brevants
