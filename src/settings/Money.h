#pragma once

#include <string>

namespace brevants {

// Money texts in US dollars, US English form whatever the user's locale: "$" in front, "," every
// three digits, "." before the cents, "-" in front of the "$" for negative amounts.

// "$1,234.50".
std::string formatDollars(double amount);
// Rounded half away from zero to whole dollars: "$1,235".
std::string formatWholeDollars(double amount);
// "+$1,234.50" or "-$1,234.50"; "$0.00" for amounts that round to no cent.
std::string formatSignedDollars(double amount);
// A decimal with grouping and no fraction: "12,346".
std::string formatGroupedInteger(double value);

}  // namespace brevants
