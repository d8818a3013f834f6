#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.h"
#include "signals/Pattern.h"
#include "trading/RecordId.h"
#include "trading/TradeDates.h"

namespace brevants {

// One line of the activity log: a trade opened or closed, or an entry the capital limit or the
// card bankroll refused.
struct TradeActivityEvent {
  enum class Kind { opened, closed, forgone };
  enum class ForgoneReason { capitalLimit, cardBankroll };

  RecordId id = RecordId::fresh();
  Date time;  // candle time
  std::string symbol;
  std::string granularity;
  Pattern pattern = Pattern::testerSmoke;
  Kind kind = Kind::opened;
  bool isWin = false;                          // closed events
  std::optional<double> profit;                // closed events, when the caller knows it
  std::optional<Date> entryTime;               // closed events
  std::optional<ForgoneReason> forgoneReason;  // forgone events
  std::optional<std::string> side;             // "long" / "short"
  std::optional<double> notional;              // never filled here and never stored

  bool operator==(const TradeActivityEvent&) const = default;

  // The event of an entry or close record.
  static TradeActivityEvent fromTradeDates(const TradeDates& record, const std::string& granularity,
                                           std::optional<double> profit);
  // An entry refused by the capital limit or the card bankroll.
  static TradeActivityEvent forgone(Date candleTime, const std::string& symbol,
                                    const std::string& granularity, Pattern pattern, ForgoneReason reason,
                                    std::optional<std::string> side);
};

constexpr std::string_view rawValue(TradeActivityEvent::Kind kind) {
  switch (kind) {
    case TradeActivityEvent::Kind::opened:
      return "opened";
    case TradeActivityEvent::Kind::closed:
      return "closed";
    case TradeActivityEvent::Kind::forgone:
      return "forgone";
  }
  return "opened";
}

constexpr std::string_view rawValue(TradeActivityEvent::ForgoneReason reason) {
  switch (reason) {
    case TradeActivityEvent::ForgoneReason::capitalLimit:
      return "capitalLimit";
    case TradeActivityEvent::ForgoneReason::cardBankroll:
      return "cardBankroll";
  }
  return "capitalLimit";
}

// Exact matches of the raw texts; nothing for any other text.
constexpr std::optional<TradeActivityEvent::Kind> activityKindFromRaw(std::string_view text) {
  for (auto kind : {TradeActivityEvent::Kind::opened, TradeActivityEvent::Kind::closed,
                    TradeActivityEvent::Kind::forgone})
    if (rawValue(kind) == text) return kind;
  return std::nullopt;
}

constexpr std::optional<TradeActivityEvent::ForgoneReason> forgoneReasonFromRaw(std::string_view text) {
  for (auto reason :
       {TradeActivityEvent::ForgoneReason::capitalLimit, TradeActivityEvent::ForgoneReason::cardBankroll})
    if (rawValue(reason) == text) return reason;
  return std::nullopt;
}

}  // namespace brevants
