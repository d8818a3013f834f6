/*
 * Keeps a calendar of stock splits per symbol, filled from a JSON cache and refreshed over HTTP.
 * On the main thread ensureFresh picks the stale symbols, fetch downloads them on the serial
 * queue, and merge takes the result back on the main thread, where it updates the calendar, saves
 * the cache and prints notices. One fetch runs at a time; requests made meanwhile are collected
 * and started by merge. Queries from other threads read a second copy of the calendar under a
 * lock, which has to be republished after each change.
 */
#include "marketdata/SplitWatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "marketdata/CandleCacheSupport.h"
#include "platform/AsciiCase.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Hosts.h"
#include "platform/HttpClient.h"
#include "platform/Preferences.h"
#include "platform/TaskStop.h"
#include "platform/Utf8.h"
#include "storage/AppFolder.h"
#include "storage/SymbolListStore.h"

namespace brevants {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using nlohmann::json;

namespace {

// Serves both as the age beyond which a symbol is stale and as the period of the refresh timer.
constexpr double kFreshSeconds = 21'600;
constexpr size_t kSymbolsPerRequest = 50;
constexpr double kPauseAfterPage = 0.35;
constexpr double kRequestTimeout = 30;
constexpr const char* kAlertedKey = "splitwatch_alerted";

// A whole number of at most 64 bits written without a decimal point, else two decimals.
std::string ratioNumber(double value) {
  // The bounds are -2^63, included, and 2^63, excluded: converting a double outside them to
  // int64_t is undefined. So 4.0 gives "4" and 1.5 gives "1.50", while infinity goes to the second
  // format.
  if (std::isfinite(value) && value == std::trunc(value) && value >= -9.2233720368547758e18 &&
      value < 9.2233720368547758e18)
    return fmt::format("{}", int64_t(value));
  return fmt::format("{:.2f}", value);
}

chr::year_month_day civilDay(const DateComponents& parts) {
  return chr::year_month_day{chr::year{parts.year}, chr::month{unsigned(parts.month)},
                             chr::day{unsigned(parts.day)}};
}

// Rebuilds the instant from calendar fields instead of adding 86,400 s per day, so a change to or
// from daylight saving time does not move the clock time. The fraction is added separately because
// the seconds field is whole.
Date newYorkWallTime(chr::year_month_day day, const DateComponents& timeOfDay) {
  return TimeZone::newYork()
      .date(int(day.year()), int(unsigned(day.month())), int(unsigned(day.day())), timeOfDay.hour,
            timeOfDay.minute, timeOfDay.second)
      .adding(timeOfDay.fraction);
}

// Calendar arithmetic in New York: the same wall-clock time on another date.
Date addingDays(Date date, int days) {
  const auto parts = TimeZone::newYork().components(date);
  // Going through sys_days carries the sum over month and year ends, so January 31 plus 1 becomes
  // February 1.
  return newYorkWallTime(chr::year_month_day{chr::sys_days{civilDay(parts)} + chr::days{days}}, parts);
}

// The day of the month is clamped to the length of the target month.
Date addingMonths(Date date, int months) {
  const auto parts = TimeZone::newYork().components(date);
  const chr::year_month target =
      chr::year{parts.year} / chr::month{unsigned(parts.month)} + chr::months{months};
  // April 30 with -122 months lands in a February ten years back, which has no day 30, so the 28th
  // or 29th is used. Unclamped, the date would not exist.
  const auto last = chr::year_month_day_last{target.year(), chr::month_day_last{target.month()}}.day();
  const auto day = std::min(chr::day{unsigned(parts.day)}, last);
  return newYorkWallTime(chr::year_month_day{target.year(), target.month(), day}, parts);
}

// Needs a four-digit year and one or two digits for month and day. A sign, a space or a third dash
// fails the digit check, and ok() turns down dates such as February 30.
std::optional<chr::year_month_day> parseDay(std::string_view text) {
  auto number = [](std::string_view digits, size_t minLength, size_t maxLength) -> std::optional<int> {
    // The length limit also keeps the sum below from overflowing: at most four digits are read.
    if (digits.size() < minLength || digits.size() > maxLength) return std::nullopt;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const size_t first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto year = number(text.substr(0, first), 4, 4);
  const auto month = number(text.substr(first + 1, second - first - 1), 1, 2);
  const auto day = number(text.substr(second + 1), 1, 2);
  if (!year || !month || !day) return std::nullopt;
  const chr::year_month_day ymd{chr::year{*year}, chr::month{unsigned(*month)}, chr::day{unsigned(*day)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// A missing key, a null or another type gives an empty result. The type is checked first because
// get() would throw on a mismatch.
std::optional<double> numberMember(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::string> stringMember(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Takes what is usable from one list of a reply: an incomplete entry is skipped by itself and the
// rest of the page still counts. decodeCache is stricter and gives up on the whole text.
void appendSplits(const json& actions, const char* listName, std::vector<StockSplit>& out) {
  auto list = actions.find(listName);
  if (list == actions.end() || !list->is_array()) return;
  for (const json& item : *list) {
    if (!item.is_object()) continue;
    auto symbol = stringMember(item, "symbol");
    auto exDate = stringMember(item, "ex_date");
    auto oldRate = numberMember(item, "old_rate");
    auto newRate = numberMember(item, "new_rate");
    if (!symbol || !exDate || !oldRate || !newRate) continue;
    // An overflowing number reads as infinity, which no ratio or cache file can carry.
    if (!(*oldRate > 0) || !(*newRate > 0) || !std::isfinite(*oldRate) || !std::isfinite(*newRate)) continue;
    // Upper case matters here, because merge looks results up under the upper-case symbols that
    // ensureFresh requested.
    out.push_back(StockSplit{asciiUppercased(*symbol), *exDate, *oldRate, *newRate});
  }
}

std::string corporateActionsURL(const std::string& base, const std::vector<std::string>& group,
                                const splitwatch::Window& window,
                                const std::optional<std::string>& pageToken) {
  std::string symbols;
  for (const auto& symbol : group) {
    if (!symbols.empty()) symbols += ',';
    symbols += symbol;
  }
  std::string url = fmt::format("{}/v1/corporate-actions?symbols={}&types={}&start={}&end={}&limit=1000",
                                base, percentEncode(symbols), percentEncode("forward_split,reverse_split"),
                                percentEncode(window.start), percentEncode(window.end));
  // Within one group and window only the token changes from page to page; the other parameters are
  // sent again unchanged.
  if (pageToken) url += "&page_token=" + percentEncode(*pageToken);
  return url;
}

}  // namespace

// The larger rate is divided by the smaller, so for positive rates the number shown is at least 1.
// Old 2 and new 3 give "1.50-for-1", old 10 and new 1 give "1-for-10", and equal rates fall to the
// second line as "1-for-1".
std::string splitRatioText(double oldRate, double newRate) {
  if (oldRate > newRate) return "1-for-" + ratioNumber(oldRate / newRate);
  return ratioNumber(newRate / oldRate) + "-for-1";
}

std::string SplitWatch::FetchError::description() const {
  switch (kind) {
    case Kind::http:
      return fmt::format("Alpaca corporate actions {}: {}", status, body);
    case Kind::invalidResponse:
      return "Could not parse Alpaca corporate actions.";
    case Kind::transport:
      return body;
  }
  return {};
}

namespace splitwatch {

std::string dayText(Date date) {
  return TimeZone::newYork().format(date, "yyyy-MM-dd");
}

// Subtracts calendar days, not elapsed hours, so the time of day and daylight saving have no
// effect. For an ex-date of June 10, any time on June 8 in New York gives -2.
std::optional<int64_t> dayDistance(Date date, std::string_view exDate) {
  const auto ex = parseDay(exDate);
  if (!ex) return std::nullopt;
  const auto day = civilDay(TimeZone::newYork().components(date));
  return (chr::sys_days{day} - chr::sys_days{*ex}).count();
}

// Both ends of a window are included, so adding 364 days spans 365 dates, and the next window
// starts one day after the end to avoid overlap. The whole range is a little over ten years, which
// makes eleven windows, the last of about four months.
std::vector<Window> fetchWindows(Date current) {
  const Date rangeStart = addingMonths(current, -122);
  const Date rangeEnd = addingDays(current, 60);
  std::vector<Window> windows;
  for (Date start = rangeStart; start < rangeEnd;) {
    const Date end = std::min(addingDays(start, 364), rangeEnd);
    windows.push_back(Window{dayText(start), dayText(end)});
    start = addingDays(end, 1);
  }
  return windows;
}

std::expected<Page, SplitWatch::FetchError> parsePage(long status, std::string_view body) {
  using Kind = SplitWatch::FetchError::Kind;
  // A body that is not valid UTF-8 is left out, so the error text built from it stays printable;
  // the status is kept either way.
  if (status != 200)
    return std::unexpected(
        SplitWatch::FetchError{Kind::http, status, isValidUtf8(body) ? std::string(body) : ""});
  json document = json::parse(body, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
  // ends here too.
  if (!document.is_object()) return std::unexpected(SplitWatch::FetchError{Kind::invalidResponse, 0, {}});
  Page page;
  // A reply without this member is a valid page with no splits, not an error.
  if (auto actions = document.find("corporate_actions"); actions != document.end() && actions->is_object()) {
    appendSplits(*actions, "forward_splits", page.splits);
    appendSplits(*actions, "reverse_splits", page.splits);
  }
  // An empty token counts as none. Passed on, it would keep the page loop in fetch going.
  if (auto token = stringMember(document, "next_page_token"); token && !token->empty())
    page.nextPageToken = token;
  return page;
}

// All or nothing: one entry of the wrong shape rejects the text. load then starts with an empty
// calendar, and save uses the same test to decide whether the existing file must be moved aside.
std::optional<CacheFile> decodeCache(std::string_view text) {
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  auto fetchedAt = document.find("fetchedAt");
  auto splits = document.find("splits");
  if (fetchedAt == document.end() || !fetchedAt->is_object() || splits == document.end() ||
      !splits->is_object())
    return std::nullopt;
  CacheFile cache;
  for (const auto& [symbol, stamp] : fetchedAt->items()) {
    if (!stamp.is_number()) return std::nullopt;
    cache.fetchedAt[symbol] = Date::fromReferenceDate(stamp.get<double>());
  }
  for (const auto& [symbol, list] : splits->items()) {
    if (!list.is_array()) return std::nullopt;
    // Creates the entry even for an empty list, so a symbol known to have no splits survives a
    // round trip through the file.
    auto& entries = cache.splits[symbol];
    for (const json& item : list) {
      if (!item.is_object()) return std::nullopt;
      auto splitSymbol = stringMember(item, "symbol");
      auto exDate = stringMember(item, "exDate");
      auto oldRate = numberMember(item, "oldRate");
      auto newRate = numberMember(item, "newRate");
      if (!splitSymbol || !exDate || !oldRate || !newRate) return std::nullopt;
      entries.push_back(StockSplit{*splitSymbol, *exDate, *oldRate, *newRate});
    }
  }
  return cache;
}

// The member names and the reference-date scale of the times must match decodeCache; if they
// differ, a saved file is rejected or its ages are misread.
std::string encodeCache(const CacheFile& cache) {
  json fetchedAt = json::object();
  for (const auto& [symbol, date] : cache.fetchedAt) fetchedAt[symbol] = date.sinceReferenceDate();
  json splits = json::object();
  for (const auto& [symbol, list] : cache.splits) {
    json items = json::array();
    for (const auto& split : list)
      items.push_back({{"symbol", split.symbol},
                       {"exDate", split.exDate},
                       {"oldRate", split.oldRate},
                       {"newRate", split.newRate}});
    splits[symbol] = std::move(items);
  }
  return json{{"fetchedAt", std::move(fetchedAt)}, {"splits", std::move(splits)}}.dump();
}

}  // namespace splitwatch

SplitWatch& SplitWatch::shared() {
  // Allocated once and not deleted, so its destructor does not run during process exit.
  static auto* watch = [] {
    Collaborators collaborators;
    collaborators.watchlist = [] { return SymbolListStore::shared().symbols.get(); };
    collaborators.keys = [] { return alpacaKeyProvider(); };
    collaborators.cacheFile = appSupportURL("SplitCache") / "splits.json";
    return new SplitWatch(std::move(collaborators));
  }();
  return *watch;
}

SplitWatch::SplitWatch(Collaborators collaborators) : collaborators_(std::move(collaborators)) {
  load();
}

SplitWatch::~SplitWatch() {
  timer_.cancel();
}

void SplitWatch::start() {
  // The pointer to alive_ expires with the object, so a task still waiting in the main queue does
  // nothing afterwards. This relies on destruction happening on the main thread, where it cannot
  // fall between the check and the call.
  std::weak_ptr<int> alive = alive_;
  mainQueue().post([this, alive] {
    if (alive.lock()) scheduleRefresh();
  });
}

void SplitWatch::scheduleRefresh() {
  ensureFresh(collaborators_.watchlist ? collaborators_.watchlist() : std::vector<std::string>{});
  // Cancelling first means a second call restarts the period instead of leaving two timers
  // running.
  timer_.cancel();
  std::weak_ptr<int> alive = alive_;
  // The watchlist is read again at each tick, so symbols added since the last one are included.
  timer_ = mainQueue().repeat(kFreshSeconds, [this, alive] {
    if (alive.lock())
      ensureFresh(collaborators_.watchlist ? collaborators_.watchlist() : std::vector<std::string>{});
  });
}

// Decides between three outcomes: finish at once, join the fetch in flight, or start a new one.
// Its state has no lock, which is why it must stay on the main thread.
void SplitWatch::ensureFresh(const std::vector<std::string>& symbols, std::function<void()> completion) {
  const Date fetchTime = now();
  std::vector<std::string> stale;
  for (const auto& symbol : symbols) {
    std::string upper = asciiUppercased(symbol);
    // Compared after upper-casing, so "xyz" and "XYZ" are requested once.
    if (std::find(stale.begin(), stale.end(), upper) != stale.end()) continue;
    auto it = fetchedAt_.find(upper);
    if (it == fetchedAt_.end() || fetchTime.secondsSince(it->second) > kFreshSeconds) stale.push_back(upper);
  }
  if (stale.empty()) {
    if (completion) completion();
    return;
  }
  std::optional<AlpacaKeys> keys;
  if (collaborators_.keys) keys = collaborators_.keys();
  // No time is recorded here, so the symbols stay stale and the next call tries again.
  if (!keys) {
    if (completion) completion();
    return;
  }
  if (inFlight_) {
    // merge picks these up when the running fetch ends. The completion is held back with them,
    // because the current fetch may not cover its symbols.
    pendingSymbols_.insert(stale.begin(), stale.end());
    if (completion) pendingCompletions_.push_back(std::move(completion));
    return;
  }
  inFlight_ = true;
  // Makes the grouping in fetch independent of the order in the watchlist.
  std::sort(stale.begin(), stale.end());
  std::weak_ptr<int> alive = alive_;
  queue_.async([this, alive, stale, keys = *keys, fetchTime, completion = std::move(completion)]() mutable {
    // Uses this without the alive check: queue_ is the last member, so it is joined before the
    // fields read here are destroyed. Only the later step on the main queue needs the check.
    auto result = fetch(stale, keys);
    mainQueue().post([this, alive, result = std::move(result), stale = std::move(stale), fetchTime,
                      completion = std::move(completion)]() mutable {
      if (alive.lock()) merge(std::move(result), stale, fetchTime, std::move(completion));
    });
  });
}

// Walks windows, then groups of symbols, then pages. 120 symbols make groups of 50, 50 and 20, so
// eleven windows need at least 33 requests, one after another with a pause after each. Any error
// abandons everything collected, so merge sees either a complete answer or none.
SplitWatch::FetchResult SplitWatch::fetch(const std::vector<std::string>& symbols,
                                          const AlpacaKeys& keys) const {
  HttpClient& http = collaborators_.http ? *collaborators_.http : httpClient();
  Sleeper& sleeper = collaborators_.sleeper ? *collaborators_.sleeper : currentSleeper();
  const std::string base = collaborators_.baseURL.empty() ? hosts::marketDataURL() : collaborators_.baseURL;

  // The set drops a split that is reported more than once with equal fields.
  std::set<StockSplit> kept;
  for (const auto& window : splitwatch::fetchWindows(now())) {
    for (size_t first = 0; first < symbols.size(); first += kSymbolsPerRequest) {
      const std::vector<std::string> group(
          symbols.begin() + std::ptrdiff_t(first),
          symbols.begin() + std::ptrdiff_t(std::min(first + kSymbolsPerRequest, symbols.size())));
      std::optional<std::string> pageToken;
      do {
        HttpRequest request;
        request.url = corporateActionsURL(base, group, window, pageToken);
        request.headers = {{"APCA-API-KEY-ID", keys.keyID}, {"APCA-API-SECRET-KEY", keys.secretKey}};
        request.timeoutSeconds = kRequestTimeout;
        auto response = http.send(request);
        // At the end of the process nothing more is read or requested.
        if (processStopRequested()) return std::unexpected(FetchError{FetchError::Kind::transport, 0, {}});
        std::expected<splitwatch::Page, FetchError> page =
            response ? splitwatch::parsePage(response->status, response->body)
                     : std::unexpected(FetchError{FetchError::Kind::transport, 0, response.error().message});
        // The pause comes before the error check, so a failed request is also followed by it. A
        // false result means the wait was cut short by a stop, and the fetch ends.
        if (!sleeper.sleepUnlessStopped(kPauseAfterPage, {}))
          return std::unexpected(FetchError{FetchError::Kind::transport, 0, {}});
        if (!page) return std::unexpected(page.error());
        kept.insert(page->splits.begin(), page->splits.end());
        pageToken = page->nextPageToken;
      } while (pageToken);
    }
  }
  return std::vector<StockSplit>(kept.begin(), kept.end());
}

void SplitWatch::merge(FetchResult result, const std::vector<std::string>& symbols, Date fetchTime,
                       std::function<void()> completion) {
  // Must be cleared before ensureFresh is called below; otherwise that call would only add its
  // symbols to the pending set, with no fetch left to pick them up.
  inFlight_ = false;
  // On failure the old splits and times stay as they are, so the symbols are still stale at the
  // next check.
  if (!result) {
    lastError.set(result.error().description());
    consolePrint("⚠️ Split check failed: " + result.error().description());
  } else {
    std::map<std::string, std::vector<StockSplit>> bySymbol;
    for (auto& split : *result) bySymbol[split.symbol].push_back(std::move(split));
    // Goes through the requested symbols, not the returned ones. A symbol without splits gets an
    // empty list and a time, which keeps it from being fetched again for six hours, and each list
    // replaces the earlier one entirely.
    for (const auto& symbol : symbols) {
      auto list = std::move(bySymbol[symbol]);
      // noteNewSplits and splitNear take the first match, so date order makes them pick the
      // earliest split in range.
      std::stable_sort(list.begin(), list.end(),
                       [](const StockSplit& a, const StockSplit& b) { return a.exDate < b.exDate; });
      splitsBySymbol.modify([&](SplitCalendar& calendar) { calendar[symbol] = std::move(list); });
      publishReplayCopy();
      // The time when the request was made, not when the reply came, so age is counted from the
      // older moment.
      fetchedAt_[symbol] = fetchTime;
    }
    lastError.set(std::nullopt);
    save();
    noteNewSplits(symbols);
  }
  if (completion) completion();

  // Emptied before any callback runs, since a callback may call ensureFresh and add new entries.
  auto waiting = std::exchange(pendingCompletions_, {});
  if (!pendingSymbols_.empty()) {
    auto again = std::exchange(pendingSymbols_, {});
    // The waiting callbacks run after this second round. If the fetch just merged already covered
    // the symbols, ensureFresh finds nothing stale and calls them at once.
    ensureFresh(std::vector<std::string>(again.begin(), again.end()), [waiting = std::move(waiting)] {
      for (const auto& fn : waiting) fn();
    });
  } else {
    for (const auto& fn : waiting) fn();
  }
}

// Called by merge and load after they change splitsBySymbol. Without it, splitNear and
// splitFactorAfter would go on answering from the previous lists.
void SplitWatch::publishReplayCopy() {
  std::lock_guard lock(replaySplitsLock_);
  replaySplits_ = splitsBySymbol.get();
}

// A failure is only printed: the calendar in memory stays in use, and the next successful merge
// writes the complete cache again.
void SplitWatch::save() {
  const fs::path& path = collaborators_.cacheFile;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    consolePrint("⚠️ Split cache save failed: " + ec.message());
    return;
  }
  // A file that no longer reads is kept aside rather than silently replaced.
  if (files::exists(path)) {
    auto existing = files::read(path);
    if (!existing || !splitwatch::decodeCache(*existing)) files::moveAside(path);
  }
  auto written = files::writeAtomically(path, splitwatch::encodeCache({fetchedAt_, splitsBySymbol.get()}));
  if (!written) consolePrint("⚠️ Split cache save failed: " + written.error());
}

// The saved times come back with the splits, so a restart within six hours does not fetch the same
// symbols again. If the file is missing or rejected, both maps stay empty and each symbol counts
// as stale.
void SplitWatch::load() {
  auto text = files::read(collaborators_.cacheFile);
  if (!text) return;
  auto cache = splitwatch::decodeCache(*text);
  if (!cache) return;
  fetchedAt_ = std::move(cache->fetchedAt);
  splitsBySymbol.set(std::move(cache->splits));
  publishReplayCopy();
}

void SplitWatch::noteNewSplits(const std::vector<std::string>& symbols) {
  Preferences& prefs = collaborators_.preferences ? *collaborators_.preferences : preferences();
  auto remembered = prefs.stringList(kAlertedKey).value_or(std::vector<std::string>{});
  const Date today = now();
  const auto& calendar = splitsBySymbol.get();
  for (const auto& symbol : symbols) {
    auto it = calendar.find(symbol);
    if (it == calendar.end()) continue;
    auto near = std::find_if(it->second.begin(), it->second.end(), [&](const StockSplit& split) {
      auto d = splitwatch::dayDistance(today, split.exDate);
      // From 30 days before the ex-date to 2 days after it: for June 10 that is May 11 to June 12.
      // A text that is not a date never matches.
      return d && *d >= -30 && *d <= 2;
    });
    if (near == it->second.end()) continue;
    // The key is stored in the preferences, so a split is announced once, even across restarts.
    const std::string key = near->symbol + "-" + near->exDate;
    if (std::find(remembered.begin(), remembered.end(), key) != remembered.end()) continue;
    remembered.push_back(key);
    consolePrint(fmt::format("⚠️ {} {} {} on {}", near->isReverse() ? "Reverse split" : "Split",
                             near->symbol, splitRatioText(near->oldRate, near->newRate), near->exDate));
  }
  prefs.set(kAlertedKey, json(remembered));
}

// Matches from three days before the ex-date to one day after it, so an ex-date of June 10 is
// found from June 7 to June 11.
std::optional<StockSplit> SplitWatch::splitNear(std::string_view symbol, Date date) const {
  std::vector<StockSplit> list;
  {
    std::lock_guard lock(replaySplitsLock_);
    // The list is copied so that the lock is released before the calendar work, and merge is not
    // held up by it.
    if (auto it = replaySplits_.find(asciiUppercased(symbol)); it != replaySplits_.end()) list = it->second;
  }
  for (const auto& split : list) {
    auto d = splitwatch::dayDistance(date, split.exDate);
    if (d && *d >= -3 && *d <= 1) return split;
  }
  return std::nullopt;
}

// Multiplies new/old over the splits whose ex-date falls after the New York day of the date; one
// on that very day is left out. A later 4-for-1 and a later 1-for-10 give 4 × 0.1 = 0.4, and an
// unknown symbol gives 1.
double SplitWatch::splitFactorAfter(std::string_view symbol, Date date) const {
  std::vector<StockSplit> list;
  {
    std::lock_guard lock(replaySplitsLock_);
    if (auto it = replaySplits_.find(asciiUppercased(symbol)); it != replaySplits_.end()) list = it->second;
  }
  if (list.empty()) return 1;
  const std::string day = splitwatch::dayText(date);
  double factor = 1;
  for (const auto& split : list) {
    // Comparing text works because zero-padded year-month-day strings sort in date order.
    if (split.exDate != day && split.exDate > day) {
      factor *= split.newRate;
      factor /= split.oldRate;
    }
  }
  return factor;
}

}  // namespace brevants
