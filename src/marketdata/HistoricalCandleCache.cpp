/*
 * Serves saved candle histories from a folder of JSON files and publishes a short summary of that
 * folder. A load turns the request into a file name, reads and decodes that file, and otherwise
 * cuts the answer from the shortest longer history listed in the folder. The free functions do the
 * naming, decoding, trimming and probing without touching any object, while the class supplies the
 * folder and the threads. Loads run on the caller's thread and use just the folder path. The
 * summary is computed on the cache's own queue and handed to the main queue, where the published
 * fields are set.
 */
#include "marketdata/HistoricalCandleCache.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "marketdata/CandleCacheSupport.h"
#include "platform/AsciiCase.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/MainQueue.h"
#include "platform/Utf8.h"
#include "storage/AppFolder.h"
#include "storage/SymbolListStore.h"

namespace brevants {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Thirty days of 86,400 seconds, so 6 months means 180 days whatever the calendar says.
constexpr double kSecondsPerCacheMonth = 2'592'000;
// Applied to a file's full candle list in decode, and again in loadCandles to what is left after
// cutting a longer history.
constexpr size_t kMinimumCandles = 100;
constexpr std::uintmax_t kProbeBytes = 4096;

// The empty check matters because all_of is true for an empty range, which would let a bare "m"
// pass as a granularity.
bool isASCIIDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The decoder's rule for an integer member: a whole number that fits 64 bits.
std::optional<int64_t> jsonInteger(const json& value) {
  if (value.is_number_integer()) {
    // The JSON library stores non-negative integers as unsigned, and converting one above the
    // signed maximum would wrap to a negative number: 9223372036854775808 is refused here instead.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      return std::nullopt;
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The lower bound is inclusive because -2^63 is exactly a double. The upper one is exclusive
    // because 2^63 is the first double past the int64_t range and casting it would be undefined.
    // So 6.0 reads as 6, while 6.5 is refused.
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
      return int64_t(d);
  }
  return std::nullopt;
}

std::optional<double> jsonNumber(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

bool isString(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}

}  // namespace

namespace candlecache {

// Accepts one to five digits and a unit, such as "5m" or "99999h"; "1d", "m" and "100000m" fail.
bool isCacheGranularity(std::string_view granularity) {
  if (granularity.size() < 2 || granularity.size() > 6) return false;
  const char unit = granularity.back();
  return (unit == 'm' || unit == 'h') && isASCIIDigits(granularity.substr(0, granularity.size() - 1));
}

std::optional<std::string> fileName(std::string_view symbol, std::string_view granularity, int64_t months) {
  const std::string upper = asciiUppercased(symbol);
  if (!isValidTicker(upper) || !isCacheGranularity(granularity)) return std::nullopt;
  return fmt::format("{}_{}_{}M.json", upper, granularity, months);
}

std::optional<std::vector<Candlestick>> decode(std::string_view text, int64_t months) {
  // With exceptions off, a syntax error gives a discarded value, which is not an object, so the
  // next line handles broken text and a wrong top-level type alike.
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  // The symbol, granularity and savedAt members need just the right type; their values play no
  // part in the result.
  if (!isString(document, "symbol") || !isString(document, "granularity")) return std::nullopt;
  if (!jsonNumber(document, "savedAt")) return std::nullopt;
  auto monthsIt = document.find("months");
  if (monthsIt == document.end()) return std::nullopt;
  const auto storedMonths = jsonInteger(*monthsIt);
  if (!storedMonths) return std::nullopt;
  auto candlesIt = document.find("candles");
  if (candlesIt == document.end() || !candlesIt->is_array()) return std::nullopt;

  std::vector<Candlestick> candles;
  candles.reserve(candlesIt->size());
  for (const json& item : *candlesIt) {
    if (!item.is_object()) return std::nullopt;
    const auto ms = jsonNumber(item, "timestampMs");
    const auto open = jsonNumber(item, "open");
    const auto high = jsonNumber(item, "high");
    const auto low = jsonNumber(item, "low");
    const auto close = jsonNumber(item, "close");
    const auto volume = jsonNumber(item, "volume");
    // One incomplete candle rejects the whole file, so a history with a silent gap is not
    // returned.
    if (!ms || !open || !high || !low || !close || !volume) return std::nullopt;
    candles.push_back(makeCachedCandle(*ms, *open, *high, *low, *close, *volume));
  }
  // Checked after decoding: a file that does not decode is invalid whatever it claims.
  if (*storedMonths != months || candles.size() < kMinimumCandles) return std::nullopt;
  return candles;
}

// For 6 months the cutoff lies 15,552,000 seconds before now, and a candle exactly at it stays.
// Sorting makes the result independent of the file's order, with equal times left in file order.
// The result may be empty when the file is old.
std::vector<Candlestick> trimToMonths(std::vector<Candlestick> candles, int64_t months, Date now) {
  const Date cutoff = now.adding(-double(months) * kSecondsPerCacheMonth);
  std::erase_if(candles, [&](const Candlestick& c) { return c.timestamp < cutoff; });
  std::stable_sort(candles.begin(), candles.end(),
                   [](const Candlestick& a, const Candlestick& b) { return a.timestamp < b.timestamp; });
  return candles;
}

std::vector<int64_t> monthsInNames(const std::vector<std::string>& names, std::string_view upperSymbol,
                                   std::string_view granularity) {
  const std::string prefix = fmt::format("{}_{}_", upperSymbol, granularity);
  constexpr std::string_view suffix = "M.json";
  std::vector<int64_t> out;
  for (const std::string& name : names) {
    // The length test keeps the subtraction below from wrapping. For "AAPL_5m_12M.json" the prefix
    // takes 8 characters and the suffix 6 of 16, leaving "12".
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
      continue;
    std::string_view middle(name);
    middle = middle.substr(prefix.size(), middle.size() - prefix.size() - suffix.size());
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus. The digit
    // test that follows then refuses a second sign, as in "+-5".
    if (!middle.empty() && (middle.front() == '+' || middle.front() == '-')) {
      negative = middle.front() == '-';
      middle.remove_prefix(1);
    }
    if (!isASCIIDigits(middle)) continue;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), value);
    // Digits too large for int64_t fail here and the name is skipped. What passes is at most the
    // int64_t maximum, so negating it cannot overflow.
    if (ec != std::errc() || ptr != middle.data() + middle.size()) continue;
    out.push_back(negative ? -value : value);
  }
  return out;
}

std::optional<Date> probeLatestCandleTime(std::string_view tail) {
  std::string_view text = tail;
  if (!isValidUtf8(text)) {
    // The read may have started inside a multi-byte character.
    if (text.size() < 4) return std::nullopt;
    text.remove_prefix(4);
    if (!isValidUtf8(text)) return std::nullopt;
  }
  constexpr std::string_view key = "\"timestampMs\":";
  // Takes the last key in the text without comparing times, so the result is the newest candle
  // just when the file ends with it. The colon must follow the key directly and the number must
  // follow the colon, as in compact JSON.
  const size_t at = text.rfind(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + key.size());
  size_t length = 0;
  while (length < rest.size()) {
    const char c = rest[length];
    // A minus sign ends the run. "1.7e12" is read whole and becomes 1.7e9 seconds, while "1e-3" is
    // cut to "1e", from which from_chars consumes just "1", so the full-length check below refuses
    // it.
    if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+')
      ++length;
    else
      break;
  }
  std::string_view run = rest.substr(0, length);
  if (!run.empty() && run.front() == '+') run.remove_prefix(1);
  if (run.empty()) return std::nullopt;
  double ms = 0;
  auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), ms);
  if (ec != std::errc() || ptr != run.data() + run.size()) return std::nullopt;
  return Date::fromEpoch(ms / 1000);
}

std::optional<Date> probeLatestCandleTime(const fs::path& file) {
  auto tail = files::readTail(file, kProbeBytes);
  if (!tail) return std::nullopt;
  return probeLatestCandleTime(std::string_view(*tail));
}

CandleCacheSummary summarize(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A failed creation is ignored here; if the folder cannot be listed, the iterator reports it and
  // the summary is the zero one.
  ec.clear();
  std::vector<std::pair<fs::path, std::uintmax_t>> kept;
  fs::directory_iterator it(folder, ec);
  if (ec) return CandleCacheSummary{0, "0 B", std::nullopt};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return CandleCacheSummary{0, "0 B", std::nullopt};
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    std::error_code sizeError;
    std::uintmax_t size = it->file_size(sizeError);
    // A file whose size cannot be read still counts as an entry, with 0 bytes. Likewise, one whose
    // probe fails adds to the count and size but not to the latest time.
    kept.emplace_back(path, sizeError ? 0 : size);
  }
  CandleCacheSummary summary;
  summary.entryCount = int64_t(kept.size());
  uint64_t total = 0;
  for (const auto& [path, size] : kept) {
    total += size;
    if (auto latest = probeLatestCandleTime(path))
      if (!summary.latestCandleAt || *latest > *summary.latestCandleAt) summary.latestCandleAt = latest;
  }
  summary.formattedSize = byteCountText(total);
  return summary;
}

std::string byteCountText(uint64_t bytes) {
  if (bytes == 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  static constexpr int decimals[] = {0, 1, 2, 2, 2, 2};
  double value = double(bytes) / 1000;
  size_t unit = 0;
  for (;;) {
    const double scale = std::pow(10.0, decimals[unit]);
    const double rounded = std::round(value * scale) / scale;
    // Rounding comes before the unit is settled, so 999,999 bytes does not print as "1000 KB":
    // 999.999 rounds to 1000, the value moves up a unit and the result is "1 MB". EB is the last
    // unit, which ends the loop.
    if (rounded >= 1000 && unit + 1 < std::size(units)) {
      value /= 1000;
      ++unit;
      continue;
    }
    std::string number = fmt::format("{:.{}f}", rounded, decimals[unit]);
    // Zeros are stripped just behind a decimal point; without this test "120" KB would become
    // "12".
    if (number.find('.') != std::string::npos) {
      while (number.back() == '0') number.pop_back();
      if (number.back() == '.') number.pop_back();
    }
    return fmt::format("{} {}", number, units[unit]);
  }
}

}  // namespace candlecache

HistoricalCandleCache& HistoricalCandleCache::shared() {
  // Allocated once and not deleted, so code still running at exit can use it.
  static auto* cache = new HistoricalCandleCache(appSupportURL("CandleCache"));
  return *cache;
}

HistoricalCandleCache::HistoricalCandleCache(fs::path folder) : folder_(std::move(folder)) {
  // The constructor returns before the summary exists; until it is published, the fields hold
  // their initial values.
  queue_.async([this] { refreshSummary(); });
}

HistoricalCandleCache::~HistoricalCandleCache() = default;

void HistoricalCandleCache::refreshSummary() {
  auto summary = candlecache::summarize(folder_);
  std::weak_ptr<int> alive = alive_;
  mainQueue().post([this, alive, summary = std::move(summary)]() mutable {
    // The lock tests whether the cache still exists but does not keep it alive, so the cache must
    // not be destroyed while this closure runs.
    if (alive.lock()) publish(std::move(summary));
  });
}

void HistoricalCandleCache::publish(CandleCacheSummary summary) {
  entryCount.set(summary.entryCount);
  formattedSize.set(std::move(summary.formattedSize));
  latestCandleAt.set(summary.latestCandleAt);
  std::lock_guard lock(coverageLock_);
  coverageCache_.clear();
}

// A refused name, an unreadable file and a document that fails decoding all come back as absent,
// so loadCandles treats a damaged exact file like a missing one and goes on to a longer history.
std::optional<std::vector<Candlestick>> HistoricalCandleCache::readFile(const std::string& symbol,
                                                                        std::string_view granularity,
                                                                        int64_t months) const {
  auto name = candlecache::fileName(symbol, granularity, months);
  if (!name) return std::nullopt;
  auto text = files::read(folder_ / *name);
  if (!text) return std::nullopt;
  return candlecache::decode(*text, months);
}

std::vector<int64_t> HistoricalCandleCache::cachedMonths(const std::string& symbol,
                                                         std::string_view granularity) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A listing error ends the loop and keeps the names gathered so far.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return candlecache::monthsInNames(names, symbol, granularity);
}

std::optional<std::vector<Candlestick>> HistoricalCandleCache::loadCandles(std::string_view symbol,
                                                                           std::string_view granularity,
                                                                           int64_t months) const {
  const std::string upper = asciiUppercased(symbol);
  // The name is built here just to validate the request, before the folder is created or read.
  if (!candlecache::fileName(upper, granularity, months)) return std::nullopt;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const Date current = now();

  if (auto exact = readFile(upper, granularity, months))
    return candlecache::trimToMonths(std::move(*exact), months, current);

  std::optional<int64_t> shortestLonger;
  // With 6 and 12 months on disk, a request for 3 picks 6. If that file then fails, 12 is not
  // tried.
  for (int64_t m : cachedMonths(upper, granularity))
    if (m > months && (!shortestLonger || m < *shortestLonger)) shortestLonger = m;
  if (!shortestLonger) return std::nullopt;

  auto longer = readFile(upper, granularity, *shortestLonger);
  if (!longer) return std::nullopt;
  auto trimmed = candlecache::trimToMonths(std::move(*longer), months, current);
  // The cut can leave far fewer candles than the file held, so the minimum is checked again. This
  // and the price test below apply to reused histories, not to an exact match.
  if (trimmed.size() < kMinimumCandles) return std::nullopt;
  const bool allPositive = std::all_of(trimmed.begin(), trimmed.end(), [](const Candlestick& c) {
    return c.open > 0 && c.high > 0 && c.low > 0 && c.close > 0;
  });
  if (!allPositive) return std::nullopt;
  consolePrint(fmt::format("📦 Reusing {}M cache for {} {} {}M", *shortestLonger, upper, granularity, months));
  return trimmed;
}

}  // namespace brevants
