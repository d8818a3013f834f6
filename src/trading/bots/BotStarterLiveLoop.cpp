// The card's live candle loop: a randomised start, the price timer, the clock-aligned fetch timer,
// the fetch through the candle provider, the merge to the card's granularity, the analysis window
// and the feeding of the trade managers. A card's batches run one at a time on its own fetch
// queue, so a slow batch and the next timer slot never overlap.
#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "marketdata/LiveCandleMemoryCache.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Granularity.h"
#include "signals/Resampling.h"
#include "trading/LiveErrorAlertCenter.h"
#include "trading/bots/BotStarter.h"

namespace brevants {

namespace {

constexpr const char* kFetchFailedTitle = "Candle fetch failed";

int randomStartDelaySeconds() {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard guard(lock);
  return std::uniform_int_distribution<int>(0, BotStarter::kMaxStartDelaySeconds)(random);
}

// A fetch-queue task must never drop the last reference of its card bot: the bot owns that queue,
// whose thread cannot join itself. The reference goes back to the main thread instead.
void letGoOnMain(std::shared_ptr<BotStarter> bot) {
  if (bot && hasMainQueue()) mainQueue().post([bot = std::move(bot)] {});
}

// The candles' default description: every field of every candle.
std::string describeCandles(const std::vector<Candlestick>& candles) {
  std::string text = "[";
  for (std::size_t i = 0; i < candles.size(); ++i) {
    const auto& c = candles[i];
    if (i) text += ", ";
    text +=
        fmt::format("Candlestick(id: {}, open: {}, high: {}, low: {}, close: {}, timestamp: {}, volume: {})",
                    c.id.uuidString(), swiftDouble(c.open), swiftDouble(c.high), swiftDouble(c.low),
                    swiftDouble(c.close), c.timestamp.iso8601(), swiftDouble(c.volume));
  }
  return text + "]";
}

// "2026-01-05 16:00:00 +0000"
std::string defaultDateText(Date date) {
  std::string iso = date.iso8601();  // "2026-01-05T16:00:00Z"
  if (iso.size() >= 20) return iso.substr(0, 10) + " " + iso.substr(11, 8) + " +0000";
  return iso;
}

}  // namespace

void BotStarter::start() {
  // Taken before anything else, in the same step that finds the card free: a backtest start on
  // another thread sees it and refuses.
  Activity found = Activity::idle;
  if (!activity_.compare_exchange_strong(found, Activity::live, std::memory_order_acq_rel)) {
    if (found == Activity::backtest) {
      liveCandleFetchError.set(std::string(kBacktestReplayRefusal));
      consolePrint(fmt::format("🚫 {} — {} {}", kBacktestReplayRefusal, assetSymbol, granularity));
    }
    return;
  }
  reloadTradeManagers();
  didAttemptIBKRReconcile = false;
  auto& cache = LiveCandleMemoryCache::shared();
  cache.queue().sync([&] { cache.warmFromDisk(assetSymbol, granularity, kMemoryWindow); });
  startupTimer_.cancel();
  startupTimer_ = mainQueue().postAfter(randomStartDelaySeconds(), [weak = weakSelf()] {
    if (auto bot = weak.lock()) bot->handleStartupTimer();
  });
}

void BotStarter::stopLiveLoop() {
  Activity found = Activity::live;
  if (!activity_.compare_exchange_strong(found, Activity::idle, std::memory_order_acq_rel)) return;
  liveLoopStops_.fetch_add(1, std::memory_order_acq_rel);
  startupTimer_.cancel();
  tradeManagerTextTimer_.cancel();
  repeatingTimers_->stopTimers();
}

void BotStarter::handleStartupTimer() {
  if (!wantsLiveFetching()) return;
  repeatingTimers_->priceTimer.cancel();
  repeatingTimers_->priceTimer = mainQueue().repeat(kPriceTimerInterval, [weak = weakSelf()] {
    auto bot = weak.lock();
    if (!bot) return;
    bot->currentPrice.set(fmt::format("{:.2f}", bot->cachedLatestPrice().value_or(0)));
  });
  auto fetch = [weak = weakSelf()] {
    auto bot = weak.lock();
    if (!bot || !bot->wantsLiveFetching()) return;
    bot->fetchCandles();
    letGoOnMain(std::move(bot));
  };
  repeatingTimers_->startAlignedTimer(granularityMinutes(granularity), kFetchTimerOffset, fetch);
  fetchQueue().async(fetch);
}

void BotStarter::fetchCandles() {
  const std::string& g = analysedGranularity();
  const int64_t count = candlesToFetch(
      granularity, targetGranularity ? std::optional<std::string_view>(*targetGranularity) : std::nullopt);
  std::string fetchGranularity = g;
  if (isFetchedDirectly(g)) {
    gatedPrint(fmt::format("📊 Fetching {} × {} candles for {}", count, g, assetSymbol));
  } else {
    fetchGranularity = "3m";
    std::string line = fmt::format("📊 Fetching {} × 3m candles for {}", count, assetSymbol);
    if (targetGranularity) line += " → merging 3m to " + *targetGranularity;
    gatedPrint(line);
  }
  // The batch belongs to the loop that asked for it: once that loop stops, it feeds nothing.
  const uint64_t loop = liveLoopStops_.load(std::memory_order_acquire);
  candleProvider().fetchCandles(count, fetchGranularity, [weak = weakSelf(), loop](auto result) {
    if (auto bot = weak.lock()) bot->handleCandleFetch(std::move(result), loop);
  });
}

void BotStarter::handleCandleFetch(std::expected<std::vector<Candlestick>, CandleFetchError> result,
                                   uint64_t loop) {
  if (!result) {
    const std::string description = result.error().description;
    gatedPrint("❌ Candle fetch failed (IBKR→Alpaca→tip): " + description);
    mainQueue().post([weak = weakSelf(), description] {
      if (auto bot = weak.lock()) bot->publishLiveCandleFetchError(description);
    });
    LiveErrorAlertCenter::shared().report(kFetchFailedTitle, description, assetSymbol, granularity);
    return;
  }
  gatedPrint(fmt::format("✅ Successfully fetched {} candles", result->size()));
  mainQueue().post([weak = weakSelf()] {
    if (auto bot = weak.lock()) bot->clearCandleFetchError();
  });
  // The batch joins the card's queue, whichever thread the provider answered on.
  fetchQueue().async([weak = weakSelf(), candles = std::move(*result), loop] {
    auto bot = weak.lock();
    if (!bot) return;
    bot->processCandles(candles, loop);
    letGoOnMain(std::move(bot));
  });
}

void BotStarter::publishLiveCandleFetchError(const std::string& description) {
  liveCandleFetchError.set(description);
}

void BotStarter::clearCandleFetchError() {
  liveCandleFetchError.set(std::nullopt);
  LiveErrorAlertCenter::shared().clearAlerts(kFetchFailedTitle, assetSymbol, granularity);
}

void BotStarter::processCandles(const std::vector<Candlestick>& candles, uint64_t loop) {
  const std::string& g = analysedGranularity();
  const std::string source = isFetchedDirectly(g) ? g : std::string("3m");
  if (candles.empty()) return;
  const Date newest = candles.back().timestamp;
  if (lastCandleTimestamp_ && *lastCandleTimestamp_ == newest) {
    gatedPrint("Same candles again, skipping processing");
    return;
  }
  std::vector<Candlestick> merged;
  if (source == g) {
    merged = candles;
  } else {
    gatedPrint(fmt::format("🔄 Merging {} {} candles to {}", candles.size(), source, g));
    merged = resampleCandles(candles, source, g);
    gatedPrint(fmt::format("✅ Merged to {} {} candles", merged.size(), g));
  }
  auto& cache = LiveCandleMemoryCache::shared();
  std::vector<Candlestick> window =
      cache.queue().sync([&] { return cache.appendCandles(assetSymbol, g, merged, kMemoryWindow); });
  if (static_cast<int64_t>(window.size()) < kMinimumWindow) {
    gatedPrint(fmt::format("📊 Waiting for {}+ candles (have {})", kMinimumWindow, window.size()));
    lastCandleTimestamp_ = newest;
    return;
  }
  gatedPrint(fmt::format("📊 Analysis window: {} × {} candles (max {})", window.size(), g, kMemoryWindow));
  const Candlestick latest = window.back();
  {
    std::lock_guard lock(priceLock_);
    cachedLatestPrice_ = latest.close;
    lastPriceUpdateTime_ = latest.timestamp;
  }
  mainQueue().post([weak = weakSelf(), close = latest.close] {
    if (auto bot = weak.lock()) bot->currentPrice.set(fmt::format("{:.2f}", close));
  });
  gatedPrint("💰 Updated price from latest candle: " + swiftDouble(latest.close));
  lastCandleTimestamp_ = newest;
  const IndicatorSnapshot snapshot = makeIndicatorSnapshot(window, kRsiPeriod);
  mainQueue().post([weak = weakSelf(), window = std::move(window), snapshot, close = latest.close, loop] {
    auto bot = weak.lock();
    // A batch that outlived its loop feeds nothing: the loop was stopped since its fetch began, or
    // the card replays a backtest, whose trade managers are driven from the replay's thread.
    if (!bot || bot->backtestInFlight() || bot->liveLoopStops_.load(std::memory_order_acquire) != loop)
      return;
    bot->publishProcessedCandles(window, snapshot, close);
    bot->runTradeManagers(window);
    bot->updateCandleStrip(window);
  });
}

std::optional<double> BotStarter::cachedLatestPrice() const {
  std::lock_guard lock(priceLock_);
  return cachedLatestPrice_;
}

std::optional<Date> BotStarter::lastPriceUpdateTime() const {
  std::lock_guard lock(priceLock_);
  return lastPriceUpdateTime_;
}

void BotStarter::publishProcessedCandles(const std::vector<Candlestick>& candles,
                                         const IndicatorSnapshot& snapshot,
                                         std::optional<double> latestClose) {
  latestCandleSticks.set(candles);
  indicators.set(snapshot);
  refreshStatusSummaries(latestClose);
  reconcileBrokerPositions();
}

void BotStarter::updateCandleStrip(const std::vector<Candlestick>& candles) {
  std::string strip;
  for (const auto& candle : candles) {
    if (!strip.empty()) strip += " ";
    strip += candle.open < candle.close ? "🟢" : candle.open > candle.close ? "🔴" : "🔵";
  }
  if (!candles.empty())
    strip += "\n" + defaultDateText(candles.back().timestamp) + " , " + swiftDouble(candles.back().close);
  candlestickString.set(strip);
  candlestickStringPro.set(describeCandles(candles));
  tradeManagerTextTimer_ = mainQueue().postAfter(kTradeManagerTextDelay, [weak = weakSelf()] {
    if (auto bot = weak.lock()) bot->updateTradeManagerText();
  });
}

void BotStarter::updateTradeManagerText() {
  std::string text;
  for (std::size_t i = 0; i < tradeManagers.size(); ++i) {
    if (i) text += " ";
    text += "\n----\n" + tradeManagers[i]->lastSnapshot;
  }
  lastSnapshot.set(text);
}

// The pass reads the live session's trade dates as they were when it began. Live trade managers
// append their own entries and closes to the process-wide list as they happen, so that list is
// already complete at the end of the pass and is left as it is (writing the copy back would drop
// what the pass appended).
void BotStarter::runTradeManagers(const std::vector<Candlestick>& candles) {
  const TradeDateLedger ledger{TradeDateList::shared().all()};
  feedLatestCandle(candles, ledger);
}

void BotStarter::feedLatestCandle(std::span<const Candlestick> candles, const TradeDateLedger& ledger) {
  if (!candles.empty()) feedTradeManagers(candles, candles.back().timestamp, ledger);
}

bool BotStarter::entriesBlocked(Date latestTime, const TradeDateLedger& ledger) {
  if (openPositionCount() >= TradingSettingsStore::shared().maxOpenPositionsPerCard.get()) return true;
  return std::ranges::any_of(ledger.dates, [&](const TradeDates& dates) { return dates.time == latestTime; });
}

void BotStarter::feedTradeManagers(std::span<const Candlestick> candles, Date latestTime,
                                   const TradeDateLedger& ledger) {
  const auto managers = tradeManagers;  // the list as it stood when the loop began
  // Asked afresh for each trade manager: an entry made earlier in this pass already counts.
  for (const auto& manager : managers) manager->processCandle(candles, entriesBlocked(latestTime, ledger));
}

}  // namespace brevants
