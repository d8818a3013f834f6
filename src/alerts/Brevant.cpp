/*
 * Converts alerts between the typed form used in memory, the flat record with side and pattern as
 * plain values, and the JSON object kept in the history. Writing goes from alert to record to
 * JSON, and reading goes back the same way, with either step able to refuse a single entry instead
 * of throwing. The id built here joins symbol, granularity, pattern, side and candle second, so
 * changing its format makes new ids differ from those already stored.
 */
#include "alerts/Brevant.h"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brevants {

std::string_view sideRawValue(Brevant::Side side) {
  return side == Brevant::Side::long_ ? "long" : "short";
}

std::optional<Brevant::Side> sideFromRawValue(std::string_view text) {
  if (text == "long") return Brevant::Side::long_;
  if (text == "short") return Brevant::Side::short_;
  return std::nullopt;
}

std::string alertId(std::string_view symbol, std::string_view granularity, Pattern pattern,
                    Brevant::Side side, Date candleTime) {
  // The fraction is cut off, not rounded; a time beyond the integer range names no candle at all.
  const double t = std::trunc(candleTime.epoch());
  // Casting a double outside the 64-bit range is undefined, so the limit sits just below 2^63
  // (about 9.223e18). A time of 1700000000.9 gives 1700000000; NaN, infinity or a huge value gives
  // 0.
  const long long seconds = std::isfinite(t) && std::fabs(t) < 9.2e18 ? static_cast<long long>(t) : 0;
  return fmt::format("{}|{}|{}|{}|{}", symbol, granularity, rawValue(pattern), sideRawValue(side), seconds);
}

std::string patternFamilyLabel(Pattern pattern) {
  // This pattern is labelled with its own description instead of a family name.
  if (pattern == Pattern::testerSmoke) return std::string(description(pattern));
  return patternFamilyName(pattern);
}

std::string Brevant::patternFamilyLabel() const {
  return brevants::patternFamilyLabel(pattern);
}

BrevantRecord BrevantRecord::from(const Brevant& a) {
  return BrevantRecord{a.id,
                       a.symbol,
                       a.granularity,
                       std::string(sideRawValue(a.side)),
                       rawValue(a.pattern),
                       a.price,
                       a.rsi,
                       a.candleTime,
                       a.createdAt,
                       a.dismissAt};
}

std::optional<Brevant> BrevantRecord::toAlert() const {
  const auto s = sideFromRawValue(side);
  const auto p = patternFromRawValue(pattern);
  // Both lookups want an exact match, so a side stored as "Long" is refused just like an unknown
  // pattern number.
  if (!s || !p) return std::nullopt;
  return Brevant{id, symbol, granularity, *s, *p, price, rsi, candleTime, createdAt, dismissAt};
}

namespace {

// The readers below share one contract: a missing key or wrong JSON type returns false and leaves
// `out` untouched.
bool readText(const nlohmann::json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readNumber(const nlohmann::json& o, const char* key, double& out) {
  auto it = o.find(key);
  // Accepts integers as well as fractions, which is needed because jsonNumber writes 187.0 as 187.
  if (it == o.end() || !it->is_number()) return false;
  out = it->get<double>();
  return true;
}

bool readInteger(const nlohmann::json& o, const char* key, int64_t& out) {
  auto it = o.find(key);
  if (it == o.end()) return false;
  if (it->is_number_integer()) {
    // The library keeps non-negative parsed integers as unsigned; one above INT64_MAX would turn
    // negative in the conversion below. A fraction such as 7.0 is not an integer here and is
    // refused.
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return false;
    out = it->get<int64_t>();
    return true;
  }
  return false;
}

bool readDate(const nlohmann::json& o, const char* key, Date& out) {
  std::string text;
  if (!readText(o, key, text)) return false;
  auto d = Date::parseISO8601WholeSeconds(text);
  if (!d) return false;
  out = *d;
  return true;
}

// Whole numbers are written without a fraction ("187", not "187.0"), as the history file always had them.
nlohmann::ordered_json jsonNumber(double v) {
  // Below 2^53 (about 9.007e15) a double holds whole numbers exactly, so the cast loses nothing:
  // 187.0 becomes 187, while 187.5 stays a double.
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) return static_cast<int64_t>(v);
  return v;
}

}  // namespace

std::optional<BrevantRecord> BrevantRecord::fromJSON(const nlohmann::json& o) {
  if (!o.is_object()) return std::nullopt;
  BrevantRecord r;
  // Reading stops at the first field that fails, and the partly filled record is dropped with it.
  if (!readText(o, "id", r.id) || !readText(o, "symbol", r.symbol) ||
      !readText(o, "granularity", r.granularity) || !readText(o, "side", r.side) ||
      !readInteger(o, "pattern", r.pattern) || !readNumber(o, "price", r.price) ||
      !readNumber(o, "rsi", r.rsi) || !readDate(o, "candleTime", r.candleTime) ||
      !readDate(o, "createdAt", r.createdAt) || !readDate(o, "dismissAt", r.dismissAt))
    return std::nullopt;
  return r;
}

std::optional<nlohmann::ordered_json> BrevantRecord::toJSON() const {
  // Checked before anything is built, because the library would write NaN or infinity as null,
  // which readNumber then refuses.
  for (double v : {price, rsi, candleTime.epoch(), createdAt.epoch(), dismissAt.epoch()})
    if (!std::isfinite(v)) return std::nullopt;
  // Keys in the record's field order, unsorted, as the history file has always been written.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = id;
  o["symbol"] = symbol;
  o["granularity"] = granularity;
  o["side"] = side;
  o["pattern"] = pattern;
  o["price"] = jsonNumber(price);
  o["rsi"] = jsonNumber(rsi);
  o["candleTime"] = candleTime.iso8601();
  o["createdAt"] = createdAt.iso8601();
  o["dismissAt"] = dismissAt.iso8601();
  // A date outside the four-digit years has no text, and a record with an empty date would make
  // the whole file unreadable: it is refused like a non-finite number.
  for (const char* key : {"candleTime", "createdAt", "dismissAt"})
    if (o[key].get_ref<const std::string&>().empty()) return std::nullopt;
  return o;
}

}  // namespace brevants
