/*
 * Checks how an alert gets its id, lifetime and label, and how it travels to JSON and back. The
 * alerts come from makeAlert around one fixed candle time, so ids and dates can be written out in
 * full. BrevantRecord stands between alert and JSON with the side as text and the pattern as a
 * number, which gives bad data two places to be refused: fromJSON turns away missing or mistyped
 * keys, toAlert turns away values that name no side or pattern.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AlertTestSupport.h"
#include "alerts/Brevant.h"

namespace brevants {
namespace {

using testing::makeAlert;
using Side = Brevant::Side;

const Date kCandle = Date::fromEpoch(1767628800.0);

TEST(AlertId, CutsTheFractionAndNamesSideAndCandle) {
  // At 0.9 s past the candle, rounding would end the id in 801; cutting keeps 1767628800.
  const Date t = kCandle.adding(0.9);
  EXPECT_EQ(alertId("AAPL", "5m", Pattern::seven, Side::long_, t), "AAPL|5m|7|long|1767628800");
  EXPECT_EQ(alertId("AAPL", "5m", Pattern::seven, Side::short_, t), "AAPL|5m|7|short|1767628800");
  EXPECT_EQ(alertId("AAPL", "5m", Pattern::seven, Side::long_, t.adding(300)), "AAPL|5m|7|long|1767629100");
  EXPECT_EQ(alertId("AAPL", "5m", Pattern::hammer, Side::long_, t), "AAPL|5m|101|long|1767628800");
}

TEST(Brevant, DismissesAfterItsGranularityButAtLeastAMinute) {
  const struct {
    const char* granularity;
    double seconds;
  } cases[] = {{"1m", 60}, {"15m", 900}, {"0m", 60}, {"1h", 3600}};
  for (const auto& c : cases) {
    // Created five seconds after the candle, so a lifetime counted from the candle time would come
    // out five seconds short.
    const auto a = makeAlert("AAPL", c.granularity, Pattern::five, Side::long_, kCandle, kCandle.adding(5));
    EXPECT_EQ(a.dismissAt.secondsSince(a.createdAt), c.seconds) << c.granularity;
  }
}

TEST(Brevant, EqualityCoversEveryField) {
  const auto a = makeAlert("AAPL", "5m", Pattern::five, Side::long_, kCandle, kCandle);
  auto b = a;
  EXPECT_EQ(a, b);
  // The copy keeps the same id, so a comparison by id alone would fail here.
  b.createdAt = b.createdAt.adding(1);
  EXPECT_NE(a, b);
}

TEST(Brevant, PatternFamilyLabels) {
  const std::pair<Pattern, const char*> cases[] = {
      {Pattern::testerSmoke, "testerSmoke"},
      {Pattern::five, "Pattern 5"},
      {Pattern::twentyOne, "Pattern 21"},
      {Pattern::hammer, "Hammer / Shooting Star"},
      {Pattern::engulfing, "Engulfing"},
      {Pattern::morningStar, "Morning / Evening Star"},
      {Pattern::harami, "Harami"},
      {Pattern::piercingLine, "Piercing / Dark Cloud"},
      {Pattern::threeSoldiers, "Soldiers / Crows"},
  };
  for (const auto& [pattern, label] : cases) EXPECT_EQ(patternFamilyLabel(pattern), label);
}

TEST(BrevantRecord, RoundTripsThroughJSONInFieldOrder) {
  const auto a = makeAlert("NFLX", "15m", Pattern::morningStar, Side::short_, kCandle, kCandle.adding(7));
  const auto record = BrevantRecord::from(a);
  EXPECT_EQ(record.side, "short");
  EXPECT_EQ(record.pattern, 103);
  const auto json = record.toJSON();
  ASSERT_TRUE(json);
  // Compared as text because the key order is checked too; dismissAt is 16:00:07 plus the 900 s of
  // 15m.
  EXPECT_EQ(json->dump(),
            R"({"id":"NFLX|15m|103|short|1767628800","symbol":"NFLX","granularity":"15m","side":"short",)"
            R"("pattern":103,"price":187.25,"rsi":23.5,"candleTime":"2026-01-05T16:00:00Z",)"
            R"("createdAt":"2026-01-05T16:00:07Z","dismissAt":"2026-01-05T16:15:07Z"})");
  // Plain nlohmann::json sorts its keys, so this parse loses the written order and fromJSON has to
  // find the fields by name.
  const auto back = BrevantRecord::fromJSON(nlohmann::json::parse(json->dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toAlert(), a);
}

TEST(BrevantRecord, RefusesMissingOrMistypedKeysAndFractionalDates) {
  const auto good =
      *BrevantRecord::from(makeAlert("A", "5m", Pattern::five, Side::long_, kCandle, kCandle)).toJSON();
  // Null marks a key to remove, not a null value to store.
  const std::pair<const char*, nlohmann::json> changes[] = {
      {"id", nullptr},
      {"price", "1.0"},
      {"pattern", 5.5},
      {"side", 1},
      {"candleTime", "2026-01-05T16:00:00.500Z"},
      {"createdAt", "today"},
      {"dismissAt", nullptr},
  };
  for (const auto& [key, value] : changes) {
    // A new copy each round leaves one wrong key, so the refusal can be laid to that key.
    nlohmann::json object = nlohmann::json::parse(good.dump());
    if (value.is_null())
      object.erase(key);
    else
      object[key] = value;
    EXPECT_FALSE(BrevantRecord::fromJSON(object)) << key;
  }
  EXPECT_TRUE(BrevantRecord::fromJSON(nlohmann::json::parse(good.dump())));
}

TEST(BrevantRecord, UnknownSideOrPatternYieldsNoAlert) {
  auto record = BrevantRecord::from(makeAlert("A", "5m", Pattern::five, Side::long_, kCandle, kCandle));
  record.side = "LONG";
  EXPECT_FALSE(record.toAlert());
  // The side is put right first, so the second refusal can come only from pattern 22.
  record.side = "long";
  record.pattern = 22;
  EXPECT_FALSE(record.toAlert());
}

TEST(BrevantRecord, NonFiniteNumbersCannotBeEncoded) {
  auto record = BrevantRecord::from(makeAlert("A", "5m", Pattern::five, Side::long_, kCandle, kCandle));
  // JSON has no NaN and nlohmann::json would dump it as null, so toJSON has to refuse it itself.
  record.rsi = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(record.toJSON());
  // A date beyond the four-digit years has no text to write either.
  record = BrevantRecord::from(makeAlert("A", "5m", Pattern::five, Side::long_, kCandle, kCandle));
  record.dismissAt = Date::fromEpoch(1e300);
  EXPECT_FALSE(record.toJSON());
}

}  // namespace
}  // namespace brevants
