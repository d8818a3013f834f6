#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "ui/AlertCountdown.h"

namespace brevants {

// The time of an alert: the short time alone within the current day of the user's calendar,
// else abbreviated month, day and time ("9:41 AM", "Mar 4, 9:41 AM").
QString alertTimeText(Date date, Date now);
QString alertTimeText(Date date);
// The short time alone ("10:42 AM").
QString alertShortTimeText(Date date);

// "$1234.50"; "—" when there is no price or it is not a finite number.
QString dollarText(std::optional<double> price);
// "+1.25%", "-0.40%".
QString signedPercentText(double percent);
// "%.1f", or "—" when absent.
QString oneDecimalText(std::optional<double> value);

inline const QString kEmDash = QStringLiteral("—");

}  // namespace brevants
