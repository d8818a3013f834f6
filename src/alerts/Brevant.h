#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/Date.h"
#include "signals/Pattern.h"

namespace brevants {

// One alert: a pattern confirmed on one card's newest candle. Built only by the alert signal
// engine, rebuilt from the history file by the feed; never changed afterwards.
struct Brevant {
  // `long` and `short` are C++ keywords, hence the trailing underscore; the texts stay "long"/"short".
  enum class Side { long_, short_ };

  std::string id;
  std::string symbol;
  std::string granularity;
  Side side = Side::long_;
  Pattern pattern = Pattern::five;
  double price = 0;
  double rsi = 0;
  Date candleTime;
  Date createdAt;
  Date dismissAt;

  bool operator==(const Brevant&) const = default;

  // The short family name the cards show ("Pattern 7", "Hammer / Shooting Star").
  std::string patternFamilyLabel() const;
};

std::string_view sideRawValue(Brevant::Side side);
std::optional<Brevant::Side> sideFromRawValue(std::string_view text);

// symbol|granularity|pattern number|long or short|whole epoch seconds of the candle's start.
// The candle time is part of it, so one candle raises a pattern and side at most once.
std::string alertId(std::string_view symbol, std::string_view granularity, Pattern pattern,
                    Brevant::Side side, Date candleTime);

// Pattern-family label shared by the cards and the phone text.
std::string patternFamilyLabel(Pattern pattern);

// The stored form of an alert in "AlertHistory.json": side as text, pattern as its number.
struct BrevantRecord {
  std::string id;
  std::string symbol;
  std::string granularity;
  std::string side;
  int64_t pattern = 0;
  double price = 0;
  double rsi = 0;
  Date candleTime;
  Date createdAt;
  Date dismissAt;

  bool operator==(const BrevantRecord&) const = default;

  static BrevantRecord from(const Brevant& alert);
  // Absent when the side text or the pattern number names no case: such a record is skipped.
  std::optional<Brevant> toAlert() const;

  // Every key is required with its JSON type and dates are whole-second ISO-8601 texts;
  // anything else fails, as the history file's reader expects.
  static std::optional<BrevantRecord> fromJSON(const nlohmann::json& object);
  // Absent when a number is not finite: JSON has no form for it, so the record cannot be encoded.
  std::optional<nlohmann::ordered_json> toJSON() const;
};

// One card's digest of the alert history.
struct AlertCardHistorySummary {
  Brevant::Side lastSide = Brevant::Side::long_;
  Date lastAt;
  int64_t todayCount = 0;
  int64_t totalCount = 0;

  bool operator==(const AlertCardHistorySummary&) const = default;
};

}  // namespace brevants
