/*
 * Moves single fields between backtest records and JSON objects. The writer skips numbers and
 * dates that are not finite and notes their paths. The reader answers a bad field with a
 * placeholder and keeps the first error, so a caller can read a whole record straight through and
 * check ok() once at the end. Both hold references to the JSON object they work on, which must
 * outlive them.
 */
#include "backtest/RecordJson.h"

namespace brevants {

namespace {
// Never destroyed: records are read on the run-log queue, which may still run while the process
// exits.
const RecordJson& kEmptyArray = *new const RecordJson(RecordJson::array());
// A lasting instance lets object() return a reference even when the key is absent or holds
// something else.
const RecordJson& kEmptyObject = *new const RecordJson(RecordJson::object());
}  // namespace

void RecordJsonWriter::number(std::string_view key, double value) {
  if (!std::isfinite(value)) return noteNonFinite(key);
  object_[std::string(key)] = value;
}

void RecordJsonWriter::date(std::string_view key, Date value) {
  if (!std::isfinite(value.epoch())) return noteNonFinite(key);
  object_[std::string(key)] = value.iso8601();
}

// With path "portfolio" and key "winRate" the note reads "portfolio.winRate"; at the top level it
// is the key alone. Without a list the field is still left out, only unreported.
void RecordJsonWriter::noteNonFinite(std::string_view key) {
  if (nonFinite_) nonFinite_->push_back(path_.empty() ? std::string(key) : path_ + "." + std::string(key));
}

// After this failure find() returns null for each key, so later reads give their fallback or a
// placeholder instead of touching a value that has no keys.
RecordJsonReader::RecordJsonReader(const RecordJson& object) : object_(object) {
  if (!object_.is_object()) fail("not an object");
}

// A key holding an explicit null counts as found, so it is reported as a wrong value and not as a
// missing key.
const RecordJson* RecordJsonReader::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(std::string(key));
  return it == object_.end() ? nullptr : &*it;
}

bool RecordJsonReader::has(std::string_view key) const {
  return find(key) != nullptr;
}

void RecordJsonReader::fail(std::string message) {
  // Only the first failure is kept, since later ones may merely follow from it.
  if (error_.empty()) error_ = std::move(message);
}

void RecordJsonReader::missing(std::string_view key) {
  fail("missing key \"" + std::string(key) + "\"");
}

void RecordJsonReader::wrongType(std::string_view key) {
  fail("wrong value for key \"" + std::string(key) + "\"");
}

std::optional<int64_t> RecordJsonReader::asInteger(const RecordJson& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    // A whole number written with a fraction part still reads as an integer.
    const double d = v.get<double>();
    // The bound keeps the cast inside the 64-bit range, whose top is about 9.22e18. So 3.0 reads
    // as 3, while 3.5 and 1e19 are refused.
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

bool RecordJsonReader::boolean(std::string_view key, std::optional<bool> fallback) {
  const RecordJson* v = find(key);
  // The comma expression records the failure first and then yields the placeholder value.
  if (!v) return fallback ? *fallback : (missing(key), false);
  if (!v->is_boolean()) return wrongType(key), false;
  return v->get<bool>();
}

int64_t RecordJsonReader::integer(std::string_view key, std::optional<int64_t> fallback) {
  const RecordJson* v = find(key);
  if (!v) return fallback ? *fallback : (missing(key), 0);
  if (auto i = asInteger(*v)) return *i;
  wrongType(key);
  return 0;
}

// Integers are accepted too, so a stored 5 reads as 5.0.
double RecordJsonReader::number(std::string_view key, std::optional<double> fallback) {
  const RecordJson* v = find(key);
  if (!v) return fallback ? *fallback : (missing(key), 0.0);
  // A number too large for a double parses as infinity, which no writer could have written.
  if (!v->is_number() || !std::isfinite(v->get<double>())) return wrongType(key), 0.0;
  return v->get<double>();
}

std::string RecordJsonReader::text(std::string_view key, std::optional<std::string> fallback) {
  const RecordJson* v = find(key);
  if (!v) return fallback ? *fallback : (missing(key), std::string());
  if (!v->is_string()) return wrongType(key), std::string();
  return v->get<std::string>();
}

Date RecordJsonReader::date(std::string_view key, std::optional<Date> fallback) {
  const RecordJson* v = find(key);
  if (!v) return fallback ? *fallback : (missing(key), Date());
  if (v->is_string())
    if (auto d = Date::parseISO8601(v->get_ref<const std::string&>())) return *d;
  // Reached both for a value that is not text and for text that does not parse as a date.
  wrongType(key);
  return Date();
}

// Only an absent key gives nullopt. A value of the wrong type still fails the record and comes
// back as 0, so the result must not be used before ok() is checked.
std::optional<int64_t> RecordJsonReader::optionalInteger(std::string_view key) {
  if (!has(key)) return std::nullopt;
  return integer(key);
}

std::optional<double> RecordJsonReader::optionalNumber(std::string_view key) {
  if (!has(key)) return std::nullopt;
  return number(key);
}

std::optional<std::string> RecordJsonReader::optionalText(std::string_view key) {
  if (!has(key)) return std::nullopt;
  return text(key);
}

std::optional<Date> RecordJsonReader::optionalDate(std::string_view key) {
  if (!has(key)) return std::nullopt;
  return date(key);
}

// The reference points into the source JSON or at the lasting empty array, so a caller can loop
// over it without checking for failure first.
const RecordJson& RecordJsonReader::array(std::string_view key) {
  const RecordJson* v = find(key);
  if (!v) return missing(key), kEmptyArray;
  if (!v->is_array()) return wrongType(key), kEmptyArray;
  return *v;
}

const RecordJson& RecordJsonReader::object(std::string_view key) {
  const RecordJson* v = find(key);
  if (!v) return missing(key), kEmptyObject;
  if (!v->is_object()) return wrongType(key), kEmptyObject;
  return *v;
}

// One element that is not text fails the record and discards the elements already read, so a
// partial list is not returned.
std::vector<std::string> RecordJsonReader::texts(std::string_view key) {
  std::vector<std::string> out;
  for (const auto& v : array(key)) {
    if (!v.is_string()) return wrongType(key), std::vector<std::string>{};
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::vector<int64_t> RecordJsonReader::integers(std::string_view key) {
  std::vector<int64_t> out;
  for (const auto& v : array(key)) {
    auto i = asInteger(v);
    if (!i) return wrongType(key), std::vector<int64_t>{};
    out.push_back(*i);
  }
  return out;
}

}  // namespace brevants
