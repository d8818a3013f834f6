#include "settings/Money.h"

#include <cmath>

#include <fmt/format.h>

namespace brevants {

namespace {

// Puts a "," between every three digits of the whole part of an unsigned decimal text.
std::string grouped(std::string digits) {
  const auto point = digits.find('.');
  auto end = point == std::string::npos ? digits.size() : point;
  for (auto i = end; i > 3; i -= 3) digits.insert(i - 3, ",");
  return digits;
}

// The magnitude with `decimals` fraction digits and grouping; empty when it is not finite, as the
// platform's formatter gives no text then and the callers fall back to their plain format.
std::string groupedMagnitude(double amount, int decimals) {
  if (!std::isfinite(amount)) return {};
  return grouped(fmt::format("{:.{}f}", std::fabs(amount), decimals));
}

bool printsNegative(const std::string& magnitude, double amount) {
  return std::signbit(amount) && magnitude.find_first_not_of("0.,") != std::string::npos;
}

}  // namespace

std::string formatDollars(double amount) {
  const std::string magnitude = groupedMagnitude(amount, 2);
  if (magnitude.empty()) return fmt::format("${:.2f}", amount);
  return (printsNegative(magnitude, amount) ? "-$" : "$") + magnitude;
}

std::string formatWholeDollars(double amount) {
  const double rounded = std::round(amount);  // halves away from zero
  const std::string magnitude = groupedMagnitude(rounded, 0);
  if (magnitude.empty()) return fmt::format("${:.0f}", amount);
  return (printsNegative(magnitude, rounded) ? "-$" : "$") + magnitude;
}

std::string formatSignedDollars(double amount) {
  if (std::fabs(amount) < 0.005) return "$0.00";
  const std::string magnitude = groupedMagnitude(amount, 2);
  if (magnitude.empty()) return fmt::format("{}{:.2f}", amount > 0 ? "+$" : "-$", std::fabs(amount));
  return (amount > 0 ? "+$" : "-$") + magnitude;
}

std::string formatGroupedInteger(double value) {
  const std::string magnitude = groupedMagnitude(value, 0);
  if (magnitude.empty()) return fmt::format("{}", value);
  return (printsNegative(magnitude, value) ? "-" : "") + magnitude;
}

}  // namespace brevants
