/*
 * Turns usage events into JSON requests for the analytics service. The public calls build their
 * properties on the caller's thread and queue them on a serial queue, whose jobs add the token, id
 * and time and serialize the body. The body then goes to a worker pool, where requests run
 * independently of one another. A shared count of unanswered requests links the two stages:
 * flush() first drains the queue, then waits for the count to reach zero. The account mode is
 * separate process-wide state behind its own mutex.
 */
#include "alerts/ProductAnalytics.h"

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "AppIdentity.h"
#include "alerts/PhoneAlertsStore.h"
#include "platform/AsciiCase.h"
#include "platform/Clock.h"
#include "platform/Hosts.h"
#include "platform/MainQueue.h"
#include "platform/Preferences.h"
#include "platform/SerialQueue.h"
#include "platform/WorkerPool.h"
#include "storage/ProductIdentity.h"

namespace brevants {

namespace {

constexpr double kRequestTimeout = 15;
constexpr const char* kDistinctIdKey = "productAnalytics.distinctId";

// Callers of accountModeText() must hold this mutex, since it hands out a reference to the shared
// string. The string is never deleted, so it stays usable while the process ends.
std::mutex accountModeMutex;
std::string& accountModeText() {
  static auto* text = new std::string("Backtest");
  return *text;
}

// An empty text counts as blank too, because the search then finds nothing.
bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

// With scale 100, 1234.567 becomes 123456.7, then 123457, then 1234.57. NaN and infinity pass
// through unchanged and are caught later by allFinite().
double rounded(double value, double scale) {
  return std::round(value * scale) / scale;  // std::round rounds halves away from zero
}

// JSON has no form for NaN or infinity; a body holding one is refused whole, never sent with null.
bool allFinite(const nlohmann::ordered_json& value) {
  // Only floating-point numbers can be non-finite; integers, strings, booleans and null fall
  // through to true. Arrays and objects are searched to any depth.
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const auto& item : value)
      if (!allFinite(item)) return false;
  return true;
}

std::string hostName() {
  char buffer[256] = {};
  // The last byte is withheld from the call and stays zero, so even a name cut short is
  // terminated.
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "this computer";
  return buffer;
}

std::string uppercaseUUID() {
  // The link code is a version-4 UUID's hex digits; re-dash and upper-case them.
  std::string hex = makeLinkCode();
  std::string out;
  for (size_t i = 0; i < hex.size(); ++i) {
    // Dashes go in before digits 8, 12, 16 and 20, which turns 32 digits into groups of
    // 8-4-4-4-12, 36 characters in all.
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += asciiUpper(hex[i]);
  }
  return out;
}

}  // namespace

std::string accountMode() {
  // The returned copy is made before the lock is released, so a concurrent setAccountMode() cannot
  // change it.
  std::lock_guard lock(accountModeMutex);
  return accountModeText();
}

void setAccountMode(std::string mode) {
  std::lock_guard lock(accountModeMutex);
  accountModeText() = std::move(mode);
}

std::string appVersionString() {
  std::string version = identity::kVersion;
  return version.empty() ? "?" : version;
}

std::string appBuildString() {
  std::string build = identity::kBuild;
  return build.empty() ? "?" : build;
}

std::string analyticsDistinctId() {
  auto& prefs = preferences();
  // An empty stored id is treated like a missing one and is replaced.
  if (auto stored = prefs.string(kDistinctIdKey); stored && !stored->empty()) return *stored;
  std::string id = uppercaseUUID();
  prefs.set(kDistinctIdKey, id);
  return id;
}

// Requests handed to the network and not yet answered, so that flush() can wait for them.
struct ProductAnalytics::InFlight {
  // Guards count. The pool's jobs share ownership of this object, so they can still lock and
  // notify it without touching ProductAnalytics.
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;

  void release() {
    std::lock_guard lock(mutex);
    --count;
    cv.notify_all();
  }
};

ProductAnalytics::ProductAnalytics(Config config, HttpClient& http, WorkerPool* pool)
    : config_(std::move(config)),
      http_(http),
      pool_(pool),
      queue_(std::make_unique<SerialQueue>("MixpanelAnalytics")),
      inFlight_(std::make_shared<InFlight>()) {}

ProductAnalytics::~ProductAnalytics() {
  // Queued jobs capture this, so they must have finished before the members go. Destruction can
  // therefore block until outstanding requests are answered or dropped.
  flush();
}

ProductAnalytics& ProductAnalytics::shared() {
  // Never deleted, so the destructor's flush does not run for this instance; a caller that needs
  // its events delivered must call flush(). The distinct id is looked up only with a usable token,
  // so otherwise none is created in the preferences.
  static auto* analytics = new ProductAnalytics(
      Config{
          .projectToken = hosts::analyticsToken(),
          .baseURL = hosts::analyticsURL(),
          .distinctId = isBlank(hosts::analyticsToken()) ? std::string() : analyticsDistinctId(),
          .hostName = hostName(),
          .productName = [] { return productName(); },
      },
      httpClient());
  return *analytics;
}

bool ProductAnalytics::isEnabled() const {
  return !isBlank(config_.projectToken);
}

void ProductAnalytics::identifyOnce() {
  if (profileSent_ || !isEnabled()) return;
  // Set before anything is queued, so the profile is attempted at most once per object, and a
  // failed request is not retried. While the token is blank the flag stays false.
  profileSent_ = true;
  Properties set = Properties::object();
  set["$name"] = config_.hostName.empty() ? "this computer" : config_.hostName;
  set["product"] = config_.productName();
  set["account_mode"] = accountMode();
  set["app_version"] = appVersionString();
  // The values were read above, on the caller's thread, so a later change of account mode does not
  // alter this profile. The lambda is mutable so that the set can be moved out instead of copied.
  queue_->async([this, set = std::move(set)]() mutable { postEngage(std::move(set)); });
}

void ProductAnalytics::track(const std::string& event, Properties properties) {
  if (!isEnabled()) return;
  queue_->async([this, event, properties = std::move(properties)]() mutable {
    postTrack(std::move(properties), event);
  });
}

void ProductAnalytics::trackAppLaunched() {
  if (!isEnabled()) return;
  // Called before track() so that the profile is queued ahead of the event.
  identifyOnce();
  Properties properties = Properties::object();
  properties["product"] = config_.productName();
  properties["account_mode"] = accountMode();
  properties["app_version"] = appVersionString();
  properties["build"] = appBuildString();
  track("app_launched", std::move(properties));
}

void ProductAnalytics::trackBacktestRunCompleted(const BacktestRunLogPayload& payload) {
  if (!isEnabled()) return;
  // Also called here, so the profile goes out even if no launch event came before; after the first
  // time it does nothing.
  identifyOnce();
  track("backtest_run_completed", backtestRunProperties(payload));
}

ProductAnalytics::Properties ProductAnalytics::backtestRunProperties(
    const BacktestRunLogPayload& payload) const {
  const auto& meta = payload.meta;
  const auto& portfolio = payload.portfolio;
  const auto& settings = payload.settings;
  // Two decimals for money amounts, four for rates and percentages: dp4(0.58333) gives 0.5833.
  auto dp2 = [](double v) { return rounded(v, 100); };
  auto dp4 = [](double v) { return rounded(v, 10000); };

  Properties p = Properties::object();
  p["product"] = config_.productName();
  // Comes from the run's own record, whereas the other events read accountMode() at the time of
  // the call.
  p["account_mode"] = meta.accountMode;
  p["app_version"] = appVersionString();
  p["build"] = appBuildString();
  p["run_kind"] = meta.kind;
  p["cancelled"] = meta.cancelled;
  p["backtest_months"] = meta.backtestMonths;
  p["symbol_count"] = meta.symbolCount;
  p["card_count"] = meta.cardCount;
  p["completed_cards"] = meta.completedCards;
  p["two_pass_capital_cap"] = meta.twoPassCapitalCap;
  p["total_net_pnl"] = dp2(portfolio.totalNetPnL);
  p["closed_trades"] = portfolio.closedTrades;
  p["win_rate"] = dp4(portfolio.winRate);
  p["gross_profit"] = dp2(portfolio.grossProfit);
  p["gross_loss"] = dp2(portfolio.grossLoss);
  p["peak_deployed"] = dp2(portfolio.peakDeployed);
  p["sum_of_card_peaks"] = dp2(portfolio.sumOfCardPeaks);
  p["forgone_capital_limit"] = portfolio.forgoneCapitalLimit;
  p["hold_until_profit"] = settings.holdUntilProfit;
  p["allow_shorts"] = settings.allowShorts;
  p["widen_stop_loss"] = settings.widenStopLoss;
  p["time_based_exit_enabled"] = settings.timeBasedExitEnabled;
  p["time_exit_candles"] = settings.timeExitCandles;
  p["hold_expiry_months"] = settings.holdExpiryMonths;
  // Settings are sent unrounded. A non-finite number in one of them makes post() drop the whole
  // event.
  p["long_stop_loss_base"] = settings.longStopLossBase;
  p["long_take_profit_base"] = settings.longTakeProfitBase;
  p["short_stop_loss_base"] = settings.shortStopLossBase;
  p["short_take_profit_base"] = settings.shortTakeProfitBase;
  p["max_open_positions_per_card"] = settings.maxOpenPositionsPerCard;
  p["trade_notional_usd"] = settings.tradeNotionalUSD;
  p["capital_limit_enabled"] = settings.capitalLimitEnabled;
  p["capital_limit_usd"] = settings.capitalLimitUSD;
  p["per_card_bankroll_enabled"] = settings.perCardBankrollEnabled;
  p["per_card_bankroll_usd"] = settings.perCardBankrollUSD;
  p["restrict_to_broker_cash"] = settings.restrictToBrokerCashEnabled;
  p["compounding_period"] = rawValue(settings.backtestCompoundingPeriod);
  p["compounding_allocation"] = rawValue(settings.backtestCompoundingAllocation);
  p["compound_tax_mode"] = rawValue(settings.backtestCompoundTaxMode);
  p["compounding_aggression_percent"] = settings.backtestCompoundingAggressionPercent;
  // Lists travel as one comma-separated string; an empty list gives an empty string, and the key
  // is still present.
  p["enabled_granularities"] = fmt::format("{}", fmt::join(settings.enabledGranularities, ","));
  p["enabled_patterns"] = fmt::format("{}", fmt::join(settings.enabledPatterns, ","));
  p["mode_summary"] = settings.modeSummary;
  p["rsi_up_offset"] = settings.rsiUpOffset;
  p["rsi_down_offset"] = settings.rsiDownOffset;
  p["sto_up_offset"] = settings.stoUpOffset;
  p["sto_down_offset"] = settings.stoDownOffset;
  p["volume_filter_enabled"] = settings.volumeFilterEnabled;
  p["volume_multiplier"] = settings.volumeMultiplier;
  // These two are fixed here and not read from the payload, so each run reports the same numbers.
  p["volume_recent_bars"] = 3;
  p["volume_sma_period"] = 20;
  p["trading_hours_enabled"] = settings.tradingHoursEnabled;
  p["trading_hours_start_minutes"] = settings.tradingHoursStartMinutes;
  p["trading_hours_end_minutes"] = settings.tradingHoursEndMinutes;

  if (portfolio.capitalReturnPercent) {
    p["capital_return_percent"] = dp4(*portfolio.capitalReturnPercent);
    // Names what the percentage is measured against, so it is sent only together with it.
    p["capital_return_basis"] = settings.capitalLimitEnabled ? "starting_cap" : "peak_deployed";
  }
  auto optional = [&p](const char* key, const std::optional<double>& value, double scale) {
    // A missing value leaves its key out instead of sending null. The test is for presence, so a
    // real zero is still sent.
    if (value) p[key] = rounded(*value, scale);
  };
  optional("compounded_capital_return_percent", portfolio.compoundedCapitalReturnPercent, 10000);
  optional("discovery_pass_pnl", portfolio.discoveryPassPnL, 100);
  optional("discovery_pass_return_percent", portfolio.discoveryPassReturnPercent, 10000);
  optional("equity_capital_basis", portfolio.equityCapitalBasis, 100);
  optional("max_drawdown_percent", portfolio.maxDrawdownPercent, 10000);
  optional("max_drawdown_dollars", portfolio.maxDrawdownDollars, 100);
  optional("trough_equity", portfolio.troughEquity, 100);
  optional("trough_pnl", portfolio.troughPnL, 100);
  optional("trough_return_percent", portfolio.troughReturnPercent, 10000);
  if (portfolio.approvedOpenCount) p["approved_open_count"] = *portfolio.approvedOpenCount;

  if (const auto& c = payload.compounding) {
    p["compound_initial_capital"] = c->initialCapitalLimitUSD;
    p["compound_final_capital"] = c->finalCapitalLimitUSD;
    p["compound_initial_notional"] = c->initialTradeNotionalUSD;
    p["compound_final_notional"] = c->finalTradeNotionalUSD;
    p["compound_step_count"] = c->compoundStepCount;
    p["compound_profit_reinvested"] = dp2(c->totalProfitReinvested);
    p["compound_after_tax_reinvested"] = dp2(c->totalAfterTaxReinvested);
    // The settings already filled this key above. The assignment replaces that value but keeps the
    // key's earlier position, so the compounding result's tax mode wins when there is one.
    p["compound_tax_mode"] = rawValue(c->taxMode);
    p["compound_cash_withdrawn"] = dp2(c->totalCashWithdrawn);
    p["compound_tax_paid"] = dp2(c->totalTaxPaid);
  }

  if (!payload.cards.empty()) {
    // The first card with the largest (smallest) net P/L; later equals do not replace it.
    const BacktestRunLogCard* best = &payload.cards.front();
    // Both searches start at the first card, so a single card is reported as best and worst. Net
    // results of 50, -20 and 50 give the first card as best and the second as worst.
    const BacktestRunLogCard* worst = best;
    for (const auto& card : payload.cards) {
      if (card.netPnL > best->netPnL) best = &card;
      if (card.netPnL < worst->netPnL) worst = &card;
    }
    p["best_card_symbol"] = best->symbol;
    p["best_card_granularity"] = best->granularity;
    p["best_card_net_pnl"] = dp2(best->netPnL);
    p["best_card_trades"] = best->totalTrades;
    p["best_card_win_rate"] = dp4(best->winRate);
    p["worst_card_symbol"] = worst->symbol;
    p["worst_card_granularity"] = worst->granularity;
    p["worst_card_net_pnl"] = dp2(worst->netPnL);
  }
  return p;
}

void ProductAnalytics::postTrack(Properties properties, const std::string& event) {
  // The token, id, time and library name overwrite any same-named keys from the caller; only a
  // supplied "$insert_id" is kept.
  properties["token"] = config_.projectToken;
  properties["distinct_id"] = config_.distinctId;
  // Whole seconds, taken when the queued job runs and not when track() was called.
  properties["time"] = int64_t(std::floor(now().epoch()));
  properties["mp_lib"] = "tamsel_http";
  if (!properties.contains("$insert_id")) properties["$insert_id"] = uppercaseUUID();
  nlohmann::ordered_json body = nlohmann::ordered_json::array();
  // The nested braces form one JSON object, so the body is an array holding a single event.
  body.push_back({{"event", event}, {"properties", std::move(properties)}});
  post("/track?verbose=1", std::move(body), true);
}

void ProductAnalytics::postEngage(Properties set) {
  nlohmann::ordered_json body = nlohmann::ordered_json::array();
  // Here the token and id stand beside "$set" with a "$" prefix, not among the properties as in
  // postTrack().
  body.push_back(
      {{"$token", config_.projectToken}, {"$distinct_id", config_.distinctId}, {"$set", std::move(set)}});
  post("/engage?verbose=1", std::move(body), false);
}

void ProductAnalytics::post(const std::string& path, nlohmann::ordered_json body, bool acceptHeader) {
  // This return and the one below come before the count is raised, so a refused body leaves
  // flush() nothing to wait for.
  if (!allFinite(body)) return;
  HttpRequest request;
  try {
    request.body = body.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a text that is not valid UTF-8
  }
  // Trailing slashes are removed because each path begins with one.
  std::string base = config_.baseURL;
  while (base.ends_with('/')) base.pop_back();
  request.method = "POST";
  request.url = base + path;
  request.headers = {{"Content-Type", "application/json"}};
  if (acceptHeader) request.headers.emplace_back("Accept", "application/json");
  request.timeoutSeconds = kRequestTimeout;
  {
    std::lock_guard lock(inFlight_->mutex);
    // Raised before the hand-over, so a fast worker cannot release first, and while still inside
    // the queue job, so flush() sees it once the queue has drained.
    ++inFlight_->count;
  }
  // Requests run side by side, like data tasks; the reply is never read. One the pool drops at
  // the end of the process is no longer in flight either.
  HttpClient* http = &http_;
  WorkerPool& pool = pool_ ? *pool_ : WorkerPool::global(WorkerPool::Priority::utility);
  // The count comes down through either lambda: after send() returns, or when the pool drops the
  // job. Neither captures this, but the HTTP client is held by plain pointer and must outlive the
  // request.
  pool.async(
      [http, request = std::move(request), inFlight = inFlight_] {
        (void)http->send(request);
        inFlight->release();
      },
      [inFlight = inFlight_] { inFlight->release(); });
}

void ProductAnalytics::flush() {
  // The empty job returns only after the earlier ones have run and counted their requests. Waiting
  // on the count first could see zero while events were still queued.
  queue_->sync([] {});
  std::unique_lock lock(inFlight_->mutex);
  inFlight_->cv.wait(lock, [this] { return inFlight_->count == 0; });
}

}  // namespace brevants
