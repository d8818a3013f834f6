/*
 * Converts between Date and ISO 8601 text, with the date library doing the calendar arithmetic.
 * Both public parsers go through parse, which reads fields at fixed positions, checks the date and
 * time, applies the fraction and the offset, and refuses text with anything left over.
 */
#include "platform/Date.h"

#include <date/date.h>

#include <fmt/format.h>
#include <charconv>
#include <cmath>

namespace brevants {

std::string Date::iso8601() const {
  using namespace std::chrono;
  // The text has four year digits: a time outside years 0000 to 9999 (or no time at all) has
  // no text, and converting it to whole seconds could overflow.
  constexpr double kFirst = -62167219200.0;  // 0000-01-01T00:00:00Z
  constexpr double kEnd = 253402300800.0;    // 10000-01-01T00:00:00Z
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(seconds_ >= kFirst && seconds_ < kEnd)) return {};
  // Floor rather than a plain cast: -0.5 gives -1 and so 1969-12-31T23:59:59Z, where a cast would
  // give 0.
  const auto whole = static_cast<long long>(std::floor(seconds_));
  const sys_seconds tp{seconds{whole}};
  const auto day = floor<days>(tp);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss hms{tp - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", int(ymd.year()), unsigned(ymd.month()),
                     unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

namespace {

// Fixed-width fields of at most four digits: summed in place, as a bars page has thousands.
bool readInt(std::string_view text, size_t pos, size_t len, int& out) {
  // Too short a text or a character that is not a digit, sign and blank included, fails and leaves
  // out unchanged.
  if (pos + len > text.size()) return false;
  int value = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

std::optional<Date> parse(std::string_view text, bool strict) {
  using namespace std::chrono;
  int y, mo, d, h, mi, s;
  // The shortest form, up to and including the Z, has 20 characters; this also keeps the fixed
  // indexes below in range.
  if (text.size() < 20) return std::nullopt;
  if (!readInt(text, 0, 4, y) || text[4] != '-' || !readInt(text, 5, 2, mo) || text[7] != '-' ||
      !readInt(text, 8, 2, d) || text[10] != 'T' || !readInt(text, 11, 2, h) || text[13] != ':' ||
      !readInt(text, 14, 2, mi) || text[16] != ':' || !readInt(text, 17, 2, s))
    return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{unsigned(mo)}, date::day{unsigned(d)}};
  // ok() refuses days such as February 30. Second 60, a leap second, passes and counts as second 0
  // of the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  size_t pos = 19;
  double fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    if (strict) return std::nullopt;
    size_t start = ++pos;
    double scale = 0.1;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // For ".25" this adds 2 * 0.1 and then 5 * 0.01.
      fraction += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int offsetSeconds = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (!strict && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    const int sign = text[pos] == '-' ? -1 : 1;
    if (!readInt(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !readInt(text, pos + 4, 2, om))
      return std::nullopt;
    offsetSeconds = sign * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  const auto daysSinceEpoch = date::sys_days{ymd}.time_since_epoch().count();
  // The fields are local to the offset, so it is subtracted: 14:30:00+02:00 has offset 7200 and
  // becomes 12:30:00 UTC.
  const double secs = double(daysSinceEpoch) * 86400.0 + h * 3600 + mi * 60 + s - offsetSeconds;
  return Date::fromEpoch(secs + fraction);
}

}  // namespace

std::optional<Date> Date::parseISO8601(std::string_view text) {
  return parse(text, false);
}
std::optional<Date> Date::parseISO8601WholeSeconds(std::string_view text) {
  return parse(text, true);
}

}  // namespace brevants
