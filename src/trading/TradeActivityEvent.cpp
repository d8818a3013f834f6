/*
 * Builds activity-log events either from a trade record or from an entry that was refused. Both
 * paths start from a default event and fill only the fields that apply, so the remaining optional
 * ones, such as notional, stay empty.
 */
#include "trading/TradeActivityEvent.h"

namespace brevants {

TradeActivityEvent TradeActivityEvent::fromTradeDates(const TradeDates& record,
                                                      const std::string& granularity,
                                                      std::optional<double> profit) {
  TradeActivityEvent event;
  // Keeps the record's identity, whereas a forgone event has no record and retains the fresh id of
  // the default event.
  event.id = record.id;
  event.time = record.time;
  event.symbol = record.asset;
  event.granularity = granularity;
  event.pattern = record.pattern;
  event.kind = record.isOpeningTrade ? Kind::opened : Kind::closed;
  event.isWin = record.isWin;
  event.profit = profit;
  event.entryTime = record.entryTime;
  event.side = record.side;
  return event;
}

TradeActivityEvent TradeActivityEvent::forgone(Date candleTime, const std::string& symbol,
                                               const std::string& granularity, Pattern pattern,
                                               ForgoneReason reason, std::optional<std::string> side) {
  TradeActivityEvent event;
  event.time = candleTime;
  event.symbol = symbol;
  event.granularity = granularity;
  event.pattern = pattern;
  event.kind = Kind::forgone;
  event.forgoneReason = reason;
  event.side = std::move(side);
  return event;
}

}  // namespace brevants
