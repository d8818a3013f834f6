#include "platform/Calendar.h"

#include <langinfo.h>
#include <locale.h>

#include <date/tz.h>
#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace brevants {

namespace {

const date::time_zone* tz(const void* p) {
  return static_cast<const date::time_zone*>(p);
}

// The zones handed out are the process's own, loaded once and never freed. The date library's
// database is a static that an exit() destroys while threads of ours may still be turning a time
// into a New York day (the audit queue naming its file); a zone kept here outlives them all.
// Unknown names throw, as the library's look-up does.
const date::time_zone* keptZone(std::string_view name) {
  static auto* mutex = new std::mutex;
  static auto* kept = new std::map<std::string, const date::time_zone*, std::less<>>;
  std::lock_guard lock(*mutex);
  if (const auto found = kept->find(name); found != kept->end()) return found->second;
  const date::time_zone* listed = date::locate_zone(name);
  for (const auto& [keptName, zone] : *kept)
    if (zone->name() == listed->name()) return kept->emplace(name, zone).first->second;
  auto* zone = new date::time_zone(listed->name(), date::detail::undocumented{});
  // Loads the zone's transitions now, while the library's tz folder name still exists.
  zone->get_info(date::sys_seconds{});
  return kept->emplace(name, zone).first->second;
}

// The library's database is itself a static, made at its first use. exit() destroys statics in the
// reverse order of their making, interleaved with its handlers: made later than the end at exit
// that waits for work still running, it would be gone under a task's first look-up of a zone
// during that wait. Made before main(), it outlasts every handler.
[[maybe_unused]] const bool zonesLoaded = [] {
  try {
    (void)date::get_tzdb();
  } catch (...) {
    // No zone database: each look-up fails on its own.
  }
  return true;
}();

std::mutex localMutex;
const date::time_zone* installedLocal = nullptr;

const date::time_zone* systemLocal() {
  static const date::time_zone* zone = [] {
    try {
      if (const char* env = std::getenv("TZ"); env && *env) {
        std::string_view name = env;
        if (name.front() == ':') name.remove_prefix(1);
        return keptZone(name);
      }
      return keptZone(date::current_zone()->name());
    } catch (...) {
      return keptZone("UTC");
    }
  }();
  return zone;
}

}  // namespace

TimeZone TimeZone::utc() {
  static const auto* zone = keptZone("UTC");
  return TimeZone(zone);
}

TimeZone TimeZone::newYork() {
  static const auto* zone = keptZone("America/New_York");
  return TimeZone(zone);
}

TimeZone TimeZone::local() {
  std::lock_guard lock(localMutex);
  return TimeZone(installedLocal ? installedLocal : systemLocal());
}

void TimeZone::installLocal(std::optional<std::string> name) {
  const date::time_zone* zone = nullptr;
  if (name) zone = keptZone(*name);
  std::lock_guard lock(localMutex);
  installedLocal = zone;
}

std::optional<TimeZone> TimeZone::named(std::string_view name) {
  try {
    return TimeZone(keptZone(name));
  } catch (...) {
    return std::nullopt;
  }
}

const std::string& TimeZone::name() const {
  return tz(zone_)->name();
}

DateComponents TimeZone::components(Date d) const {
  using namespace std::chrono;
  DateComponents c;
  const double secs = d.epoch();
  if (!std::isfinite(secs) || std::fabs(secs) > 1e13) return c;
  const double whole = std::floor(secs);
  const sys_seconds tp{seconds{static_cast<long long>(whole)}};
  const auto local = tz(zone_)->to_local(tp);
  const auto day = floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss hms{local - day};
  c.year = int(ymd.year());
  c.month = int(unsigned(ymd.month()));
  c.day = int(unsigned(ymd.day()));
  c.hour = int(hms.hours().count());
  c.minute = int(hms.minutes().count());
  c.second = int(hms.seconds().count());
  c.weekday = int(date::weekday{day}.c_encoding()) + 1;
  c.fraction = secs - whole;
  return c;
}

Date TimeZone::date(int year, int month, int day, int hour, int minute, int second) const {
  using namespace std::chrono;
  // Month and day overflow roll over as calendars do (month 13 is January of the next year).
  const date::year_month ym = date::year{year} / date::month{1} + date::months{month - 1};
  const date::local_days base{ym / date::day{1}};
  const auto local = base + date::days{day - 1} + hours{hour} + minutes{minute} + seconds{second};
  const auto info = tz(zone_)->get_info(local);
  // A skipped time keeps the offset before the gap (so it moves forward); an ambiguous one takes
  // the first offset, which is the earlier instant.
  const sys_seconds sys{local.time_since_epoch() - info.first.offset};
  return Date::fromEpoch(double(sys.time_since_epoch().count()));
}

Date TimeZone::startOfDay(Date d) const {
  auto c = components(d);
  return date(c.year, c.month, c.day);
}

bool TimeZone::isSameDay(Date a, Date b) const {
  auto ca = components(a), cb = components(b);
  return ca.year == cb.year && ca.month == cb.month && ca.day == cb.day;
}

std::string TimeZone::format(Date d, std::string_view pattern) const {
  const auto c = components(d);
  std::string out;
  size_t i = 0;
  auto run = [&](char ch) {
    size_t n = 0;
    while (i + n < pattern.size() && pattern[i + n] == ch) ++n;
    return n;
  };
  while (i < pattern.size()) {
    const char ch = pattern[i];
    if (ch == '\'') {
      size_t end = pattern.find('\'', i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t n = run(ch);
    switch (ch) {
      case 'y':
        out += n == 2 ? fmt::format("{:02d}", c.year % 100) : fmt::format("{:04d}", c.year);
        break;
      case 'M':
        out += fmt::format("{:0{}d}", c.month, n);
        break;
      case 'd':
        out += fmt::format("{:0{}d}", c.day, n);
        break;
      case 'H':
        out += fmt::format("{:0{}d}", c.hour, n);
        break;
      case 'm':
        out += fmt::format("{:0{}d}", c.minute, n);
        break;
      case 's':
        out += fmt::format("{:0{}d}", c.second, n);
        break;
      case 'S':
        out += fmt::format("{:03d}", int(c.fraction * 1000)).substr(0, n);
        break;
      default:
        out.append(pattern.substr(i, n));
        break;
    }
    i += n;
  }
  return out;
}

namespace {

std::mutex dayPeriodMutex;
// Never destroyed, like the zones: any thread may write a clock time while the process exits.
std::optional<DayPeriodSymbols>& installedDayPeriods() {
  static auto* installed = new std::optional<DayPeriodSymbols>;
  return *installed;
}

DayPeriodSymbols localeDayPeriods() {
  DayPeriodSymbols symbols;
  locale_t locale = ::newlocale(LC_TIME_MASK, "", locale_t(0));
  if (!locale) return symbols;  // the environment names a locale this system does not have
  const std::string am = ::nl_langinfo_l(AM_STR, locale);
  const std::string pm = ::nl_langinfo_l(PM_STR, locale);
  ::freelocale(locale);
  if (!am.empty() && !pm.empty()) symbols = {am, pm};
  return symbols;
}

}  // namespace

DayPeriodSymbols dayPeriodSymbols() {
  static const auto& fromLocale = *new const DayPeriodSymbols(localeDayPeriods());
  std::lock_guard lock(dayPeriodMutex);
  return installedDayPeriods() ? *installedDayPeriods() : fromLocale;
}

void installDayPeriodSymbols(std::optional<DayPeriodSymbols> symbols) {
  std::lock_guard lock(dayPeriodMutex);
  installedDayPeriods() = std::move(symbols);
}

}  // namespace brevants
