#pragma once

#include <optional>
#include <string>

#include "platform/Date.h"

namespace brevants {

// The platform's locale date styles (ICU): the user's locale and time zone decide month names,
// separators and the 12- or 24-hour clock.
enum class LocaleDateStyle { none, abbreviated };          // abbreviated: "Mar 14, 2025" in US English
enum class LocaleTimeStyle { none, shortTime, standard };  // "3:30 PM" / "3:30:00 PM"

std::string formatLocaleDate(Date date, LocaleDateStyle dateStyle, LocaleTimeStyle timeStyle);

// Tests fix the locale ("en_US"); nullopt restores the user's. Thread-safe.
void installDateLocale(std::optional<std::string> localeId);

}  // namespace brevants
