/*
 * Three small enums and their conversion to and from text, usable at compile time. rawValue turns
 * a case into its text through a switch, and fromRawValue goes back by comparing the given text
 * with rawValue of each listed case, so the spelling lives in one place. A new case needs both a
 * switch entry and a place in the matching list, or it can be written but not read back.
 */
#pragma once

#include <optional>
#include <string_view>

namespace brevants {

// Compounding choices of a backtest; the settings store keeps their raw texts, which equal the
// case names.
enum class BacktestCompoundingPeriod { off, monthly, quarterly };
enum class BacktestCompoundingAllocation { sharedEqual, perCard };
enum class BacktestCompoundTaxMode { off, capitalGains, businessIncome };

constexpr std::string_view rawValue(BacktestCompoundingPeriod value) {
  switch (value) {
    case BacktestCompoundingPeriod::off:
      return "off";
    case BacktestCompoundingPeriod::monthly:
      return "monthly";
    case BacktestCompoundingPeriod::quarterly:
      return "quarterly";
  }
  // Reached only by a value outside the listed cases, such as a cast integer.
  return "off";
}

constexpr std::string_view rawValue(BacktestCompoundingAllocation value) {
  switch (value) {
    case BacktestCompoundingAllocation::sharedEqual:
      return "sharedEqual";
    case BacktestCompoundingAllocation::perCard:
      return "perCard";
  }
  return "sharedEqual";
}

constexpr std::string_view rawValue(BacktestCompoundTaxMode value) {
  switch (value) {
    case BacktestCompoundTaxMode::off:
      return "off";
    case BacktestCompoundTaxMode::capitalGains:
      return "capitalGains";
    case BacktestCompoundTaxMode::businessIncome:
      return "businessIncome";
  }
  return "off";
}

// The case of a raw text; absent for a text that names no case.
template <typename E>
std::optional<E> fromRawValue(std::string_view text);

// The enum appears only in the return type, so a caller has to name it as the template argument.
template <>
constexpr std::optional<BacktestCompoundingPeriod> fromRawValue(std::string_view text) {
  for (auto v : {BacktestCompoundingPeriod::off, BacktestCompoundingPeriod::monthly,
                 BacktestCompoundingPeriod::quarterly})
    if (rawValue(v) == text) return v;
  // The match is exact and case-sensitive: "Monthly" ends here, "monthly" does not.
  return std::nullopt;
}

template <>
constexpr std::optional<BacktestCompoundingAllocation> fromRawValue(std::string_view text) {
  for (auto v : {BacktestCompoundingAllocation::sharedEqual, BacktestCompoundingAllocation::perCard})
    if (rawValue(v) == text) return v;
  return std::nullopt;
}

template <>
constexpr std::optional<BacktestCompoundTaxMode> fromRawValue(std::string_view text) {
  for (auto v : {BacktestCompoundTaxMode::off, BacktestCompoundTaxMode::capitalGains,
                 BacktestCompoundTaxMode::businessIncome})
    if (rawValue(v) == text) return v;
  return std::nullopt;
}

}  // namespace brevants
