#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "trading/LiveEntryClaim.h"

namespace brevants {

class TradeManager;

// What a trade manager needs of the bot of its card. The card bots live in a library above the
// trade manager, so the bot implements this and installs a lookup (`cardBotLinkLookup`); the trade
// manager never names the card bot's type.
//
// Threads: the entry calls come from the thread that runs the trade manager's candles, the
// bracket answers from the main thread. The card bot keeps its own lock order (its entry-claim
// lock, then the deployed capital's reservation lock).
class CardBotLink {
 public:
  virtual ~CardBotLink() = default;

  // Open positions of every trade manager of the card (keys with an entry price above 0, and keys
  // restored without one while the broker may still work their bracket).
  virtual int64_t openPositionCount() = 0;
  // The card's entry-spacing test against its last entry.
  virtual bool isEntrySpacingActive(Date candleTime) = 0;
  // A live entry claimed from the card: one entry per candle, entry spacing and the open limit
  // counting entries still being placed are decided by the card for all its trade managers.
  // The claim, or nothing when the card refuses (it logs and audits the refusal itself).
  virtual std::optional<LiveEntryClaim> claimLiveEntry(Date candleTime, const std::string& side) = 0;
  // Exactly once per granted claim; also gives its capital reservation back.
  virtual void releaseLiveEntryClaim(const LiveEntryClaim& claim, bool entered) = 0;
  // The card's last entry time, written under the card's entry-claim lock (not persisted here).
  virtual void stampLastCardEntry(Date at) = 0;

  // The card's bankroll (per-card bankroll in options mode).
  virtual bool debitCardBankroll(double amount) = 0;
  virtual void creditCardBankroll(double amount) = 0;
  virtual void settleCardBankroll(double stake, double result) = 0;
  virtual std::optional<double> availableCardBankroll() = 0;
  // A stake debited from the card's bankroll and the bankroll that paid it: every reset of the
  // bankroll starts a new one, and a stake goes back only to the bankroll it was taken from.
  struct Stake {
    // The bankroll of a stake taken while the card kept none.
    static constexpr uint64_t kNoBankroll = 0;
    double amount = 0;
    uint64_t bankroll = kNoBankroll;
  };
  // The debit of `amount` with the bankroll it came from, or nothing when the bankroll refused it.
  virtual std::optional<Stake> takeCardStake(double amount) {
    if (!debitCardBankroll(amount)) return std::nullopt;
    return Stake{amount, Stake::kNoBankroll};
  }
  // Credits the stake when the bankroll that paid it is still the card's; after a reset, nothing.
  virtual void returnCardStake(const Stake& stake) { creditCardBankroll(stake.amount); }
  // The card's status lines and chart levels after a position changed.
  virtual void refreshStatusSummaries(std::optional<double> latestPrice) = 0;

  // Main thread. A broker's answer is settled here: at once, or, while the card replays a backtest
  // on trade managers that another thread drives, once the replay has ended and the card trades
  // from its live state again. A card without a replay settles at once.
  virtual void settleOutsideReplay(std::function<void()> settle) { settle(); }
  // Main thread, outside a replay: the card's trade manager that stores its longs under
  // `openLongsKey` (its pattern, under one account), held for as long as the caller needs it.
  virtual std::shared_ptr<TradeManager> tradeManagerStoringUnder(const std::string& openLongsKey) {
    (void)openLongsKey;
    return nullptr;
  }
};

// The card bot of a card, made when missing. Installed once at start-up by the card-bot library;
// until then every card answers as a card with no other trade manager: nothing open elsewhere,
// no spacing, every claim granted, no bankroll.
using CardBotLinkLookup =
    std::function<CardBotLink&(const std::string& symbol, const std::string& granularity)>;
void installCardBotLinkLookup(CardBotLinkLookup lookup);
CardBotLink& cardBotLink(const std::string& symbol, const std::string& granularity);

}  // namespace brevants
