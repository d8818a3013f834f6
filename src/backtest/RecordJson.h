#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/BacktestEnums.h"
#include "platform/Date.h"

namespace brevants {

// The coded form of the backtest records: one JSON object per record, one key per field named as
// the field, dates as ISO-8601 text, enumerations as their raw text, absent optionals left out.

using RecordJson = nlohmann::json;

// Writes the fields of one object. JSON has no form for a number that is not finite, so such a
// field is left out and its path noted, rather than losing the whole record.
class RecordJsonWriter {
 public:
  RecordJsonWriter(RecordJson& object, std::string path, std::vector<std::string>* nonFinite)
      : object_(object), path_(std::move(path)), nonFinite_(nonFinite) {}

  void number(std::string_view key, double value);
  void date(std::string_view key, Date value);
  void optionalNumber(std::string_view key, const std::optional<double>& value) {
    if (value) number(key, *value);
  }
  void optionalDate(std::string_view key, const std::optional<Date>& value) {
    if (value) date(key, *value);
  }
  template <typename T>
  void value(std::string_view key, const T& v) {
    object_[std::string(key)] = v;
  }
  template <typename T>
  void optionalValue(std::string_view key, const std::optional<T>& v) {
    if (v) object_[std::string(key)] = *v;
  }
  template <typename E>
  void raw(std::string_view key, E value) {
    object_[std::string(key)] = std::string(rawValue(value));
  }
  // A writer for a nested object or array element, whose path continues this one's.
  RecordJsonWriter nested(RecordJson& child, std::string_view name) const {
    return RecordJsonWriter(child, path_.empty() ? std::string(name) : path_ + "." + std::string(name),
                            nonFinite_);
  }

 private:
  void noteNonFinite(std::string_view key);

  RecordJson& object_;
  std::string path_;
  std::vector<std::string>* nonFinite_;
};

// Reads the fields of one object. A required key that is missing, or any value of the wrong type,
// marks the whole record as failed; an optional key that is missing takes the caller's default.
class RecordJsonReader {
 public:
  explicit RecordJsonReader(const RecordJson& object);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool has(std::string_view key) const;
  void fail(std::string message);

  bool boolean(std::string_view key, std::optional<bool> fallback = std::nullopt);
  int64_t integer(std::string_view key, std::optional<int64_t> fallback = std::nullopt);
  double number(std::string_view key, std::optional<double> fallback = std::nullopt);
  std::string text(std::string_view key, std::optional<std::string> fallback = std::nullopt);
  Date date(std::string_view key, std::optional<Date> fallback = std::nullopt);
  std::optional<int64_t> optionalInteger(std::string_view key);
  std::optional<double> optionalNumber(std::string_view key);
  std::optional<std::string> optionalText(std::string_view key);
  std::optional<Date> optionalDate(std::string_view key);
  std::vector<std::string> texts(std::string_view key);
  std::vector<int64_t> integers(std::string_view key);
  // The array under a required key; an empty list (and a failure) when it is not one.
  const RecordJson& array(std::string_view key);
  // The object under a required key; an empty object (and a failure) when it is not one.
  const RecordJson& object(std::string_view key);

  template <typename E>
  E raw(std::string_view key, std::optional<E> fallback = std::nullopt) {
    return parsed<E>(
        key, [](std::string_view text) { return fromRawValue<E>(text); }, fallback);
  }
  // An enumeration read by its own parser of raw texts.
  template <typename E, typename Parse>
  E parsed(std::string_view key, Parse parse, std::optional<E> fallback = std::nullopt) {
    if (!has(key)) {
      if (fallback) return *fallback;
      missing(key);
      return E{};
    }
    const RecordJson* v = find(key);
    if (v->is_string())
      if (std::optional<E> e = parse(v->get_ref<const std::string&>())) return *e;
    wrongType(key);
    return E{};
  }

 private:
  const RecordJson* find(std::string_view key) const;
  void missing(std::string_view key);
  void wrongType(std::string_view key);
  static std::optional<int64_t> asInteger(const RecordJson& v);

  const RecordJson& object_;
  std::string error_;
};

}  // namespace brevants
