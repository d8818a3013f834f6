#pragma once

#include <string>

#include <fmt/format.h>

namespace brevants {

// A double as Swift's default description writes it: the shortest text that reads back to the
// same value, with ".0" on whole numbers ("100.0") and exponent form outside 1e-4 ≤ |x| < 1e16
// ("1e-05", "1e+16"); "nan", "inf", "-inf" for non-finite values.
std::string swiftDouble(double value);

}  // namespace brevants
