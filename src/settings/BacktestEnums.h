#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brevants {

// The backtest engine's compounding choices. They live beside the settings store, which keeps
// them and which the backtest library builds on; analytics sends them by their raw texts, which
// equal the case names.

enum class BacktestCompoundingPeriod { off, monthly, quarterly };
enum class BacktestCompoundingAllocation { sharedEqual, perCard };
enum class BacktestCompoundTaxMode { off, capitalGains, businessIncome };

inline constexpr std::array<BacktestCompoundingPeriod, 3> allBacktestCompoundingPeriods{
    BacktestCompoundingPeriod::off, BacktestCompoundingPeriod::monthly, BacktestCompoundingPeriod::quarterly};
inline constexpr std::array<BacktestCompoundingAllocation, 2> allBacktestCompoundingAllocations{
    BacktestCompoundingAllocation::sharedEqual, BacktestCompoundingAllocation::perCard};
inline constexpr std::array<BacktestCompoundTaxMode, 3> allBacktestCompoundTaxModes{
    BacktestCompoundTaxMode::off, BacktestCompoundTaxMode::capitalGains,
    BacktestCompoundTaxMode::businessIncome};

constexpr std::string_view rawValue(BacktestCompoundingPeriod value) {
  switch (value) {
    case BacktestCompoundingPeriod::off:
      return "off";
    case BacktestCompoundingPeriod::monthly:
      return "monthly";
    case BacktestCompoundingPeriod::quarterly:
      return "quarterly";
  }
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

// Exact, case-sensitive match of a raw text against the cases; anything else is no value.
template <typename Enum, std::size_t N>
constexpr std::optional<Enum> enumFromRaw(const std::array<Enum, N>& cases, std::string_view raw) {
  for (Enum value : cases)
    if (rawValue(value) == raw) return value;
  return std::nullopt;
}

// The case of a raw text; absent for a text that names no case.
template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view text);

template <>
constexpr std::optional<BacktestCompoundingPeriod> fromRawValue(std::string_view text) {
  return enumFromRaw(allBacktestCompoundingPeriods, text);
}

template <>
constexpr std::optional<BacktestCompoundingAllocation> fromRawValue(std::string_view text) {
  return enumFromRaw(allBacktestCompoundingAllocations, text);
}

template <>
constexpr std::optional<BacktestCompoundTaxMode> fromRawValue(std::string_view text) {
  return enumFromRaw(allBacktestCompoundTaxModes, text);
}

}  // namespace brevants
