#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace brevants {

// A point in time as seconds since 1970-01-01 UTC. The system computes with fractional seconds
// in double precision, so that is the representation; some stored formats count from
// 2001-01-01 instead and convert explicitly.
class Date {
 public:
  static constexpr double kReferenceDateOffset = 978307200.0;  // 2001-01-01 − 1970-01-01

  constexpr Date() = default;
  static constexpr Date fromEpoch(double seconds) { return Date(seconds); }
  static constexpr Date fromReferenceDate(double seconds) { return Date(seconds + kReferenceDateOffset); }

  constexpr double epoch() const { return seconds_; }
  constexpr double sinceReferenceDate() const { return seconds_ - kReferenceDateOffset; }

  constexpr Date adding(double seconds) const { return Date(seconds_ + seconds); }
  constexpr double secondsSince(Date other) const { return seconds_ - other.seconds_; }

  constexpr auto operator<=>(const Date&) const = default;
  constexpr bool operator==(const Date&) const = default;

  // "2024-03-01T14:30:00Z": UTC, whole seconds (fractions are truncated toward the past). Empty
  // for a time that is not finite or lies outside the years 0000 to 9999.
  std::string iso8601() const;
  // Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)". Fractions are kept.
  static std::optional<Date> parseISO8601(std::string_view text);
  // The strict form of the stored files: whole seconds and "Z" only.
  static std::optional<Date> parseISO8601WholeSeconds(std::string_view text);

 private:
  explicit constexpr Date(double seconds) : seconds_(seconds) {}
  double seconds_ = 0;
};

}  // namespace brevants
