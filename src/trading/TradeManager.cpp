/*
 * Ties a trade manager to its stored positions at the start and end of its life. The constructor
 * builds one key per side from symbol, granularity, pattern and account, loads the key lists and
 * restores the positions; the destructor leaves an unanswered placement its claim and gives back a
 * claim still held. The static lookups read the same stored lists without a manager. openKeyOf
 * writes the format that cardsStoringPositions takes apart, so the two must change together, as
 * must makeBracketKey and parseBracketKey.
 */
#include "trading/TradeManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "platform/AsciiCase.h"
#include "platform/Console.h"
#include "platform/Preferences.h"
#include "trading/OrderAuditLog.h"

namespace brevants {

namespace {

constexpr std::string_view kLongArrayPrefix = "patternBot_openPositionsLong_";
constexpr std::string_view kShortArrayPrefix = "patternBot_openPositionsShort_";

// A whole decimal number with an optional sign, refused when it leaves the 64-bit range.
std::optional<int64_t> decimalInteger(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return std::nullopt;
  // Refuses a second sign, as in "+-5", along with spaces and other characters.
  for (char c : piece)
    if (c < '0' || c > '9') return std::nullopt;
  // Parsed unsigned because the lowest 64-bit integer has a magnitude one above the highest, which
  // a signed parse of the digits alone would refuse.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // The lowest value is returned as a constant, since its magnitude does not fit int64_t and
    // could not be negated there.
    return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::vector<std::string> storedKeys(const std::string& key) {
  return preferences().stringList(key).value_or(std::vector<std::string>{});
}

std::string openKeyOf(const std::string& assetSymbol, const std::string& granularity, Pattern pattern,
                      bool isLong, const std::string& accountSuffix) {
  // Symbol, granularity and pattern value follow each other without separators: ABC, 5min and 3
  // end the key in "ABC5min3". Positions already stored are found only while this format stays the
  // same.
  return std::string(isLong ? kLongArrayPrefix : kShortArrayPrefix) + assetSymbol + granularity +
         std::to_string(rawValue(pattern)) + accountSuffix;
}

}  // namespace

std::vector<std::string> TradeManager::storedPositionKeys(const std::string& assetSymbol,
                                                          const std::string& granularity, Pattern pattern) {
  // Read once, so both sides come from the same account even if the port preference changes in
  // between.
  const std::string suffix = liveKeySuffix();
  auto keys = storedKeys(openKeyOf(assetSymbol, granularity, pattern, true, suffix));
  std::ranges::move(storedKeys(openKeyOf(assetSymbol, granularity, pattern, false, suffix)),
                    std::back_inserter(keys));
  return keys;
}

namespace {

// "<granularity count><unit><pattern raw value>", as a stored key carries them after the symbol:
// the granularity, or nothing when the text is not of that form.
std::optional<std::string> granularityBeforePattern(std::string_view rest) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t i = 0;
  while (i < rest.size() && isDigit(rest[i])) ++i;
  const size_t count = i;
  while (i < rest.size() && isLetter(rest[i])) ++i;
  // In "5min3" the digits end at 1 and the letters at 4, which leaves "3" as the pattern. "min3"
  // has no count, "53" no unit and "5min" no pattern, so all three are refused.
  if (count == 0 || i == count || i == rest.size()) return std::nullopt;
  const auto raw = decimalInteger(rest.substr(i));
  // std::to_string writes no leading zeros, so a pattern such as "03" cannot come from openKeyOf.
  if (!raw || rest[i] == '0' || !patternFromRawValue(*raw)) return std::nullopt;
  return std::string(rest.substr(0, i));
}

}  // namespace

std::vector<TradeManager::StoredCard> TradeManager::cardsStoringPositions(const std::string& symbol) {
  const std::string upper = asciiUppercased(symbol);
  const std::string suffix = liveKeySuffix();
  std::vector<StoredCard> cards;
  for (const auto& [key, value] : preferences().dictionaryRepresentation()) {
    for (std::string_view prefix : {kLongArrayPrefix, kShortArrayPrefix}) {
      std::string_view rest(key);
      if (!rest.starts_with(prefix)) continue;
      rest.remove_prefix(prefix.size());
      // The other account's keys end otherwise, and a side's records end in "_meta".
      if (!rest.ends_with(suffix)) continue;
      rest.remove_suffix(suffix.size());
      // With an empty suffix every key passes the test above, so it is the underscore search that
      // drops the keys ending in "_live".
      if (rest.size() <= upper.size() || rest.find('_') != std::string_view::npos ||
          asciiUppercased(rest.substr(0, upper.size())) != upper)
        continue;
      const auto granularity = granularityBeforePattern(rest.substr(upper.size()));
      if (!granularity || !value.is_array() ||
          std::ranges::none_of(value, [](const PlistValue& member) { return member.is_string(); }))
        continue;
      StoredCard card{std::string(rest.substr(0, upper.size())), *granularity};
      // A card with both sides or several patterns stored is listed once.
      if (std::ranges::find(cards, card) == cards.end()) cards.push_back(std::move(card));
    }
  }
  return cards;
}

std::string makeBracketKey(int64_t parentId, int64_t tpId, int64_t slId) {
  return fmt::format("parent_{}_tp_{}_sl_{}", parentId, tpId, slId);
}

std::optional<BracketIds> parseBracketKey(std::string_view key) {
  std::string_view pieces[6];
  size_t count = 0;
  size_t start = 0;
  // At the last piece `end` becomes the key's size, so `start` passes it and the loop stops.
  while (start <= key.size()) {
    size_t end = key.find('_', start);
    if (end == std::string_view::npos) end = key.size();
    // Empty pieces are skipped, not counted: "parent__1_tp_2_sl_3" still gives six.
    if (end > start) {
      // A seventh piece is refused before it could be written past the array.
      if (count == 6) return std::nullopt;
      pieces[count++] = key.substr(start, end - start);
    }
    start = end + 1;
  }
  if (count != 6) return std::nullopt;
  // Only the numbers are checked; the words between them are not compared.
  auto parent = decimalInteger(pieces[1]);
  auto tp = decimalInteger(pieces[3]);
  auto sl = decimalInteger(pieces[5]);
  if (!parent || !tp || !sl) return std::nullopt;
  return BracketIds{*parent, *tp, *sl};
}

std::string liveKeySuffix() {
  return preferences().integer("ibkr_gatewayPort") == 4001 ? "_live" : "";
}

TradeManager::TradeManager(std::string assetSymbol, std::string granularity, Pattern pattern, double stopLoss,
                           double takeProfit)
    : TradeManager(std::move(assetSymbol), std::move(granularity), pattern, stopLoss, takeProfit,
                   liveKeySuffix()) {}

TradeManager::TradeManager(std::string assetSymbol, std::string granularity, Pattern pattern, double stopLoss,
                           double takeProfit, std::string accountSuffix)
    : granularity(std::move(granularity)),
      assetSymbol(std::move(assetSymbol)),
      pattern(pattern),
      stopLoss(stopLoss),
      takeProfit(takeProfit),
      accountSuffix_(std::move(accountSuffix)) {
  // The parameters of the same names were moved from in the initializer list, so the members have
  // to be reached through `this`.
  openLongsKey = openKeyOf(this->assetSymbol, this->granularity, pattern, true, accountSuffix_);
  openShortsKey = openKeyOf(this->assetSymbol, this->granularity, pattern, false, accountSuffix_);
  openPositions = storedKeys(openLongsKey);
  openPositionsShort = storedKeys(openShortsKey);
  restoreOpenPositions();
}

// The order matters: the claim moves into a pending placement first, so the release at the end
// finds only a claim that no placement needs. The placement is shared with the broker's answer and
// can outlive this object.
TradeManager::~TradeManager() {
  // Answers arriving from now on find the manager gone.
  flowAlive_.reset();
  for (auto& [key, timer] : closesInFlight_) timer.cancel();
  if (pendingPlacement_) {
    PlacementInFlight& placement = *pendingPlacement_;
    placement.timeout.cancel();
    // The bracket may exist at the broker: the placement keeps the card's claim and its stake
    // until the answer, which records the position for the card or refunds the stake.
    placement.orphaned = true;
    // std::exchange leaves liveEntryClaim empty. A plain move would leave the optional holding a
    // moved-from claim, and the release below would still see one.
    placement.orphanedClaim = std::exchange(liveEntryClaim, std::nullopt);
  }
  // An answer already in (waiting for the card's replay to end) is not awaited: nothing to report.
  if (pendingPlacement_ && !pendingPlacement_->settled) {
    const PlacementInFlight& placement = *pendingPlacement_;
    const std::string side = placement.isLong ? "long" : "short";
    gatedPrint(
        fmt::format("⚠️ Trade manager of {} {} closed while its {} bracket awaits the broker — the "
                    "answer is kept for the card",
                    assetSymbol, granularity, side));
    logLiveAuditEvent("placement_unanswered",
                      {{"symbol", assetSymbol},
                       {"granularity", granularity},
                       {"side", side},
                       {"candle", placement.entryTime ? placement.entryTime->iso8601() : std::string("?")},
                       {"reason", "trade manager closed before the broker answered"}});
  }
  // The card's entry slot and the capital reserved for an entry that was not placed go back.
  releaseLiveEntryClaim(false);
}

const std::shared_ptr<OrderExecutor>& TradeManager::orderExecutor() {
  // The outer optional tells whether the lookup has run; the pointer inside may be null, so
  // callers must test it.
  if (!resolvedOrderExecutor_) {
    auto& factory = orderExecutorFactory();
    resolvedOrderExecutor_ = factory ? factory(assetSymbol, granularity) : nullptr;
  }
  return *resolvedOrderExecutor_;
}

std::string TradeManager::snapshotKey() const {
  return fmt::format("patternBot_snapshot_{}_{}_{}{}", assetSymbol, granularity, rawValue(pattern),
                     liveKeySuffix());
}

// Gives nothing in two cases: the key is not in the side's map, or its record holds no price.
std::optional<double> TradeManager::entryPrice(const std::string& key, bool isLong) const {
  const auto& map = entryPrices(isLong);
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace brevants
