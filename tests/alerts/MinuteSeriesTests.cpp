#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "AlertTestSupport.h"
#include "alerts/MinuteSeries.h"
#include "signals/Resampling.h"

namespace brevants {
namespace {

const Date kStart = Date::fromEpoch(1767628800.0);  // an hour boundary
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

Candlestick at(double seconds, double price = 10) {
  return Candlestick(price, price + 1, price - 1, price + 0.5, kStart.adding(seconds), 100);
}

// A series's resampler and bucket tallies must give what the checked resampler gives on the same
// candles, and may skip the order check only where the series is truly in time order with finite
// times. (Debug builds also compare each tally with a walk over the series as it is asked.)
TEST(MinuteSeries, ResamplesAsTheCheckedResamplerAndTrustsOnlyTheOrderItKept) {
  const auto hours = testing::quietSeries(kStart, 300);
  struct Case {
    std::string name;
    std::function<void(MinuteSeries&)> fill;
    bool kept;  // whether the order check may be skipped
  };
  const std::vector<Case> cases{
      {"assigned in order", [&](MinuteSeries& s) { s.assign(hours); }, true},
      {"streamed in order, a minute revised, the front trimmed and compacted",
       [&](MinuteSeries& s) {
         for (const auto& candle : hours) s.merge(candle, 120);
         s.merge(at(299 * 60.0, 42), 120);
       },
       true},
      {"streamed while its buckets are tallied, revised in place, trimmed and compacted",
       [&](MinuteSeries& s) {
         s.assign(std::span(hours).first(100));
         for (const char* g : {"1m", "3m", "5m", "15m", "1h"}) s.fullBuckets(g, 500);
         for (const auto& candle : std::span(hours).subspan(100)) s.merge(candle, 120);
         s.merge(at(299 * 60.0, 42), 120);    // the same minute again: its bucket stays
         s.merge(at(299 * 60.0 + 0.5), 120);  // a time within the second: counted afresh
         for (const char* g : {"3m", "1h"}) s.fullBuckets(g, 500);
         s.merge(at(300 * 60.0), 115);  // a shorter keep drops several at once
       },
       true},
      {"assigned out of order",
       [&](MinuteSeries& s) {
         auto shuffled = hours;
         std::swap(shuffled[10], shuffled[200]);
         s.assign(shuffled);
       },
       false},
      {"assigned with a time that is no number",
       [&](MinuteSeries& s) {
         // Comparisons with NaN all fail, so a sortedness test by `<` alone passes this series.
         auto withNaN = hours;
         withNaN[150].timestamp = Date::fromEpoch(kNaN);
         withNaN[151] = at(-3600);
         s.assign(withNaN);
       },
       false},
      {"a streamed time that is no number",
       [&](MinuteSeries& s) {
         s.assign(hours);
         s.merge(Candlestick(1, 2, 0, 1, Date::fromEpoch(kNaN), 1), 1000);
       },
       false},
      {"a streamed time at infinity",
       [&](MinuteSeries& s) {
         s.assign(hours);
         s.merge(Candlestick(1, 2, 0, 1, Date::fromEpoch(kInfinity), 1), 1000);
       },
       false},
      {"a revision that lands before its neighbour",
       [&](MinuteSeries& s) {
         s.assign(hours);
         // Bars a second apart, the newest revised to 0.1 s after the one before, then to before it.
         for (double t : {0.0, 1.0, 2.0, 1.1, 0.5}) s.merge(at(300 * 60.0 + t), 1000);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MinuteSeries series;
    c.fill(series);
    const auto source = series.resampleSource();
    EXPECT_EQ(source.isInTimeOrder(), c.kept);
    EXPECT_EQ(c.kept, isInTimeOrderWithFiniteTimes(series.view()));
    const ResampleSource checked(series.view());
    for (const char* to : {"1m", "3m", "5m", "15m", "1h"}) {
      for (size_t cap : {1u, 40u, 500u}) {
        SCOPED_TRACE(::testing::Message() << to << " cap " << cap);
        EXPECT_EQ(source.tail("1m", to, cap), checked.tail("1m", to, cap));
        EXPECT_EQ(source.tailCount("1m", to, cap), checked.tailCount("1m", to, cap));
        EXPECT_EQ(series.fullBuckets(to, cap), checked.tailCount("1m", to, cap));
      }
    }
  }
}

}  // namespace
}  // namespace brevants
