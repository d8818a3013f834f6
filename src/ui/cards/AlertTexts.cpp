/*
 * Turns dates, prices and indicator values into short display strings. Times follow the user's
 * locale and the local time zone, while numbers go through fmt and keep a decimal point in every
 * locale. Missing or non-finite prices and values, and non-finite dates, come out as a dash.
 */
#include "ui/cards/AlertTexts.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>

#include <fmt/format.h>

#include "platform/Calendar.h"
#include "platform/Clock.h"

namespace brevants {

namespace {

// The user's locale; the bare "C" locale of a minimal session reads like English (United States),
// whose short time has no seconds.
QLocale userLocale() {
  const QLocale locale;
  if (locale.language() == QLocale::C) return QLocale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

}  // namespace

QString alertShortTimeText(Date date) {
  if (!std::isfinite(date.epoch())) return kEmDash;
  const DateComponents c = TimeZone::local().components(date);
  return userLocale().toString(QTime(c.hour, c.minute), QLocale::ShortFormat);
}

QString alertTimeText(Date date, Date now) {
  if (!std::isfinite(date.epoch())) return kEmDash;
  const TimeZone zone = TimeZone::local();
  const DateComponents c = zone.components(date);
  const QLocale locale = userLocale();
  const QString time = locale.toString(QTime(c.hour, c.minute), QLocale::ShortFormat);
  // On the same local day the time is enough, such as "2:05 PM"; otherwise, or when now isn't
  // finite, the day goes in front, as in "Mar 3, 2:05 PM".
  if (std::isfinite(now.epoch()) && zone.isSameDay(date, now)) return time;
  const QString day = locale.toString(QDate(c.year, c.month, c.day), QStringLiteral("MMM d"));
  return day + QStringLiteral(", ") + time;
}

QString alertTimeText(Date date) {
  return alertTimeText(date, now());
}

QString dollarText(std::optional<double> price) {
  if (!price || !std::isfinite(*price)) return kEmDash;
  // Two decimals without grouping: 1234.5 gives "$1234.50".
  return QString::fromStdString(fmt::format("${:.2f}", *price));
}

QString signedPercentText(double percent) {
  // The plus flag writes the sign for gains and zero too: 1.5 gives "+1.50%" and 0 gives "+0.00%".
  return QString::fromStdString(fmt::format("{:+.2f}%", percent));
}

QString oneDecimalText(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return kEmDash;
  return QString::fromStdString(fmt::format("{:.1f}", *value));
}

}  // namespace brevants
