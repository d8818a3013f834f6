/*
 * Checks what the candlestick canvas, the indicator strip and the indicator badges would show,
 * without creating a widget or comparing pixels. The shape functions turn candles, options and a
 * size into an ordered list of draw operations, and the tests read positions, sizes, colours and
 * texts back from it. Small helpers build candles on a shared time base and pick operations by
 * kind. Paint order matters: many checks find a shape by its index among operations of its kind,
 * so a new layer painted earlier shifts them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/Palette.h"
#include "ui/cards/AlertCandlestickCanvas.h"
#include "ui/cards/IndicatorRowView.h"
#include "ui/cards/IndicatorStripView.h"

namespace brevants {
namespace {

// The minute is an offset from one fixed base time, so candles with minutes 0 and 1 lie 60 seconds
// apart and markers can be placed relative to them.
Candlestick candle(double open, double high, double low, double close, double minute, double volume = 100) {
  return Candlestick(open, high, low, close, Date::fromEpoch(1'700'000'000 + 60 * minute), volume);
}

// The result keeps paint order and points into the given list, which must therefore outlive it:
// pass a named list, not a temporary.
std::vector<const DrawOp*> opsOf(const DrawList& ops, DrawOp::Kind kind) {
  std::vector<const DrawOp*> out;
  for (const DrawOp& op : ops)
    if (op.kind == kind) out.push_back(&op);
  return out;
}

// Bodies are the fills after the background (and after the volume bars when shown).
std::vector<const DrawOp*> bodies(const DrawList& ops, size_t n, bool volume) {
  // With n = 3 and volume shown, fill 0 is the background, 1 to 3 are volume bars and 4 to 6 the
  // bodies. The list must hold that many fills, as the range is not checked.
  auto fills = opsOf(ops, DrawOp::Kind::fillRect);
  return {fills.begin() + 1 + (volume ? n : 0), fills.begin() + 1 + (volume ? n : 0) + n};
}

TEST(CandlestickCanvas, NothingIsPaintedWithoutCandlesOrWithNonFiniteValues) {
  // A marker, the volume bars and the last-price line are all switched on, so an empty result
  // shows that none of these layers is painted alone.
  CandlestickCanvasOptions options{{{"a", Date::fromEpoch(1'700'000'000), true, false}}, true, true};
  EXPECT_TRUE(candlestickCanvasShapes({}, options, 300, 120).empty());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The five cases spoil open, high, low, close and volume in turn.
  for (const Candlestick& bad :
       {candle(nan, 2, 1, 1.5, 1), candle(1, inf, 1, 1.5, 1), candle(1, 2, -inf, 1.5, 1),
        candle(1, 2, 1, nan, 1), candle(1, 2, 1, 1.5, 1, nan)}) {
    // The first candle is valid: one bad candle blanks the whole canvas instead of being skipped.
    const std::vector<Candlestick> candles{candle(1, 2, 0.5, 1.5, 0), bad};
    EXPECT_TRUE(candlestickCanvasShapes(candles, options, 300, 120).empty());
  }
}

TEST(CandlestickCanvas, OneFlatCandleSitsAtTheBottomOfThePriceAreaInBlue) {
  // All four prices are equal, so the price range is zero and the mapping has nothing to divide
  // by; the candle must still get a finite position.
  const std::vector<Candlestick> one{candle(10, 10, 10, 10, 0)};
  const DrawList ops = candlestickCanvasShapes(one, {}, 300, 120);
  ASSERT_EQ(ops.size(), 3u);  // background, wick, body
  EXPECT_EQ(ops[0].rect, QRectF(0, 0, 300, 120));
  EXPECT_NEAR(ops[0].color.alphaF(), 0.85, 0.01);
  EXPECT_DOUBLE_EQ(ops[1].line.x1(), 50);  // slot W / 3, centre W / 6
  EXPECT_DOUBLE_EQ(ops[1].line.y1(), 120);
  const DrawOp& body = ops[2];
  EXPECT_DOUBLE_EQ(body.rect.width(), 75);  // 0.75 × slot
  EXPECT_DOUBLE_EQ(body.rect.left(), 50 - 37.5);
  EXPECT_DOUBLE_EQ(body.rect.top(), 120);
  // Open equals close, so the body would have no height; it is given 2 points to stay visible.
  EXPECT_DOUBLE_EQ(body.rect.height(), 2);
  EXPECT_EQ(body.color, Palette::blue());
}

TEST(CandlestickCanvas, PricesMapIntoTheAreaLeftByPadsAndVolumeBand) {
  const std::vector<Candlestick> candles{candle(10, 12, 8, 11, 0, 50), candle(11, 11.5, 9, 9, 1, 200),
                                         candle(9, 10, 9, 9, 2, 0)};
  CandlestickCanvasOptions options;
  options.showsVolume = true;
  options.markers = {{"never", Date::fromEpoch(0), true, false}};  // matches nothing, pads stay
  const double W = 500, H = 200;
  const DrawList ops = candlestickCanvasShapes(candles, options, W, H);
  // With these sizes the band is 32, P is 200 - 32 - 24 = 144 and a slot is 100: three candles
  // share the width with two further slots.
  const double pad = 12, band = 0.16 * H, P = H - band - 2 * pad, slot = W / 5;
  // Prices run from 8 to 12, hence the division by 4. Price 11 lands at 12 + 0.25 × 144 = 48 and
  // price 10 at 84, so the first body is 36 high.
  auto y = [&](double v) { return pad + (1 - (v - 8) / 4) * P; };
  const auto lines = opsOf(ops, DrawOp::Kind::line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_DOUBLE_EQ(lines[0]->line.y1(), pad);      // highest high touches the pad
  EXPECT_DOUBLE_EQ(lines[0]->line.y2(), pad + P);  // lowest low the bottom of the price area
  EXPECT_DOUBLE_EQ(lines[1]->line.x1(), 1.5 * slot);
  const auto fills = opsOf(ops, DrawOp::Kind::fillRect);
  ASSERT_EQ(fills.size(), 1u + 3 + 3);
  // Volume bars stand on the bottom edge; the flat-volume candle still gets 1 point.
  EXPECT_DOUBLE_EQ(fills[1]->rect.bottom(), H);
  // Bars scale with the largest volume, 200, which fills 95% of the band: 50 gives 7.6 points and
  // 200 gives 30.4.
  EXPECT_DOUBLE_EQ(fills[1]->rect.height(), 50.0 / 200 * band * 0.95);
  EXPECT_DOUBLE_EQ(fills[2]->rect.height(), band * 0.95);
  EXPECT_DOUBLE_EQ(fills[3]->rect.height(), 1);
  // rgb() leaves out the alpha, so the translucent bar can be compared with the opaque palette
  // colour; the alpha is checked separately below.
  EXPECT_EQ(fills[1]->color.rgb(), Palette::green().rgb());
  EXPECT_EQ(fills[3]->color.rgb(), Palette::red().rgb());  // open == close: red bar, blue body
  EXPECT_NEAR(fills[1]->color.alphaF(), 0.30, 0.01);
  const auto b = bodies(ops, 3, true);
  EXPECT_DOUBLE_EQ(b[0]->rect.top(), y(11));
  EXPECT_DOUBLE_EQ(b[0]->rect.height(), y(10) - y(11));
  EXPECT_EQ(b[1]->color, Palette::red());
  EXPECT_EQ(b[2]->color, Palette::blue());
  EXPECT_TRUE(opsOf(ops, DrawOp::Kind::fillPolygon).empty());
}

TEST(CandlestickCanvas, AllVolumesZeroGiveOnePointBars) {
  // The largest volume is zero here, so scaling by it would be 0 / 0; the bars must still come out
  // at their minimum height.
  const std::vector<Candlestick> candles{candle(1, 2, 0.5, 1.5, 0, 0), candle(1.5, 2, 1, 1, 1, 0)};
  const DrawList ops = candlestickCanvasShapes(candles, {{}, true, false}, 200, 100);
  const auto fills = opsOf(ops, DrawOp::Kind::fillRect);
  EXPECT_DOUBLE_EQ(fills[1]->rect.height(), 1);
  EXPECT_DOUBLE_EQ(fills[2]->rect.height(), 1);
}

TEST(CandlestickCanvas, MarkersSitOnTheNewestCandleNotLaterThanThem) {
  const std::vector<Candlestick> candles{candle(10, 12, 8, 11, 0), candle(11, 13, 10, 12, 1),
                                         candle(12, 14, 11, 13, 2)};
  const Date t0 = candles[0].timestamp;
  // The times cover a candle's exact time, a moment between two candles, one second before the
  // first, long after the last, and the first itself. No index means that no triangle is drawn.
  struct Case {
    Date time;
    std::optional<size_t> index;
  } cases[] = {
      {t0.adding(60), 1}, {t0.adding(90), 1}, {t0.adding(-1), std::nullopt}, {t0.adding(10'000), 2}, {t0, 0}};
  const double W = 500, slot = W / 5;
  for (const Case& c : cases) {
    const DrawList ops =
        candlestickCanvasShapes(candles, {{{"m", c.time, true, false}}, false, false}, W, 200);
    const auto triangles = opsOf(ops, DrawOp::Kind::fillPolygon);
    if (!c.index) {
      EXPECT_TRUE(triangles.empty());
      continue;
    }
    ASSERT_EQ(triangles.size(), 1u);
    // Index 1 gives 1.5 × 100 = 150, the centre of the second slot.
    EXPECT_DOUBLE_EQ(triangles[0]->points[0].x(), (*c.index + 0.5) * slot);
  }
}

TEST(CandlestickCanvas, HighlightedShortMarkerOverTheHighestHighIsNotClamped) {
  const std::vector<Candlestick> candles{candle(10, 12, 8, 11, 0), candle(11, 13, 10, 12, 1)};
  // The marker's two flags are long and highlighted, so this one is a highlighted short. Point 0
  // of a triangle is its apex, points 1 and 2 its base.
  const DrawList ops =
      candlestickCanvasShapes(candles, {{{"s", candles[1].timestamp, false, true}}, false, false}, 400, 200);
  const auto fill = opsOf(ops, DrawOp::Kind::fillPolygon);
  const auto outline = opsOf(ops, DrawOp::Kind::strokePolygon);
  ASSERT_EQ(fill.size(), 1u);
  ASSERT_EQ(outline.size(), 1u);
  // The highest high maps to y = 12 (the pad); the apex is 3 above it and the base 11 higher.
  EXPECT_DOUBLE_EQ(fill[0]->points[0].y(), 9);
  // The base lies above the canvas's top edge; clamping it to 0 would squash the triangle.
  EXPECT_DOUBLE_EQ(fill[0]->points[1].y(), -2);
  EXPECT_DOUBLE_EQ(fill[0]->points[2].x() - fill[0]->points[1].x(), 11);
  EXPECT_EQ(fill[0]->color, Palette::red());
  EXPECT_DOUBLE_EQ(outline[0]->width, 1.2);

  // A plain long marker under the first candle, whose low of 8 is the lowest. It is 8 high,
  // against 11 for the highlighted one.
  const DrawList longOps =
      candlestickCanvasShapes(candles, {{{"l", candles[0].timestamp, true, false}}, false, false}, 400, 200);
  const auto up = opsOf(longOps, DrawOp::Kind::fillPolygon);
  EXPECT_DOUBLE_EQ(up[0]->points[0].y(), 12 + 176 + 3);  // apex 3 under the lowest low
  EXPECT_DOUBLE_EQ(up[0]->points[1].y(), 12 + 176 + 3 + 8);
  EXPECT_EQ(up[0]->color, Palette::green());
}

TEST(CandlestickCanvas, LastPriceLineIsDashedAndItsLabelNeverRisesAboveSevenPoints) {
  const std::vector<Candlestick> candles{candle(10, 12, 8, 9, 0), candle(9, 12, 9, 12, 1)};
  const DrawList ops = candlestickCanvasShapes(candles, {{}, false, true}, 300, 100);
  const auto lines = opsOf(ops, DrawOp::Kind::line);
  // The price line is painted after the wicks, so it is the last line operation.
  const DrawOp* dashed = lines.back();
  EXPECT_EQ(dashed->dash, (std::vector<double>{2, 3}));
  // The last close is also the highest high and there are no markers, hence no pads, so the line
  // runs along the top edge. A label centred on it would be half cut off, which is why its centre
  // stops at 7.
  EXPECT_DOUBLE_EQ(dashed->line.y1(), 0);
  EXPECT_DOUBLE_EQ(dashed->line.x2(), 300);
  const auto texts = opsOf(ops, DrawOp::Kind::text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, QStringLiteral("12.00"));
  EXPECT_DOUBLE_EQ(texts[0]->rect.center().y(), 7);
  EXPECT_DOUBLE_EQ(texts[0]->rect.right(), 296);
}

TEST(IndicatorStrip, GuidesFollowTheOffsetsAndStayInsideTheStrip) {
  const IndicatorStripView::Series empty;
  auto guides = [&](IndicatorGateOffsets offsets) {
    const DrawList ops = IndicatorStripView::shapes(empty, 0, offsets, 200, 64);
    const auto lines = opsOf(ops, DrawOp::Kind::line);
    EXPECT_EQ(lines[0]->dash, (std::vector<double>{3, 3}));
    // Returns plain numbers because the operations the pointers refer to die with this call.
    return std::pair{lines[0]->line.y1(), lines[1]->line.y1()};
  };
  // The strip maps 100 to the top and 0 to the bottom, so 16 and 48 of 64 stand for the values 75
  // and 25.
  EXPECT_EQ(guides({}), (std::pair{16.0, 48.0}));
  // The offsets move the guides to 105 and -5, both outside the scale, so they are held at the
  // edges.
  EXPECT_EQ(guides({30, -30, 0, 0}), (std::pair{0.0, 64.0}));
  // Background, guides and legend are drawn even without lines.
  const DrawList ops = IndicatorStripView::shapes(empty, 0, {}, 200, 64);
  EXPECT_EQ(opsOf(ops, DrawOp::Kind::polyline).size(), 0u);
  EXPECT_EQ(opsOf(ops, DrawOp::Kind::text).size(), 3u);
}

TEST(IndicatorStrip, SeriesLeavesEarlyCandlesWithoutPointsAndBreaksLines) {
  std::vector<Candlestick> candles;
  for (int i = 0; i < 60; ++i) {
    const double base = 100 + 5 * std::sin(i / 3.0);
    candles.push_back(candle(base, base + 1, base - 1, base + 0.5 * std::cos(i), i));
  }
  const auto series = IndicatorStripView::series(candles, 60);
  ASSERT_EQ(series.rsi.size(), 60u);
  for (int i = 0; i < 21; ++i) EXPECT_FALSE(series.rsi[i].has_value()) << i;
  EXPECT_TRUE(series.rsi[21].has_value());
  EXPECT_FALSE(series.k[0].has_value());
  EXPECT_TRUE(series.k[59].has_value());

  // The count trims the result, not the input: ten candles alone would be too few for an RSI
  // point, yet the last value must equal that of the full series.
  const auto shown = IndicatorStripView::series(candles, 10);
  EXPECT_EQ(shown.rsi.size(), 10u);
  EXPECT_EQ(shown.rsi[9], series.rsi[59]);

  // The missing value splits the line in two, and a lone point keeps a stretch of its own. Slots
  // are 10 wide, so index 2 sits at x = 2.5 × 10 = 25.
  const auto stretches = IndicatorStripView::linePath({1.0, std::nullopt, 50.0, 100.0, 150.0}, 10, 100);
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_EQ(stretches[0].size(), 1);
  EXPECT_EQ(stretches[1][0], QPointF(25, 50));
  EXPECT_EQ(stretches[1][2], QPointF(45, 0));  // above 100 lies at the top
  EXPECT_DOUBLE_EQ(IndicatorStripView::yForValue(-5, 64), 64);

  // A single non-finite volume empties the whole series, not just the points near it.
  candles[30].volume = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(IndicatorStripView::series(candles, 60).rsi.empty());
}

TEST(IndicatorStrip, FewerCandlesThanDisplayedStillDivideByTheDisplayCount) {
  IndicatorStripView::Series s;
  s.rsi = {50.0, 50.0};
  s.k = {std::nullopt, std::nullopt};
  s.d = s.k;
  // Eight displayed candles give slots of 100 / (8 + 2) = 10. Dividing by the two present would
  // give 25 and move the second point from 15 to 37.5.
  const DrawList ops = IndicatorStripView::shapes(s, 8, {}, 100, 64);
  const auto lines = opsOf(ops, DrawOp::Kind::polyline);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(lines[0]->points[1].x(), 1.5 * 10);
  EXPECT_DOUBLE_EQ(lines[0]->width, 1.5);
}

TEST(IndicatorBadges, HighlightsAndTag) {
  using H = IndicatorRowView::Highlight;
  const IndicatorGateOffsets none{};
  // Rows sit on both sides of the limits: an RSI of 24.96 highlights and exactly 25 does not. With
  // offsets of -30 and 30 the limits cross to 45 and 55, so 50 passes both and bullish wins. A tag
  // needs both highlights in the same direction, and a missing D leaves the stochastic neutral.
  struct Case {
    IndicatorSnapshot s;
    IndicatorGateOffsets o;
    H rsi;
    H sto;
    QString tag;
  } cases[] = {
      {{}, none, H::neutral, H::neutral, ""},
      {{24.96, 50, 50}, none, H::bullish, H::neutral, ""},
      {{25, 50, 50}, none, H::neutral, H::neutral, ""},
      {{75.04, 50, 50}, none, H::bearish, H::neutral, ""},
      {{50, 10, 16}, none, H::neutral, H::neutral, ""},
      {{50, 10, 14}, none, H::neutral, H::bullish, ""},
      {{50, 90, 86}, none, H::neutral, H::bearish, ""},
      {{50, 50, 50}, {-30, 30, 0, 0}, H::bullish, H::neutral, ""},
      {{20, 10, 12}, none, H::bullish, H::bullish, "LONG"},
      {{80, 90, 88}, none, H::bearish, H::bearish, "SHORT"},
      {{20, 10, std::nullopt}, none, H::bullish, H::neutral, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndicatorRowView::rsiHighlight(c.s, c.o), c.rsi);
    EXPECT_EQ(IndicatorRowView::stochasticHighlight(c.s, c.o), c.sto);
    EXPECT_EQ(IndicatorRowView::tag(c.s, c.o), c.tag);
  }
  const auto badges = IndicatorRowView::badges({24.96, std::nullopt, 3.14159}, none);
  // The text rounds to one decimal, while the highlight uses the exact value: 24.96 reads 25.0 and
  // still counts as below 25.
  EXPECT_EQ(badges[0].value, QStringLiteral("25.0"));
  EXPECT_EQ(badges[1].value, QStringLiteral("—"));
  EXPECT_EQ(badges[2].label, QStringLiteral("STO D"));
}

}  // namespace
}  // namespace brevants
