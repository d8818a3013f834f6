/*
 * Lays out and paints a row of indicator badges, followed by a direction tag when the snapshot
 * calls for one. The static functions turn a snapshot and gate offsets into texts, highlights and
 * positioned shapes, without needing a widget. The widget holds only the snapshot and runs the
 * same layout for its size hint and for painting, so the two agree as long as snapshot, offsets
 * and fonts are the same.
 */
#include "ui/cards/IndicatorRowView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "ui/Palette.h"
#include "ui/cards/AlertTexts.h"
#include "ui/cards/GateOffsets.h"

namespace brevants {

namespace {

// Starts from the application's default font, so its family, and with it the row height, follows a
// change of that font.
QFont labelFont() {
  QFont font;
  font.setPointSizeF(9);
  font.setWeight(QFont::Medium);
  return font;
}

QFont valueFont() {
  return monospacedFont(11, QFont::DemiBold);
}

QFont tagFont() {
  QFont font;
  font.setPointSizeF(9);
  font.setBold(true);
  return font;
}

QColor highlightColor(IndicatorBadgeView::IndicatorHighlight highlight) {
  switch (highlight) {
    case IndicatorBadgeView::IndicatorHighlight::bullish:
      return Palette::green();
    case IndicatorBadgeView::IndicatorHighlight::bearish:
      return Palette::red();
    case IndicatorBadgeView::IndicatorHighlight::neutral:
      break;
  }
  return Palette::secondary();
}

}  // namespace

// The offsets are added to the limits and the comparisons are strict. With a lower limit of 30 and
// a down offset of -5, for example, 24 is bullish and 25 is neutral. A missing value is neutral.
IndicatorRowView::Highlight IndicatorRowView::rsiHighlight(const IndicatorSnapshot& s,
                                                           const IndicatorGateOffsets& o) {
  if (!s.rsi) return Highlight::neutral;
  if (*s.rsi < kOversoldRSI + o.rsiDownOffset) return Highlight::bullish;
  if (*s.rsi > kOverboughtRSI + o.rsiUpOffset) return Highlight::bearish;
  return Highlight::neutral;
}

// Both lines must lie beyond the same limit; with only one of them past it, or either missing, the
// result is neutral. The two stochastic badges share this one result.
IndicatorRowView::Highlight IndicatorRowView::stochasticHighlight(const IndicatorSnapshot& s,
                                                                  const IndicatorGateOffsets& o) {
  if (!s.stoK || !s.stoD) return Highlight::neutral;
  const double low = kOversoldStochastic + o.stoDownOffset;
  const double high = kOverboughtStochastic + o.stoUpOffset;
  if (*s.stoK < low && *s.stoD < low) return Highlight::bullish;
  if (*s.stoK > high && *s.stoD > high) return Highlight::bearish;
  return Highlight::neutral;
}

std::vector<IndicatorBadgeView> IndicatorRowView::badges(const IndicatorSnapshot& s,
                                                         const IndicatorGateOffsets& o) {
  const Highlight stochastic = stochasticHighlight(s, o);
  return {{QStringLiteral("RSI"), oneDecimalText(s.rsi), rsiHighlight(s, o)},
          {QStringLiteral("STO K"), oneDecimalText(s.stoK), stochastic},
          {QStringLiteral("STO D"), oneDecimalText(s.stoD), stochastic}};
}

// The snapshot's own checks decide the tag, not the badge highlights. Oversold is asked first and
// wins if both hold; an empty string means no tag.
QString IndicatorRowView::tag(const IndicatorSnapshot& s, const IndicatorGateOffsets& o) {
  if (s.isOversold(o)) return QStringLiteral("LONG");
  if (s.isOverbought(o)) return QStringLiteral("SHORT");
  return {};
}

double IndicatorRowView::rowHeight() {
  static FontMeasure height([] {
    // Padding of 3 above and below and a gap of 2 between the lines must match the text offsets in
    // shapes. Font heights of 11.2 and 13.5 give 32.7, rounded up to 33.
    return std::ceil(3 + QFontMetricsF(labelFont()).height() + 2 + QFontMetricsF(valueFont()).height() + 3);
  });
  return height();
}

DrawList IndicatorRowView::shapes(const IndicatorSnapshot& snapshot, const IndicatorGateOffsets& offsets,
                                  QPointF origin, QSizeF* size) {
  DrawList ops;
  const QFont lf = labelFont();
  const QFont vf = valueFont();
  const QFontMetricsF lm(lf);
  const QFontMetricsF vm(vf);
  const double height = rowHeight();
  double x = origin.x();
  for (const IndicatorBadgeView& badge : badges(snapshot, offsets)) {
    const double content = std::max(textAdvance(badge.label, lf), textAdvance(badge.value, vf));
    // Text 30 wide gives a badge of 38, while text 20 wide would give 28 and is raised to 36.
    const double width = std::max(36.0, content + 8);
    const QRectF box(x, origin.y(), width, height);
    DrawOp background;
    background.kind = DrawOp::Kind::fillRoundedRect;
    background.rect = box;
    background.radius = 4;
    background.color = withOpacity(Palette::primaryText(), 0.06);
    // The background goes in before the texts, since the list is painted in order.
    ops.push_back(background);
    ops.push_back(textOp(badge.label, lf, Palette::secondary(), QRectF(x, origin.y() + 3, width, lm.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter));
    ops.push_back(textOp(badge.value, vf, highlightColor(badge.highlight),
                         QRectF(x, origin.y() + 3 + lm.height() + 2, width, vm.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter));
    x += width + 6;
  }
  const QString tagText = tag(snapshot, offsets);
  if (!tagText.isEmpty()) {
    const QFont tf = tagFont();
    // The extra unit leaves slack so that rounding does not make the tag count as too wide for its
    // box.
    const double width = textAdvance(tagText, tf) + 1;
    ops.push_back(textOp(tagText, tf, tagText == QStringLiteral("LONG") ? Palette::green() : Palette::red(),
                         QRectF(x, origin.y(), width, height), Qt::AlignLeft | Qt::AlignVCenter));
    x += width + 6;
  }
  // Each item moved x on by its width plus 6, so the last gap is taken off. Three badges of 36 end
  // at 126 and report 120, measured from the origin.
  if (size) *size = QSizeF(x - 6 - origin.x(), height);
  return ops;
}

IndicatorRowView::IndicatorRowView(IndicatorSnapshot indicators, QWidget* parent)
    : QWidget(parent), indicators_(std::move(indicators)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IndicatorRowView::setIndicators(const IndicatorSnapshot& indicators) {
  // Equal indicators need neither a new layout nor a repaint.
  if (indicators == indicators_) return;
  indicators_ = indicators;
  // A new value or tag can change the row's width, and the fixed size policy makes the layout rely
  // on the size hint.
  updateGeometry();
  update();
}

QSize IndicatorRowView::sizeHint() const {
  QSizeF size;
  shapes(indicators_, currentGateOffsets(), QPointF(0, 0), &size);
  // Rounding up keeps a fractional width from cutting off the last item.
  return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

void IndicatorRowView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDrawList(painter, shapes(indicators_, currentGateOffsets(), QPointF(0, 0)));
}

}  // namespace brevants
