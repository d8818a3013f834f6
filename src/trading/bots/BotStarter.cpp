#include "trading/bots/BotStarter.h"

#include <algorithm>
#include <future>
#include <set>

#include <fmt/format.h>

#include "platform/Console.h"
#include "platform/Preferences.h"
#include "settings/SettingsRules.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Pattern.h"

namespace brevants {

namespace {

constexpr double kCashTolerance = 1e-9;
constexpr double kDefaultStopLoss = 13.0;
constexpr double kDefaultTakeProfit = 13.0;

// Runs fn on the main thread and waits for it; at once when already there.
template <typename F>
void runOnMainAndWait(F&& fn) {
  if (!hasMainQueue() || isMainThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  mainQueue().post([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

// The side on which a manager lists a key, if it does.
std::optional<bool> listedSide(const TradeManager& manager, const std::string& key) {
  for (bool isLong : {true, false})
    if (std::ranges::find(manager.positionKeys(isLong), key) != manager.positionKeys(isLong).end())
      return isLong;
  return std::nullopt;
}

}  // namespace

std::string CardChartLevel::id() const {
  return positionKey + "-" + std::string(rawValue(kind));
}

std::string_view rawValue(CardChartLevel::Kind kind) {
  switch (kind) {
    case CardChartLevel::Kind::entry:
      return "entry";
    case CardChartLevel::Kind::takeProfit:
      return "takeProfit";
    case CardChartLevel::Kind::stopLoss:
      return "stopLoss";
  }
  return "entry";
}

// ---- registry ----

BotStarter& BotStarter::instance(const std::string& symbol, const std::string& granularity) {
  return CardBotRegistry::shared().bot(symbol, granularity);
}

CardBotRegistry& CardBotRegistry::shared() {
  static auto* registry = new CardBotRegistry();
  return *registry;
}

std::shared_ptr<BotStarter> CardBotRegistry::botPointer(const std::string& symbol,
                                                        const std::string& granularity) {
  const std::string cardKey = key(symbol, granularity);
  {
    std::lock_guard lock(mutex_);
    if (auto it = bots_.find(cardKey); it != bots_.end()) return it->second;
  }
  // Built outside the lock (the trade managers read the preferences on the main thread); of two
  // racing builds the first one entered wins and the other is dropped unused.
  std::shared_ptr<BotStarter> made;
  runOnMainAndWait([&] { made = std::make_shared<BotStarter>(symbol, granularity, this); });
  std::shared_ptr<BotStarter> kept;
  {
    std::lock_guard lock(mutex_);
    kept = bots_.try_emplace(cardKey, made).first->second;
  }
  if (kept != made && hasMainQueue() && !isMainThread()) mainQueue().post([unused = std::move(made)] {});
  return kept;
}

void installCardBotLinkLookup() {
  installCardBotLinkLookup([](const std::string& symbol, const std::string& granularity) -> CardBotLink& {
    return BotStarter::instance(symbol, granularity);
  });
}

BotStarter& CardBotRegistry::bot(const std::string& symbol, const std::string& granularity) {
  return *botPointer(symbol, granularity);
}

BotStarter* CardBotRegistry::find(const std::string& cardKey) const {
  std::lock_guard lock(mutex_);
  auto it = bots_.find(cardKey);
  return it == bots_.end() ? nullptr : it->second.get();
}

std::vector<std::string> CardBotRegistry::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(bots_.size());
  for (const auto& entry : bots_) out.push_back(entry.first);
  return out;
}

std::vector<std::shared_ptr<BotStarter>> CardBotRegistry::all() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<BotStarter>> out;
  out.reserve(bots_.size());
  for (const auto& entry : bots_) out.push_back(entry.second);
  return out;
}

std::size_t CardBotRegistry::releaseIdleExcept(const std::set<std::string>& kept) {
  std::vector<std::pair<std::string, std::shared_ptr<BotStarter>>> leaving;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [cardKey, bot] : bots_)
      if (!kept.contains(cardKey)) leaving.emplace_back(cardKey, bot);
  }
  // The test reads the trade managers, so it runs outside the lock.
  std::erase_if(leaving, [](const auto& entry) {
    auto& bot = *entry.second;
    return bot.wantsLiveFetching() || bot.backtestInFlight() || bot.openPositionCount() > 0 ||
           bot.pendingLiveEntries() > 0;
  });
  std::size_t released = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [cardKey, bot] : leaving)
      if (auto it = bots_.find(cardKey); it != bots_.end() && it->second == bot) {
        bots_.erase(it);
        ++released;
      }
  }
  return released;  // the bots themselves go with `leaving`, outside the lock
}

namespace {

struct ReconciledSymbols {
  std::mutex lock;
  std::set<std::string> symbols;
};

ReconciledSymbols& reconciledSymbols() {
  static auto* set = new ReconciledSymbols();
  return *set;
}

}  // namespace

bool insertReconciledSymbol(const std::string& symbol) {
  auto& set = reconciledSymbols();
  std::lock_guard guard(set.lock);
  return set.symbols.insert(symbol).second;
}

void removeReconciledSymbol(const std::string& symbol) {
  auto& set = reconciledSymbols();
  std::lock_guard guard(set.lock);
  set.symbols.erase(symbol);
}

bool isReconciledSymbol(const std::string& symbol) {
  auto& set = reconciledSymbols();
  std::lock_guard guard(set.lock);
  return set.symbols.contains(symbol);
}

// ---- one holder per key ----

// Each key that `restored` lists and one of `holders` lists too keeps one holder: the first such
// holder, unless the rule lets `restored` keep it as the only one of the two that knows the
// position's entry price. The one letting go forgets it, named on the console with the holder's card
// when that is another card: both would otherwise close the one broker bracket.
void BotStarter::keepOneHolderPerKey(std::span<const std::shared_ptr<TradeManager>> holders,
                                     TradeManager& restored, SharedKeyRule rule) {
  const auto knowsEntry = [](const TradeManager& manager, const std::string& key, bool isLong) {
    const auto entry = manager.entryPrice(key, isLong);
    return entry && *entry > 0;
  };
  for (bool isLong : {true, false}) {
    for (const auto& key : std::vector<std::string>(restored.positionKeys(isLong))) {
      for (const auto& holder : holders) {
        const auto holderLong = listedSide(*holder, key);
        if (!holderLong) continue;
        const bool restoredKeeps = rule == SharedKeyRule::entryKnownKeeps &&
                                   knowsEntry(restored, key, isLong) &&
                                   !knowsEntry(*holder, key, *holderLong);
        TradeManager& dropping = restoredKeeps ? *holder : restored;
        const TradeManager& keeping = restoredKeeps ? restored : *holder;
        const bool droppingLong = restoredKeeps ? *holderLong : isLong;
        const bool sameCard =
            keeping.assetSymbol == dropping.assetSymbol && keeping.granularity == dropping.granularity;
        gatedPrint(fmt::format(
            "🧹 Dropping {} {} of pattern {} on {} {} (held by pattern {}{})",
            droppingLong ? "LONG" : "SHORT", key, rawValue(dropping.pattern), dropping.assetSymbol,
            dropping.granularity, rawValue(keeping.pattern),
            sameCard ? std::string() : fmt::format(" on {} {}", keeping.assetSymbol, keeping.granularity)));
        dropping.forgetPosition(key, droppingLong);
        break;  // the holders list each key once at most
      }
    }
  }
}

// ---- construction ----

BotStarter::BotStarter(std::string assetSymbol, std::string granularity, CardBotRegistry* registry)
    : assetSymbol(std::move(assetSymbol)), granularity(std::move(granularity)), registry_(registry) {
  tradeManagers = makeTradeManagers(this->assetSymbol, this->granularity);
  yieldPositionsHeldByOtherCards();
  lastCardEntryAt_ = loadLastCardEntryAt();
  resetCardBankroll();
}

BotStarter::~BotStarter() {
  startupTimer_.cancel();
  tradeManagerTextTimer_.cancel();
}

CardBotRegistry& BotStarter::registry() const {
  return registry_ ? *registry_ : CardBotRegistry::shared();
}

std::vector<std::shared_ptr<TradeManager>> BotStarter::makeTradeManagers(const std::string& assetSymbol,
                                                                         const std::string& granularity) {
  auto& settings = TradingSettingsStore::shared();
  const auto enabled = settings.enabledPatterns.get();
  std::vector<Pattern> kept;
  for (Pattern pattern : allPatternCases)
    if (enabled.contains(rawValue(pattern))) kept.push_back(pattern);
  if (kept.empty())
    for (Pattern pattern : allPatternCases)
      if (TradingSettingsStore::proPatternIDs().contains(rawValue(pattern))) kept.push_back(pattern);
  std::vector<std::shared_ptr<TradeManager>> managers;
  managers.reserve(kept.size());
  for (Pattern pattern : kept) {
    auto manager = std::make_shared<TradeManager>(assetSymbol, granularity, pattern, kDefaultStopLoss,
                                                  kDefaultTakeProfit);
    // Two patterns of one card may have stored the same broker bracket (one adopted it while the
    // other, turned off at the time, still stored it).
    keepOneHolderPerKey(managers, *manager, SharedKeyRule::entryKnownKeeps);
    managers.push_back(std::move(manager));
  }
  return managers;
}

void BotStarter::reloadTradeManagers() {
  runOnMainAndWait([this] { reloadOnMain(); });
}

void BotStarter::reloadOnMain() {
  tradeManagers = makeTradeManagers(assetSymbol, granularity);
  yieldPositionsHeldByOtherCards();
  {
    auto loaded = loadLastCardEntryAt();
    std::lock_guard lock(entryClaimLock_);
    lastCardEntryAt_ = loaded;
  }
  resetCardBankroll();
}

CandleProvider& BotStarter::candleProvider() {
  std::call_once(providerOnce_, [this] {
    auto& factory = candleProviderFactory();
    candleProvider_ = factory ? factory(assetSymbol, granularity) : nullptr;
    if (!candleProvider_) candleProvider_ = makeUnavailableCandleProvider(assetSymbol, granularity);
  });
  return *candleProvider_;
}

// ---- last entry ----

std::string BotStarter::lastCardEntryAtKey() const {
  return "korvane_lastCardEntryAt_" + tradingCardKey(assetSymbol, granularity) + liveKeySuffix();
}

std::optional<Date> BotStarter::loadLastCardEntryAt() const {
  std::optional<Date> newest = preferences().date(lastCardEntryAtKey());
  auto consider = [&](const TradeManager::TimeMap& times) {
    for (const auto& [key, time] : times)
      if (time && (!newest || *time > *newest)) newest = time;
  };
  for (const auto& manager : tradeManagers) {
    consider(manager->entryTimestampsSmart);
    consider(manager->entryTimestampsShortSmart);
  }
  return newest;
}

void BotStarter::persistLastCardEntryAt() {
  std::optional<Date> value;
  {
    std::lock_guard lock(entryClaimLock_);
    value = lastCardEntryAt_;
  }
  writeLastCardEntryAt(value);
}

// The preferences belong to the main thread; a claim made elsewhere hands its write there, in
// order.
void BotStarter::writeLastCardEntryAt(std::optional<Date> value) {
  auto write = [key = lastCardEntryAtKey(), value] {
    if (value)
      preferences().set(key, PlistValue(value->epoch()));
    else
      preferences().remove(key);
  };
  if (!hasMainQueue() || isMainThread())
    write();
  else
    mainQueue().post(std::move(write));
}

std::optional<Date> BotStarter::lastCardEntryAt() const {
  std::lock_guard lock(entryClaimLock_);
  return lastCardEntryAt_;
}

int64_t BotStarter::pendingLiveEntries() const {
  std::lock_guard lock(entryClaimLock_);
  return pendingLiveEntries_;
}

// ---- open positions ----

// A key restored without its values may be a bracket the broker still works: it takes its place
// in the card's limits until the broker has answered for it.
int64_t BotStarter::openPositionCount() {
  int64_t count = 0;
  for (const auto& manager : tradeManagers)
    for (bool isLong : {true, false})
      for (const auto& key : manager->positionKeys(isLong)) {
        auto entry = manager->entryPrice(key, isLong);
        if ((entry && *entry > 0) || manager->awaitsBrokerWord(key)) ++count;
      }
  return count;
}

// ---- broker answers ----

void BotStarter::settleOutsideReplay(std::function<void()> settle) {
  // The run's flag first: while it holds, the replay may be driving the trade managers.
  if (backtestInFlight() || replayManagersInPlace()) {
    answersAfterReplay_.push_back(std::move(settle));
    return;
  }
  settle();
}

bool BotStarter::replayManagersInPlace() const {
  return std::ranges::any_of(tradeManagers, &TradeManager::isBacktestMode);
}

std::shared_ptr<TradeManager> BotStarter::tradeManagerStoringUnder(const std::string& openLongsKey) {
  for (const auto& manager : tradeManagers)
    if (manager->openLongsKey == openLongsKey) return manager;
  return nullptr;
}

// ---- bankroll ----

bool BotStarter::bankrollOn() const {
  return TradingSettingsStore::shared().perCardBankrollEnabled.get() && isOptionsModeEnabled();
}

double BotStarter::effectiveCash() const {
  return cardBankrollCash_ ? *cardBankrollCash_
                           : static_cast<double>(TradingSettingsStore::shared().perCardBankrollUSD.get());
}

void BotStarter::resetCardBankroll() {
  {
    std::lock_guard lock(bankrollLock_);
    cardBankrollCash_ = bankrollOn() ? std::optional<double>(static_cast<double>(
                                           TradingSettingsStore::shared().perCardBankrollUSD.get()))
                                     : std::nullopt;
    ++bankrollGeneration_;
  }
  refreshCardFolded();
}

std::optional<double> BotStarter::availableCardBankroll() {
  if (!bankrollOn()) return std::nullopt;
  std::lock_guard lock(bankrollLock_);
  return effectiveCash();
}

std::optional<double> BotStarter::cardBankrollCash() const {
  std::lock_guard lock(bankrollLock_);
  return cardBankrollCash_;
}

bool BotStarter::debitCardBankroll(double amount) {
  return takeCardStake(amount).has_value();
}

std::optional<CardBotLink::Stake> BotStarter::takeCardStake(double amount) {
  if (!bankrollOn()) return Stake{amount, Stake::kNoBankroll};
  std::optional<Stake> stake;
  {
    std::lock_guard lock(bankrollLock_);
    const double cash = effectiveCash();
    cardBankrollCash_ = cash;
    if (amount <= cash + kCashTolerance) {
      cardBankrollCash_ = cash - amount;
      stake = Stake{amount, bankrollGeneration_};
    }
  }
  refreshCardFolded();
  return stake;
}

// The stake goes back to the bankroll that paid it, also while that bankroll is turned off (its
// cash is kept for when it is on again). A stake taken while the card kept no bankroll took nothing.
void BotStarter::returnCardStake(const Stake& stake) {
  if (stake.bankroll == Stake::kNoBankroll && !bankrollOn()) return;
  bool returned = false;
  {
    std::lock_guard lock(bankrollLock_);
    // A bankroll reset while the stake was out never lent it: the stake went with the old one.
    if (stake.bankroll == bankrollGeneration_) {
      cardBankrollCash_ = effectiveCash() + stake.amount;
      returned = true;
    }
  }
  if (!returned) {
    gatedPrint(fmt::format("ℹ️ Stake of ${:.0f} not returned to {} {} — {}", stake.amount, assetSymbol,
                           granularity,
                           stake.bankroll == Stake::kNoBankroll ? "it was taken while its bankroll was off"
                                                                : "its bankroll was reset since"));
    return;
  }
  refreshCardFolded();
}

void BotStarter::creditCardBankroll(double amount) {
  if (!bankrollOn()) return;
  {
    std::lock_guard lock(bankrollLock_);
    cardBankrollCash_ = effectiveCash() + amount;
  }
  refreshCardFolded();
}

void BotStarter::settleCardBankroll(double stake, double result) {
  if (!bankrollOn()) return;
  {
    std::lock_guard lock(bankrollLock_);
    cardBankrollCash_ = effectiveCash() + stake + result;
  }
  refreshCardFolded();
}

void BotStarter::refreshCardFolded() {
  bool folded = false;
  if (bankrollOn()) {
    std::lock_guard lock(bankrollLock_);
    folded = effectiveTradeNotionalUSD() > effectiveCash() + kCashTolerance;
  }
  if (!hasMainQueue() || isMainThread()) {
    setCardFolded(folded);
    return;
  }
  mainQueue().post([weak = weak_from_this(), folded] {
    if (auto bot = weak.lock()) bot->setCardFolded(folded);
  });
}

void BotStarter::setCardFolded(bool value) {
  if (isCardFolded.get() != value) isCardFolded.set(value);
}

}  // namespace brevants
