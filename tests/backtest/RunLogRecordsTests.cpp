/*
 * Checks the record written for a backtest run: its settings, portfolio figures, cards, trade
 * events and deployment timeline. Settings are first reduced to fixed lists, then a payload is
 * encoded as JSON text with sorted keys, and decoding that text must give an equal payload. Absent
 * optionals and numbers that are not finite are left out of the text, the latter being named to
 * the caller. Two helpers that fill the record are tested on their own: the thinning of the
 * timeline and the replacement of the drawdown by marked figures.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "RunLogTestData.h"
#include "backtest/BacktestRunLogPayload.h"
#include "backtest/runlog/BacktestRunLog.h"

namespace brevants {
namespace {

using namespace testing;

TEST(RunLogSettings, AllKeysInCanonicalListsAndDecoderDefaults) {
  TradingSettingsSnapshot x;
  // Given out of order and with entries that must not survive: 2m and pattern 999 are missing from
  // the settings below. Granularities come out longest first and patterns in ascending order, so
  // equal choices give equal records.
  x.enabledGranularities = {"5m", "15m", "2m", "1h"};
  x.enabledPatterns = {106, 5, 1, 999, 101};
  const BacktestRunLogSettings settings = makeRunLogSettings(x, "Longs only");
  EXPECT_EQ(settings.enabledGranularities, (std::vector<std::string>{"1h", "15m", "5m"}));
  EXPECT_EQ(settings.enabledPatterns, (std::vector<int64_t>{1, 5, 101, 106}));
  const RecordJson json = toJson(settings);
  EXPECT_EQ(json.size(), 37u);
  EXPECT_EQ(decodeRunLogSettings(json), settings);

  // Only the required keys: the rest take the table's defaults.
  RecordJson required = json;
  // Removes 14 of the 37 keys, which leaves the 23 that a record must have.
  for (const char* key : {"holdExpiryMonths", "scaleInStepPercent", "entrySpacing", "minimumHold",
                          "minimumHoldAllowsTakeProfit", "perCardBankrollEnabled", "perCardBankrollUSD",
                          "restrictToBrokerCashEnabled", "backtestCompoundingAllocation",
                          "backtestCompoundTaxMode", "backtestCompoundingAggressionPercent",
                          "tradingHoursEnabled", "tradingHoursStartMinutes", "tradingHoursEndMinutes"})
    required.erase(key);
  const auto decoded = decodeRunLogSettings(required);
  ASSERT_TRUE(decoded) << decoded.error();
  // Starts from the full settings and changes just the 14 removed fields, so the comparison also
  // proves that the required ones were read and not reset.
  BacktestRunLogSettings expected = settings;
  expected.holdExpiryMonths = 0;
  expected.scaleInStepPercent = 0;
  // Here a missing key means week, not an off or zero value like most of its neighbours.
  expected.entrySpacing = EntrySpacing::week;
  expected.minimumHold = MinimumHold::off;
  expected.minimumHoldAllowsTakeProfit = false;
  expected.perCardBankrollEnabled = false;
  expected.perCardBankrollUSD = 0;
  expected.restrictToBrokerCashEnabled = false;
  expected.backtestCompoundingAllocation = BacktestCompoundingAllocation::sharedEqual;
  expected.backtestCompoundTaxMode = BacktestCompoundTaxMode::off;
  expected.backtestCompoundingAggressionPercent = 100;
  expected.tradingHoursEnabled = false;
  // The bounds have their own values even while the switch is off, so missing bounds do not become
  // 0.
  expected.tradingHoursStartMinutes = 570;
  expected.tradingHoursEndMinutes = 945;
  EXPECT_EQ(*decoded, expected);

  // A selection of required keys of different kinds: a switch, numbers, a named choice, a list and
  // a text. Each is removed from a fresh copy, so the failure belongs to that key alone.
  for (const char* key : {"allowShorts", "timeExitCandles", "backtestCompoundingPeriod",
                          "enabledGranularities", "modeSummary", "volumeMultiplier"}) {
    RecordJson missing = json;
    missing.erase(key);
    EXPECT_FALSE(decodeRunLogSettings(missing)) << key;
  }
  RecordJson wrong = json;
  // An unknown name fails the record, although a missing minimumHold would have been accepted as
  // off.
  wrong["minimumHold"] = "forever";
  EXPECT_FALSE(decodeRunLogSettings(wrong));
  wrong = json;
  // The number 1 is not taken for true; a switch has to be a JSON boolean.
  wrong["allowShorts"] = 1;
  EXPECT_FALSE(decodeRunLogSettings(wrong));
}

TEST(RunLogRecords, DeploymentTimelineSampling) {
  struct Case {
    size_t events, points;
  };
  // Up to 800 events are kept whole, and longer lists are thinned. 800 is not a strict ceiling:
  // 803 events leave 801 points, while 801 and 802 leave 800.
  for (const Case& c :
       {Case{0, 0}, Case{1, 1}, Case{800, 800}, Case{801, 800}, Case{803, 801}, Case{802, 800}}) {
    std::vector<DeploymentEvent> events;
    // Each event's amount is its own index, so a sampled amount tells which event was taken.
    for (size_t i = 0; i < c.events; ++i)
      events.push_back({Date::fromEpoch(1.7e9 + static_cast<double>(i)), static_cast<double>(i)});
    const auto sample = sampleDeploymentTimeline(events);
    EXPECT_EQ(sample.size(), c.points) << c.events;
    // front and back may not be called on an empty vector, so the case without events ends here.
    if (c.events == 0) continue;
    EXPECT_EQ(sample.front().deployed, 0);
    EXPECT_EQ(sample.back().deployed, static_cast<double>(c.events - 1));
    // Strictly rising amounts mean that no event was taken twice, not even the last one, and that
    // the order was kept.
    for (size_t i = 1; i < sample.size(); ++i) EXPECT_LT(sample[i - 1].deployed, sample[i].deployed);
  }
}

TEST(RunLogRecords, NonFiniteNumbersAreLeftOutAndNamed) {
  // One value of each kind is planted, a NaN and both infinities, and one sits inside a list to
  // show how its path is written.
  BacktestRunLogPayload payload;
  payload.portfolio.totalNetPnL = std::numeric_limits<double>::quiet_NaN();
  payload.portfolio.maxDrawdownPercent = -std::numeric_limits<double>::infinity();
  payload.cards.push_back(
      {.symbol = "AAPL", .granularity = "5m", .winRate = std::numeric_limits<double>::infinity()});
  std::vector<std::string> nonFinite;
  const std::string json = encodeRunLogJson(payload, &nonFinite);
  // Paths follow the order portfolio, then cards, although cards sorts first in the text. List
  // elements carry their index from zero, as in cards[0].
  EXPECT_EQ(nonFinite, (std::vector<std::string>{"portfolio.totalNetPnL", "portfolio.maxDrawdownPercent",
                                                 "cards[0].winRate"}));
  // The keys are missing altogether; none is written with a null in place of its number.
  EXPECT_EQ(json.find("null"), std::string::npos);
  const RecordJson parsed = RecordJson::parse(json);
  EXPECT_FALSE(parsed["portfolio"].contains("totalNetPnL"));
  // An ordinary number beside the dropped ones is still written, so a bad figure costs the record
  // just its own key.
  EXPECT_TRUE(parsed["portfolio"].contains("grossLoss"));
}

TEST(RunLogRecords, KeysAreSortedAndAbsentOptionalsLeftOut) {
  BacktestRunLogPayload payload;
  payload.meta.savedAt = Date::fromEpoch(1741966200);
  // Passing nullptr for the list of names is allowed when the caller does not want them.
  const std::string json = encodeRunLogJson(payload, nullptr);
  // Sorting holds at both levels: cancelled and kind lie inside meta, while cards and meta are
  // keys of the record itself.
  EXPECT_LT(json.find("\"cancelled\""), json.find("\"kind\""));
  EXPECT_LT(json.find("\"cards\""), json.find("\"meta\""));
  EXPECT_EQ(json.find("\"compounding\""), std::string::npos);
  EXPECT_EQ(json.find("\"discoveryPassPnL\""), std::string::npos);
  EXPECT_NE(json.find("\"savedAt\": \"2025-03-14T15:30:00Z\""), std::string::npos);
  // The keys that were left out come back as empty optionals, so the decoded payload equals the
  // one that was written.
  EXPECT_EQ(decodeRunLogPayload(RecordJson::parse(json)), payload);
}

// Every key of every object of the record, against the lists of the record's definition, with
// every optional figure present.
TEST(RunLogRecords, EveryKeyNameOfTheRecord) {
  BacktestRunLogPayload p;
  p.meta.savedAt = Date::fromEpoch(1741966200);
  const Date t = Date::fromEpoch(1741966200);
  auto& f = p.portfolio;
  // One value runs through the whole chain, which works because these fields all hold
  // floating-point numbers; dates, counts and the switch are set separately below.
  f.discoveryPassPnL = f.capitalReturnPercent = f.compoundedCapitalReturnPercent =
      f.discoveryPassReturnPercent = f.equityCapitalBasis = f.maxDrawdownPercent = f.maxDrawdownDollars =
          f.troughPnL = f.troughEquity = f.troughReturnPercent = f.closedTradeMaxDrawdownPercent =
              f.closedTradeMaxDrawdownDollars = f.worstOpenLoss = f.pass1WinRate = f.pass1AverageHoldMinutes =
                  1.0;
  f.peakDeployedAt = f.maxDrawdownAt = f.troughAt = f.closedTradeMaxDrawdownAt = f.worstOpenLossAt = t;
  f.approvedOpenCount = f.markedPositions = f.totalPositions = f.pass1ClosedTrades = 1;
  f.drawdownMarkToMarket = true;
  // A snapshot left at its defaults is enough, since the test looks at key names and all 14 are
  // written even without steps.
  p.compounding = BacktestCompoundingSnapshot{};
  p.cards = {BacktestRunLogCard{.peakDeployedAt = t}};
  // Profit, reason and side do not have to make sense together; they are set so that all three
  // optional keys appear in one event.
  p.tradeEvents = {BacktestRunLogTradeEvent{.profit = 1.0, .forgoneReason = "capitalLimit", .side = "long"}};
  p.deploymentTimeline = {BacktestRunLogDeploymentPoint{t, 1}};
  const RecordJson json = RecordJson::parse(encodeRunLogJson(p, nullptr));
  // Collects an object's own key names without descending into nested objects. Comparing sets
  // catches a missing key and an extra one alike, but says nothing about order.
  const auto keys = [](const RecordJson& object) {
    std::set<std::string> names;
    for (const auto& [key, value] : object.items()) names.insert(key);
    return names;
  };
  using Names = std::set<std::string>;
  EXPECT_EQ(keys(json), (Names{"meta", "settings", "portfolio", "compounding", "cards", "tradeEvents",
                               "deploymentTimeline"}));
  EXPECT_EQ(keys(json["meta"]), (Names{"kind", "savedAt", "cancelled", "backtestMonths", "symbolCount",
                                       "cardCount", "completedCards", "twoPassCapitalCap", "accountMode"}));
  // These are the 37 names behind the count in the settings test, so adding a setting means
  // changing both places.
  EXPECT_EQ(keys(json["settings"]), (Names{"holdUntilProfit",
                                           "allowShorts",
                                           "widenStopLoss",
                                           "timeBasedExitEnabled",
                                           "timeExitCandles",
                                           "holdExpiryMonths",
                                           "longStopLossBase",
                                           "longTakeProfitBase",
                                           "shortStopLossBase",
                                           "shortTakeProfitBase",
                                           "maxOpenPositionsPerCard",
                                           "tradeNotionalUSD",
                                           "scaleInStepPercent",
                                           "entrySpacing",
                                           "minimumHold",
                                           "minimumHoldAllowsTakeProfit",
                                           "capitalLimitEnabled",
                                           "capitalLimitUSD",
                                           "perCardBankrollEnabled",
                                           "perCardBankrollUSD",
                                           "restrictToBrokerCashEnabled",
                                           "backtestCompoundingPeriod",
                                           "backtestCompoundingAllocation",
                                           "backtestCompoundTaxMode",
                                           "backtestCompoundingAggressionPercent",
                                           "enabledGranularities",
                                           "enabledPatterns",
                                           "modeSummary",
                                           "rsiUpOffset",
                                           "rsiDownOffset",
                                           "stoUpOffset",
                                           "stoDownOffset",
                                           "volumeFilterEnabled",
                                           "volumeMultiplier",
                                           "tradingHoursEnabled",
                                           "tradingHoursStartMinutes",
                                           "tradingHoursEndMinutes"}));
  // Of these 33 keys, 25 are optionals filled in above. The other eight, such as totalNetPnL and
  // grossLoss, are written even though nothing set them here.
  EXPECT_EQ(keys(json["portfolio"]), (Names{"totalNetPnL",
                                            "discoveryPassPnL",
                                            "peakDeployed",
                                            "peakDeployedAt",
                                            "sumOfCardPeaks",
                                            "capitalReturnPercent",
                                            "compoundedCapitalReturnPercent",
                                            "discoveryPassReturnPercent",
                                            "approvedOpenCount",
                                            "forgoneCapitalLimit",
                                            "closedTrades",
                                            "winRate",
                                            "grossProfit",
                                            "grossLoss",
                                            "equityCapitalBasis",
                                            "maxDrawdownPercent",
                                            "maxDrawdownDollars",
                                            "maxDrawdownAt",
                                            "troughPnL",
                                            "troughEquity",
                                            "troughReturnPercent",
                                            "troughAt",
                                            "drawdownMarkToMarket",
                                            "closedTradeMaxDrawdownPercent",
                                            "closedTradeMaxDrawdownDollars",
                                            "closedTradeMaxDrawdownAt",
                                            "worstOpenLoss",
                                            "worstOpenLossAt",
                                            "markedPositions",
                                            "totalPositions",
                                            "pass1ClosedTrades",
                                            "pass1WinRate",
                                            "pass1AverageHoldMinutes"}));
  // Just the peak's date was filled in for this card; the remaining keys are written from their
  // starting values.
  EXPECT_EQ(
      keys(json["cards"][0]),
      (Names{"symbol", "granularity", "netPnL", "totalTrades", "wins", "losses", "winRate", "maxDeployedPeak",
             "peakDeployedAt", "openPositionsAtEnd", "deployedAtEnd", "unrealizedPnL", "candleCount"}));
  EXPECT_EQ(keys(json["tradeEvents"][0]), (Names{"time", "symbol", "granularity", "kind", "pattern", "isWin",
                                                 "profit", "forgoneReason", "side"}));
  EXPECT_EQ(keys(json["deploymentTimeline"][0]), (Names{"timestamp", "deployed"}));
  EXPECT_EQ(
      keys(json["compounding"]),
      (Names{"period", "taxMode", "allocation", "initialCapitalLimitUSD", "finalCapitalLimitUSD",
             "initialTradeNotionalUSD", "finalTradeNotionalUSD", "compoundStepCount", "totalProfitReinvested",
             "totalAfterTaxReinvested", "steps", "aggressionPercent", "totalCashWithdrawn", "totalTaxPaid"}));
  // With every optional present this also covers their decoding, which the nearly empty payload in
  // the test before does not reach.
  EXPECT_EQ(decodeRunLogPayload(json), p);
}

// The marks move the closed-trade drawdown aside, dollars and date with the percentage.
TEST(RunLogRecords, MarksKeepTheClosedTradeDrawdownAside) {
  BacktestRunLogPortfolio p;
  // The basis turns dollars into percentages: -500 on 10000 is the -5 set next, and the marks are
  // measured against the same 10000.
  p.equityCapitalBasis = 10000;
  p.maxDrawdownPercent = -5;
  p.maxDrawdownDollars = -500;
  p.maxDrawdownAt = Date::fromEpoch(1.7e9);
  MarkToMarketResult marked;
  // The marked curve falls from 0 to -800, so equity goes from a peak of 10000 to 9200, a drawdown
  // of 8 %.
  marked.points = {{RecordId::fresh(), Date::fromEpoch(1.7e9), 0, false},
                   {RecordId::fresh(), Date::fromEpoch(1.7e9 + 86400), -800, false}};
  // Differs from the curve's fall of 800, so the two losses cannot be mistaken for each other.
  marked.worstOpenLoss = -300;
  marked.pricedPositions = 2;
  marked.totalPositions = 3;
  // The old drawdown has to be copied aside before the marked one is written over it; in the other
  // order the -5 and -500 would be lost.
  applyMarkToMarketToPortfolio(marked, p);
  EXPECT_EQ(p.closedTradeMaxDrawdownPercent, -5);
  EXPECT_EQ(p.closedTradeMaxDrawdownDollars, -500);
  EXPECT_EQ(p.closedTradeMaxDrawdownAt, Date::fromEpoch(1.7e9));
  EXPECT_EQ(p.maxDrawdownDollars, -800);
  EXPECT_EQ(p.maxDrawdownPercent, -8);
  EXPECT_EQ(p.drawdownMarkToMarket, true);
  EXPECT_EQ(p.equityCapitalBasis, 10000);
  // Priced and total positions are carried over separately, 2 of 3 here, so a reader can see that
  // one position had no price.
  EXPECT_EQ(p.markedPositions, 2);
  EXPECT_EQ(p.totalPositions, 3);
}

}  // namespace
}  // namespace brevants
