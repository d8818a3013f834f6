/*
 * Formats an instant as local date and time text through ICU, in the locale installed here or else
 * in ICU's default one. The installed id is the only shared state: each call settles its locale
 * under the mutex, then builds and uses its own formatter outside the lock, so a new locale takes
 * effect from the next call on.
 */
#include "platform/LocaleDates.h"

#include <memory>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/Calendar.h"

namespace brevants {

namespace {

std::mutex localeMutex;
// Never destroyed: any thread may write a date while the process exits.
std::optional<std::string>& installedLocale() {
  static auto* locale = new std::optional<std::string>;
  return *locale;
}

icu::DateFormat::EStyle icuStyle(LocaleDateStyle style) {
  return style == LocaleDateStyle::none ? icu::DateFormat::kNone : icu::DateFormat::kMedium;
}

icu::DateFormat::EStyle icuStyle(LocaleTimeStyle style) {
  switch (style) {
    case LocaleTimeStyle::none:
      return icu::DateFormat::kNone;
    case LocaleTimeStyle::shortTime:
      return icu::DateFormat::kShort;
    case LocaleTimeStyle::standard:
      return icu::DateFormat::kMedium;
  }
  return icu::DateFormat::kNone;
}

}  // namespace

void installDateLocale(std::optional<std::string> localeId) {
  std::lock_guard lock(localeMutex);
  installedLocale() = std::move(localeId);
}

std::string formatLocaleDate(Date date, LocaleDateStyle dateStyle, LocaleTimeStyle timeStyle) {
  icu::Locale locale;
  {
    std::lock_guard lock(localeMutex);
    locale = installedLocale() ? icu::Locale::createFromName(installedLocale()->c_str())
                               : icu::Locale::getDefault();
  }
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
  // ICU hands back null when it cannot build a formatter; the ISO text then stands in for the
  // localized one.
  if (!format) return date.iso8601();
  // The formatter takes ownership of the zone, so nothing deletes it here. Without this step ICU's
  // own default zone would apply.
  format->adoptTimeZone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(TimeZone::local().name())));
  icu::UnicodeString text;
  // ICU counts milliseconds where epoch() counts seconds: 1.5 becomes 1500.
  format->format(static_cast<UDate>(date.epoch() * 1000.0), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace brevants
