#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Format.h"

namespace brevants {
namespace {

TEST(Date, IsoRoundTripAndReferenceEpoch) {
  auto d = Date::parseISO8601("2024-03-01T14:30:05Z");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->epoch(), 1709303405.0);
  EXPECT_EQ(d->iso8601(), "2024-03-01T14:30:05Z");
  EXPECT_EQ(Date::fromReferenceDate(0).iso8601(), "2001-01-01T00:00:00Z");
  EXPECT_DOUBLE_EQ(Date::parseISO8601("2024-03-01T14:30:05.250Z")->epoch(), 1709303405.25);
  EXPECT_EQ(Date::parseISO8601("2024-03-01T09:30:05-05:00")->epoch(), 1709303405.0);
  EXPECT_FALSE(Date::parseISO8601WholeSeconds("2024-03-01T14:30:05.250Z"));
  for (const char* bad : {"", "2024-02-30T00:00:00Z", "2024-03-01 14:30:05Z", "2024-03-01T14:30:05", "x"})
    EXPECT_FALSE(Date::parseISO8601(bad)) << bad;
}

TEST(Date, IsoTextOfTimesFarOutsideTheCalendarIsEmpty) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {-62167219200.0, "0000-01-01T00:00:00Z"},
      {253402300799.0, "9999-12-31T23:59:59Z"},
      {253402300800.0, ""},
      {-62167219201.0, ""},
      {1e300, ""},
      {-1e300, ""},
      {9.3e18, ""},  // beyond 64-bit whole seconds
      {std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Date::fromEpoch(c.seconds).iso8601(), c.text) << c.seconds;
}

TEST(Calendar, NewYorkComponentsAndDaylightSaving) {
  auto ny = TimeZone::newYork();
  auto c = ny.components(*Date::parseISO8601("2024-03-01T14:30:00Z"));  // winter: UTC−5
  EXPECT_EQ(c.hour, 9);
  EXPECT_EQ(c.minute, 30);
  EXPECT_EQ(c.weekday, 6);                                              // Friday
  auto s = ny.components(*Date::parseISO8601("2024-07-01T13:30:00Z"));  // summer: UTC−4
  EXPECT_EQ(s.hour, 9);
  EXPECT_EQ(ny.date(2024, 7, 1, 9, 30).iso8601(), "2024-07-01T13:30:00Z");
  EXPECT_EQ(ny.date(2024, 3, 10, 2, 30).iso8601(), "2024-03-10T07:30:00Z");  // skipped hour moves on
  EXPECT_EQ(ny.date(2024, 13, 1).iso8601(), "2025-01-01T05:00:00Z");
  EXPECT_EQ(ny.format(*Date::parseISO8601("2024-07-01T13:30:07Z"), "yyyyMMdd_HHmmss"), "20240701_093007");
  EXPECT_EQ(ny.format(*Date::parseISO8601("2024-07-01T13:30:07Z"), "yyyy-MM-dd"), "2024-07-01");
}

// A first look-up of a zone can happen on a worker while exit() runs its handlers (the end at exit
// waits there for the work still running). The zone database must still be there: it is made
// before main(), so exit() destroys it after every handler registered since.
void lookUpAZoneNotYetSeen() {
  const auto zone = TimeZone::named("Asia/Kathmandu");
  std::_Exit(zone && zone->name() == "Asia/Kathmandu" ? 0 : 3);
}

void exitAfterAFirstLookUp() {
  std::atexit(lookUpAZoneNotYetSeen);
  (void)TimeZone::local();
  std::exit(1);
}

TEST(Calendar, AZoneLookedUpWhileTheProcessExitsStillFindsTheDatabase) {
  // A fresh run of the program: a forked child would find the database its parent already made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitAfterAFirstLookUp(), ::testing::ExitedWithCode(0), "");
}

TEST(Format, SwiftDoubleText) {
  const std::pair<double, const char*> cases[] = {
      {100.0, "100.0"},
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},
      {123.456, "123.456"},
      {1.5e-7, "1.5e-07"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(swiftDouble(v), text) << v;
}

}  // namespace
}  // namespace brevants
