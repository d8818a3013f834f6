/*
 * Lets std::to_chars pick the digits and then adjusts the layout by hand.
 */
#include "platform/Format.h"

#include <charconv>
#include <cmath>

namespace brevants {

std::string swiftDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero lies below the fixed range, so it is settled here; -0.0 compares equal to 0 and only
  // signbit tells them apart.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const double mag = std::fabs(value);
  char buf[64];
  if (mag >= 1e-4 && mag < 1e16) {
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  // Shortest round-trip digits, then Swift's exponent layout: at least two exponent digits.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  auto e = s.find('e');
  std::string mantissa = s.substr(0, e);
  std::string exponent = s.substr(e + 1);
  char sign = '+';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
    sign = exponent[0];
    exponent.erase(0, 1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
  // Leading zeros went first, so "05" became "5" and is padded back to "05", while "100" keeps its
  // three digits.
  if (exponent.size() < 2) exponent.insert(0, "0");
  return mantissa + "e" + sign + exponent;
}

}  // namespace brevants
