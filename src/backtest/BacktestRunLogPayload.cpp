/*
 * Converts a backtest run record to JSON and back. Each record type has an encoder that fills an
 * object through a RecordJsonWriter and a decoder that reads the same keys through a
 * RecordJsonReader; encodeList, decodeList and decodeObject join these into the full payload.
 * Writers carry the path of the object they fill, so a figure that is left out can be reported by
 * its place. Readers collect failure instead of stopping, and each decoder checks for it once,
 * after its last read. A key therefore has to be spelled the same on both sides, and a new field
 * needs a line in both.
 */
#include "backtest/BacktestRunLogPayload.h"

#include <fmt/format.h>

namespace brevants {

namespace {

// The key names are the saved format: decodeMeta() reads these same nine without defaults, so
// renaming one here alone would break reading the record back.
void encodeMeta(const BacktestRunLogMeta& m, RecordJsonWriter out) {
  out.value("kind", m.kind);
  out.date("savedAt", m.savedAt);
  out.value("cancelled", m.cancelled);
  out.value("backtestMonths", m.backtestMonths);
  out.value("symbolCount", m.symbolCount);
  out.value("cardCount", m.cardCount);
  out.value("completedCards", m.completedCards);
  out.value("twoPassCapitalCap", m.twoPassCapitalCap);
  out.value("accountMode", m.accountMode);
}

// Serves both toJson() overloads, so settings written alone and settings inside a payload have the
// same keys. decodeRunLogSettings() is the counterpart for both.
void encodeSettings(const BacktestRunLogSettings& s, RecordJsonWriter out) {
  out.value("holdUntilProfit", s.holdUntilProfit);
  out.value("allowShorts", s.allowShorts);
  out.value("widenStopLoss", s.widenStopLoss);
  out.value("timeBasedExitEnabled", s.timeBasedExitEnabled);
  out.value("timeExitCandles", s.timeExitCandles);
  out.value("holdExpiryMonths", s.holdExpiryMonths);
  // Floating-point fields go through number() or optionalNumber() throughout these encoders, which
  // is where a NaN or infinity is dropped and its path noted. Integers, flags and strings use
  // value(), as they cannot be non-finite. A new double field belongs with the former.
  out.number("longStopLossBase", s.longStopLossBase);
  out.number("longTakeProfitBase", s.longTakeProfitBase);
  out.number("shortStopLossBase", s.shortStopLossBase);
  out.number("shortTakeProfitBase", s.shortTakeProfitBase);
  out.value("maxOpenPositionsPerCard", s.maxOpenPositionsPerCard);
  out.value("tradeNotionalUSD", s.tradeNotionalUSD);
  out.value("scaleInStepPercent", s.scaleInStepPercent);
  // Enum settings are written by raw value rather than as the C++ enumerator, and the decoder maps
  // that value back with parsed() or raw().
  out.raw("entrySpacing", s.entrySpacing);
  out.raw("minimumHold", s.minimumHold);
  out.value("minimumHoldAllowsTakeProfit", s.minimumHoldAllowsTakeProfit);
  out.value("capitalLimitEnabled", s.capitalLimitEnabled);
  out.value("capitalLimitUSD", s.capitalLimitUSD);
  out.value("perCardBankrollEnabled", s.perCardBankrollEnabled);
  out.value("perCardBankrollUSD", s.perCardBankrollUSD);
  out.value("restrictToBrokerCashEnabled", s.restrictToBrokerCashEnabled);
  out.raw("backtestCompoundingPeriod", s.backtestCompoundingPeriod);
  out.raw("backtestCompoundingAllocation", s.backtestCompoundingAllocation);
  out.raw("backtestCompoundTaxMode", s.backtestCompoundTaxMode);
  out.value("backtestCompoundingAggressionPercent", s.backtestCompoundingAggressionPercent);
  out.value("enabledGranularities", s.enabledGranularities);
  out.value("enabledPatterns", s.enabledPatterns);
  out.value("modeSummary", s.modeSummary);
  out.number("rsiUpOffset", s.rsiUpOffset);
  out.number("rsiDownOffset", s.rsiDownOffset);
  out.number("stoUpOffset", s.stoUpOffset);
  out.number("stoDownOffset", s.stoDownOffset);
  out.value("volumeFilterEnabled", s.volumeFilterEnabled);
  out.number("volumeMultiplier", s.volumeMultiplier);
  out.value("tradingHoursEnabled", s.tradingHoursEnabled);
  out.value("tradingHoursStartMinutes", s.tradingHoursStartMinutes);
  out.value("tradingHoursEndMinutes", s.tradingHoursEndMinutes);
}

// Mixes figures that every run has with optional ones. The plain calls match plain reads in
// decodePortfolio(), and the optional calls match optional reads, so changing a field's
// optionality means changing the struct, this function and the decoder together.
void encodePortfolio(const BacktestRunLogPortfolio& p, RecordJsonWriter out) {
  out.number("totalNetPnL", p.totalNetPnL);
  out.optionalNumber("discoveryPassPnL", p.discoveryPassPnL);
  out.number("peakDeployed", p.peakDeployed);
  out.optionalDate("peakDeployedAt", p.peakDeployedAt);
  out.number("sumOfCardPeaks", p.sumOfCardPeaks);
  out.optionalNumber("capitalReturnPercent", p.capitalReturnPercent);
  out.optionalNumber("compoundedCapitalReturnPercent", p.compoundedCapitalReturnPercent);
  out.optionalNumber("discoveryPassReturnPercent", p.discoveryPassReturnPercent);
  out.optionalValue("approvedOpenCount", p.approvedOpenCount);
  out.value("forgoneCapitalLimit", p.forgoneCapitalLimit);
  out.value("closedTrades", p.closedTrades);
  out.number("winRate", p.winRate);
  out.number("grossProfit", p.grossProfit);
  out.number("grossLoss", p.grossLoss);
  out.optionalNumber("equityCapitalBasis", p.equityCapitalBasis);
  out.optionalNumber("maxDrawdownPercent", p.maxDrawdownPercent);
  out.optionalNumber("maxDrawdownDollars", p.maxDrawdownDollars);
  out.optionalDate("maxDrawdownAt", p.maxDrawdownAt);
  out.optionalNumber("troughPnL", p.troughPnL);
  out.optionalNumber("troughEquity", p.troughEquity);
  out.optionalNumber("troughReturnPercent", p.troughReturnPercent);
  out.optionalDate("troughAt", p.troughAt);
  // An optional flag has three states: true, false and not known. The decoder tests for the key
  // first in order to keep the last two apart.
  out.optionalValue("drawdownMarkToMarket", p.drawdownMarkToMarket);
  out.optionalNumber("closedTradeMaxDrawdownPercent", p.closedTradeMaxDrawdownPercent);
  out.optionalNumber("closedTradeMaxDrawdownDollars", p.closedTradeMaxDrawdownDollars);
  out.optionalDate("closedTradeMaxDrawdownAt", p.closedTradeMaxDrawdownAt);
  out.optionalNumber("worstOpenLoss", p.worstOpenLoss);
  out.optionalDate("worstOpenLossAt", p.worstOpenLossAt);
  out.optionalValue("markedPositions", p.markedPositions);
  out.optionalValue("totalPositions", p.totalPositions);
  out.optionalValue("pass1ClosedTrades", p.pass1ClosedTrades);
  out.optionalNumber("pass1WinRate", p.pass1WinRate);
  out.optionalNumber("pass1AverageHoldMinutes", p.pass1AverageHoldMinutes);
}

// Only peakDeployedAt is optional here; decodeCard() reads the other twelve fields without a
// default, zero values included.
void encodeCard(const BacktestRunLogCard& c, RecordJsonWriter out) {
  out.value("symbol", c.symbol);
  out.value("granularity", c.granularity);
  out.number("netPnL", c.netPnL);
  out.value("totalTrades", c.totalTrades);
  out.value("wins", c.wins);
  out.value("losses", c.losses);
  out.number("winRate", c.winRate);
  out.number("maxDeployedPeak", c.maxDeployedPeak);
  out.optionalDate("peakDeployedAt", c.peakDeployedAt);
  out.value("openPositionsAtEnd", c.openPositionsAtEnd);
  out.number("deployedAtEnd", c.deployedAtEnd);
  out.number("unrealizedPnL", c.unrealizedPnL);
  out.value("candleCount", c.candleCount);
}

// Profit, forgoneReason and side are optional because they do not apply to every kind of event;
// the remaining fields are written for each one.
void encodeTradeEvent(const BacktestRunLogTradeEvent& e, RecordJsonWriter out) {
  out.date("time", e.time);
  out.value("symbol", e.symbol);
  out.value("granularity", e.granularity);
  out.value("kind", e.kind);
  out.value("pattern", e.pattern);
  out.value("isWin", e.isWin);
  out.optionalNumber("profit", e.profit);
  out.optionalValue("forgoneReason", e.forgoneReason);
  out.optionalValue("side", e.side);
}

void encodeDeploymentPoint(const BacktestRunLogDeploymentPoint& d, RecordJsonWriter out) {
  out.date("timestamp", d.timestamp);
  out.number("deployed", d.deployed);
}

// Builds a JSON array with one object per item, in the order of the vector. Each element gets its
// own nested writer named after the list and its zero-based index, so a non-finite netPnL in the
// third card is reported under "cards[2]". An empty vector gives an empty array, not null.
template <typename T, typename Encode>
RecordJson encodeList(const std::vector<T>& items, const RecordJsonWriter& parent, std::string_view name,
                      Encode encode) {
  RecordJson list = RecordJson::array();
  for (size_t i = 0; i < items.size(); ++i) {
    RecordJson element = RecordJson::object();
    // The element is filled before it is moved into the list. The nested writer is a temporary
    // that lasts only for this call, so nothing writes to the element after the move.
    encode(items[i], parent.nested(element, fmt::format("{}[{}]", name, i)));
    list.push_back(std::move(element));
  }
  return list;
}

// Reads an array element by element and stops at the first one that does not decode. The failure
// is recorded on the caller's reader, so the caller's own ok() check rejects the whole record. T
// appears only in the return type and cannot be deduced, which is why callers name it explicitly.
template <typename T, typename Decode>
std::vector<T> decodeList(RecordJsonReader& in, std::string_view key, Decode decode) {
  std::vector<T> out;
  for (const auto& element : in.array(key)) {
    auto item = decode(element);
    if (!item) {
      // Prefixes the element's message with the list key, giving for example "cards: " followed by
      // what decodeCard() reported. The index is not part of the message. The items decoded so far
      // are dropped, so no shortened list is handed back.
      in.fail(std::string(key) + ": " + item.error());
      return {};
    }
    out.push_back(std::move(*item));
  }
  return out;
}

// Sets the pattern for the record decoders: read every field, then test the reader once. After a
// failed read the later fields are still read, but the half-filled struct never leaves the
// function, because the error is returned in its place.
std::expected<BacktestRunLogMeta, std::string> decodeMeta(const RecordJson& json) {
  RecordJsonReader in(json);
  BacktestRunLogMeta m;
  m.kind = in.text("kind");
  m.savedAt = in.date("savedAt");
  m.cancelled = in.boolean("cancelled");
  m.backtestMonths = in.integer("backtestMonths");
  m.symbolCount = in.integer("symbolCount");
  m.cardCount = in.integer("cardCount");
  m.completedCards = in.integer("completedCards");
  m.twoPassCapitalCap = in.boolean("twoPassCapitalCap");
  m.accountMode = in.text("accountMode");
  if (!in.ok()) return std::unexpected(in.error());
  return m;
}

// The order of reads follows encodePortfolio(), which makes the two easy to compare, but fields
// are looked up by key, so the order in the JSON object does not matter.
std::expected<BacktestRunLogPortfolio, std::string> decodePortfolio(const RecordJson& json) {
  RecordJsonReader in(json);
  BacktestRunLogPortfolio p;
  p.totalNetPnL = in.number("totalNetPnL");
  p.discoveryPassPnL = in.optionalNumber("discoveryPassPnL");
  p.peakDeployed = in.number("peakDeployed");
  p.peakDeployedAt = in.optionalDate("peakDeployedAt");
  p.sumOfCardPeaks = in.number("sumOfCardPeaks");
  p.capitalReturnPercent = in.optionalNumber("capitalReturnPercent");
  p.compoundedCapitalReturnPercent = in.optionalNumber("compoundedCapitalReturnPercent");
  p.discoveryPassReturnPercent = in.optionalNumber("discoveryPassReturnPercent");
  p.approvedOpenCount = in.optionalInteger("approvedOpenCount");
  p.forgoneCapitalLimit = in.integer("forgoneCapitalLimit");
  p.closedTrades = in.integer("closedTrades");
  p.winRate = in.number("winRate");
  p.grossProfit = in.number("grossProfit");
  p.grossLoss = in.number("grossLoss");
  p.equityCapitalBasis = in.optionalNumber("equityCapitalBasis");
  p.maxDrawdownPercent = in.optionalNumber("maxDrawdownPercent");
  p.maxDrawdownDollars = in.optionalNumber("maxDrawdownDollars");
  p.maxDrawdownAt = in.optionalDate("maxDrawdownAt");
  p.troughPnL = in.optionalNumber("troughPnL");
  p.troughEquity = in.optionalNumber("troughEquity");
  p.troughReturnPercent = in.optionalNumber("troughReturnPercent");
  p.troughAt = in.optionalDate("troughAt");
  // Guarded by has() so that an absent key leaves the optional empty. Reading it unconditionally
  // would always put a value in the optional and lose the "not known" state.
  if (in.has("drawdownMarkToMarket")) p.drawdownMarkToMarket = in.boolean("drawdownMarkToMarket");
  p.closedTradeMaxDrawdownPercent = in.optionalNumber("closedTradeMaxDrawdownPercent");
  p.closedTradeMaxDrawdownDollars = in.optionalNumber("closedTradeMaxDrawdownDollars");
  p.closedTradeMaxDrawdownAt = in.optionalDate("closedTradeMaxDrawdownAt");
  p.worstOpenLoss = in.optionalNumber("worstOpenLoss");
  p.worstOpenLossAt = in.optionalDate("worstOpenLossAt");
  p.markedPositions = in.optionalInteger("markedPositions");
  p.totalPositions = in.optionalInteger("totalPositions");
  p.pass1ClosedTrades = in.optionalInteger("pass1ClosedTrades");
  p.pass1WinRate = in.optionalNumber("pass1WinRate");
  p.pass1AverageHoldMinutes = in.optionalNumber("pass1AverageHoldMinutes");
  if (!in.ok()) return std::unexpected(in.error());
  return p;
}

// Takes the stored totals as they are: wins, losses and totalTrades are not checked against each
// other, nor is winRate recomputed from them.
std::expected<BacktestRunLogCard, std::string> decodeCard(const RecordJson& json) {
  RecordJsonReader in(json);
  BacktestRunLogCard c;
  c.symbol = in.text("symbol");
  c.granularity = in.text("granularity");
  c.netPnL = in.number("netPnL");
  c.totalTrades = in.integer("totalTrades");
  c.wins = in.integer("wins");
  c.losses = in.integer("losses");
  c.winRate = in.number("winRate");
  c.maxDeployedPeak = in.number("maxDeployedPeak");
  c.peakDeployedAt = in.optionalDate("peakDeployedAt");
  c.openPositionsAtEnd = in.integer("openPositionsAtEnd");
  c.deployedAtEnd = in.number("deployedAtEnd");
  c.unrealizedPnL = in.number("unrealizedPnL");
  c.candleCount = in.integer("candleCount");
  if (!in.ok()) return std::unexpected(in.error());
  return c;
}

// The strings for kind, forgoneReason and side are kept as text without comparing them to a list
// of known values, so an unfamiliar word still decodes and it is up to the reader of the record to
// handle it.
std::expected<BacktestRunLogTradeEvent, std::string> decodeTradeEvent(const RecordJson& json) {
  RecordJsonReader in(json);
  BacktestRunLogTradeEvent e;
  e.time = in.date("time");
  e.symbol = in.text("symbol");
  e.granularity = in.text("granularity");
  e.kind = in.text("kind");
  e.pattern = in.integer("pattern");
  e.isWin = in.boolean("isWin");
  e.profit = in.optionalNumber("profit");
  e.forgoneReason = in.optionalText("forgoneReason");
  e.side = in.optionalText("side");
  if (!in.ok()) return std::unexpected(in.error());
  return e;
}

// Both fields are required: a point without its time or its amount fails the whole timeline
// through decodeList().
std::expected<BacktestRunLogDeploymentPoint, std::string> decodeDeploymentPoint(const RecordJson& json) {
  RecordJsonReader in(json);
  BacktestRunLogDeploymentPoint d;
  d.timestamp = in.date("timestamp");
  d.deployed = in.number("deployed");
  if (!in.ok()) return std::unexpected(in.error());
  return d;
}

// Decodes one required section. A missing key and a section that does not decode are both recorded
// on the parent reader, and a default T is returned so the caller can go on to its next section.
// That default is only a placeholder: the caller must check ok() before using it.
template <typename T, typename Decode>
T decodeObject(RecordJsonReader& in, std::string_view key, Decode decode) {
  if (!in.has(key)) {
    in.fail("missing key \"" + std::string(key) + "\"");
    return T{};
  }
  auto value = decode(in.object(key));
  if (!value) {
    // Each level adds its key in front, so a bad field in the portfolio section reads as
    // "portfolio: " plus the message from decodePortfolio().
    in.fail(std::string(key) + ": " + value.error());
    return T{};
  }
  // Dereferencing the expected gives an lvalue, so without the move the section, with its strings
  // and vectors, would be copied.
  return std::move(*value);
}

}  // namespace

// The writer starts at the path "settings", the name the payload overload also gives this section,
// so reported paths name the section even when it is written alone.
RecordJson toJson(const BacktestRunLogSettings& settings, std::vector<std::string>* nonFinite) {
  RecordJson json = RecordJson::object();
  encodeSettings(settings, RecordJsonWriter(json, "settings", nonFinite));
  return json;
}

// Builds each section in a local object with a nested writer, then moves it under its key in the
// root. All writers share the one nonFinite list, so the caller gets the dropped figures of the
// entire payload together.
RecordJson toJson(const BacktestRunLogPayload& payload, std::vector<std::string>* nonFinite) {
  RecordJson root = RecordJson::object();
  RecordJsonWriter out(root, "", nonFinite);
  RecordJson meta = RecordJson::object(), settings = RecordJson::object(), portfolio = RecordJson::object();
  encodeMeta(payload.meta, out.nested(meta, "meta"));
  encodeSettings(payload.settings, out.nested(settings, "settings"));
  encodePortfolio(payload.portfolio, out.nested(portfolio, "portfolio"));
  root["meta"] = std::move(meta);
  root["settings"] = std::move(settings);
  root["portfolio"] = std::move(portfolio);
  // The key is written only when the run has a compounding snapshot. The decoder takes its absence
  // to mean none, so writing an empty object here would instead send it to
  // decodeCompoundingSnapshot().
  if (payload.compounding) {
    RecordJson compounding = RecordJson::object();
    encodeCompoundingSnapshot(*payload.compounding, out.nested(compounding, "compounding"));
    root["compounding"] = std::move(compounding);
  }
  // The three lists are written even when empty, unlike the compounding section, so their keys are
  // present in each payload.
  root["cards"] = encodeList(payload.cards, out, "cards", encodeCard);
  root["tradeEvents"] = encodeList(payload.tradeEvents, out, "tradeEvents", encodeTradeEvent);
  root["deploymentTimeline"] =
      encodeList(payload.deploymentTimeline, out, "deploymentTimeline", encodeDeploymentPoint);
  return root;
}

// A second argument to a read is the value used when an older file lacks the key. Those fallbacks
// equal the initialisers in BacktestRunLogSettings, so an old file decodes to the same value as a
// freshly made struct; change both together. A setting added later needs a fallback here, or files
// saved before it will no longer decode.
std::expected<BacktestRunLogSettings, std::string> decodeRunLogSettings(const RecordJson& json) {
  RecordJsonReader in(json);
  BacktestRunLogSettings s;
  s.holdUntilProfit = in.boolean("holdUntilProfit");
  s.allowShorts = in.boolean("allowShorts");
  s.widenStopLoss = in.boolean("widenStopLoss");
  s.timeBasedExitEnabled = in.boolean("timeBasedExitEnabled");
  s.timeExitCandles = in.integer("timeExitCandles");
  s.holdExpiryMonths = in.integer("holdExpiryMonths", 0);
  s.longStopLossBase = in.number("longStopLossBase");
  s.longTakeProfitBase = in.number("longTakeProfitBase");
  s.shortStopLossBase = in.number("shortStopLossBase");
  s.shortTakeProfitBase = in.number("shortTakeProfitBase");
  s.maxOpenPositionsPerCard = in.integer("maxOpenPositionsPerCard");
  s.tradeNotionalUSD = in.integer("tradeNotionalUSD");
  s.scaleInStepPercent = in.integer("scaleInStepPercent", 0);
  // These two enums are converted by their own fromRaw functions, with week and off as the
  // fallbacks.
  s.entrySpacing = in.parsed<EntrySpacing>("entrySpacing", entrySpacingFromRaw, EntrySpacing::week);
  s.minimumHold = in.parsed<MinimumHold>("minimumHold", minimumHoldFromRaw, MinimumHold::off);
  s.minimumHoldAllowsTakeProfit = in.boolean("minimumHoldAllowsTakeProfit", false);
  s.capitalLimitEnabled = in.boolean("capitalLimitEnabled");
  s.capitalLimitUSD = in.integer("capitalLimitUSD");
  s.perCardBankrollEnabled = in.boolean("perCardBankrollEnabled", false);
  s.perCardBankrollUSD = in.integer("perCardBankrollUSD", 0);
  s.restrictToBrokerCashEnabled = in.boolean("restrictToBrokerCashEnabled", false);
  // Read without a fallback, unlike the allocation and tax mode that follow.
  s.backtestCompoundingPeriod = in.raw<BacktestCompoundingPeriod>("backtestCompoundingPeriod");
  s.backtestCompoundingAllocation = in.raw<BacktestCompoundingAllocation>(
      "backtestCompoundingAllocation", BacktestCompoundingAllocation::sharedEqual);
  s.backtestCompoundTaxMode =
      in.raw<BacktestCompoundTaxMode>("backtestCompoundTaxMode", BacktestCompoundTaxMode::off);
  s.backtestCompoundingAggressionPercent = in.integer("backtestCompoundingAggressionPercent", 100);
  s.enabledGranularities = in.texts("enabledGranularities");
  s.enabledPatterns = in.integers("enabledPatterns");
  s.modeSummary = in.text("modeSummary");
  s.rsiUpOffset = in.number("rsiUpOffset");
  s.rsiDownOffset = in.number("rsiDownOffset");
  s.stoUpOffset = in.number("stoUpOffset");
  s.stoDownOffset = in.number("stoDownOffset");
  s.volumeFilterEnabled = in.boolean("volumeFilterEnabled");
  s.volumeMultiplier = in.number("volumeMultiplier");
  s.tradingHoursEnabled = in.boolean("tradingHoursEnabled", false);
  // With both keys absent the window runs from 570 to 945, which is 375 minutes, but
  // tradingHoursEnabled then also falls back to false unless the file sets it.
  s.tradingHoursStartMinutes = in.integer("tradingHoursStartMinutes", 570);
  s.tradingHoursEndMinutes = in.integer("tradingHoursEndMinutes", 945);
  if (!in.ok()) return std::unexpected(in.error());
  return s;
}

// Decodes all sections before checking the reader, so a failure in meta does not prevent the later
// ones from being read. The caller gets either a complete payload or an error, never a partial
// payload.
std::expected<BacktestRunLogPayload, std::string> decodeRunLogPayload(const RecordJson& json) {
  RecordJsonReader in(json);
  BacktestRunLogPayload p;
  p.meta = decodeObject<BacktestRunLogMeta>(in, "meta", decodeMeta);
  p.settings = decodeObject<BacktestRunLogSettings>(in, "settings", decodeRunLogSettings);
  p.portfolio = decodeObject<BacktestRunLogPortfolio>(in, "portfolio", decodePortfolio);
  // This section is optional, so its absence has to be tested here: decodeObject() treats a
  // missing key as a failure. When the key is present its content must decode, or the whole
  // payload is rejected.
  if (in.has("compounding"))
    p.compounding = decodeObject<BacktestCompoundingSnapshot>(in, "compounding", decodeCompoundingSnapshot);
  p.cards = decodeList<BacktestRunLogCard>(in, "cards", decodeCard);
  p.tradeEvents = decodeList<BacktestRunLogTradeEvent>(in, "tradeEvents", decodeTradeEvent);
  p.deploymentTimeline =
      decodeList<BacktestRunLogDeploymentPoint>(in, "deploymentTimeline", decodeDeploymentPoint);
  // Failures from decodeObject() and decodeList() were recorded on this same reader, so this one
  // test covers every section and list above.
  if (!in.ok()) return std::unexpected(in.error());
  return p;
}

}  // namespace brevants
