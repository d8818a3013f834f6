#include "ui/cards/AlertCardView.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <span>

#include <fmt/format.h>

#include "platform/Clock.h"
#include "signals/Granularity.h"
#include "ui/AlertSideStyle.h"
#include "ui/Buttons.h"
#include "ui/FocusRingStyle.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/cards/AlertCandlestickCanvas.h"
#include "ui/cards/AlertTexts.h"
#include "ui/cards/ChartColors.h"
#include "ui/cards/GateOffsets.h"
#include "ui/cards/IndicatorRowView.h"

namespace brevants {

namespace {

constexpr double kPadding = 12;
constexpr double kSpacing = 10;
constexpr double kChartHeight = 120;
constexpr double kCornerRadius = 10;

struct TileFonts {
  QFont symbol = textFont(TextStyle::title2, QFont::Bold);
  QFont badge = textFont(TextStyle::caption2, QFont::Bold);
  QFont caption2 = textFont(TextStyle::caption2);
  QFont timeframe = textFont(TextStyle::caption, QFont::Bold);
  QFont price = monospacedFont(TextStyle::title);
  QFont countdown = monospacedFont(TextStyle::subheadline, QFont::DemiBold);
  QFont watching = textFont(TextStyle::subheadline);
  QFont alertLine = textFont(TextStyle::caption, QFont::Medium);
  QFont caption = textFont(TextStyle::caption);
  QFont hint = textFont(TextStyle::caption2, QFont::DemiBold);
};

const TileFonts& fonts() {
  static const TileFonts instance;
  return instance;
}

// A capsule badge of white text; returns its width.
double addCapsule(DrawList& ops, const QString& text, const QFont& font, const QColor& fill, QPointF topLeft,
                  double padX, double padY) {
  const QFontMetricsF metrics(font);
  const double width = textAdvance(text, font) + 2 * padX;
  const double height = metrics.height() + 2 * padY;
  DrawOp capsule;
  capsule.kind = DrawOp::Kind::fillRoundedRect;
  capsule.rect = QRectF(topLeft, QSizeF(width, height));
  capsule.radius = height / 2;
  capsule.color = fill;
  ops.push_back(capsule);
  ops.push_back(textOp(text, font, ChartColors::white(), capsule.rect, Qt::AlignCenter));
  return width;
}

double capsuleHeight(const QFont& font, double padY) {
  return QFontMetricsF(font).height() + 2 * padY;
}

double titleRowHeight() {
  static const double height = [] {
    const TileFonts& f = fonts();
    const double left = QFontMetricsF(f.symbol).height() + 2 + QFontMetricsF(f.caption2).height();
    return std::max(left, capsuleHeight(f.timeframe, 5));
  }();
  return height;
}

// The heights of the tile's fixed rows, measured once with the tile's fonts (which are fixed at
// their first use): the grid asks for every tile's height several times per layout.
struct TileRowHeights {
  double price = QFontMetricsF(fonts().price).height();
  double caption = QFontMetricsF(fonts().caption).height();
};

const TileRowHeights& rowHeights() {
  static const TileRowHeights instance;
  return instance;
}

// Painted cards kept for reuse, most recently painted first. Only cards on screen are painted,
// so a bound of a few screens' worth keeps memory small when the user scrolls through all 240.
constexpr size_t kKeptFrames = 64;

std::list<AlertCardView*>& framedCards() {
  static auto* cards = new std::list<AlertCardView*>;
  return *cards;
}

// The card's own shapes (glow, fill and border) painted on the window colour. Their large
// translucent fills and strokes cost the most of a card's picture, and a resize repaints every
// visible card at a new width. All of them are rounded rectangles spanning the card's width, so
// away from the corners every column of their picture is the same, and the right-hand corners are
// the same pixels wherever the right edge lies. A narrow picture of the shapes (the "master") is
// painted once per height and state and widened to any width by repeating a middle column.
constexpr size_t kKeptGrounds = 16;

struct CardGround {
  QSize pixels;
  qreal ratio = 1;
  QColor ground;
  DrawList shapes;
  QImage image;
};

bool sameOp(const DrawOp& a, const DrawOp& b) {
  return a.kind == b.kind && a.rect == b.rect && a.line == b.line && a.points == b.points &&
         a.color == b.color && a.width == b.width && a.radius == b.radius && a.dash == b.dash &&
         a.text == b.text && a.font == b.font && a.alignment == b.alignment && a.antialias == b.antialias;
}

bool sameShapes(std::span<const DrawOp> a, std::span<const DrawOp> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameOp);
}

QImage paintedGround(QSize pixels, qreal ratio, const QColor& ground, std::span<const DrawOp> shapes) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(ground);
  QPainter painter(&image);
  paintDrawList(painter, shapes);
  return image;
}

const QImage& keptGround(QSize pixels, qreal ratio, const QColor& ground, std::span<const DrawOp> shapes) {
  static auto* kept = new std::list<CardGround>;
  for (auto it = kept->begin(); it != kept->end(); ++it) {
    if (it->pixels == pixels && it->ratio == ratio && it->ground == ground &&
        sameShapes(it->shapes, shapes)) {
      kept->splice(kept->begin(), *kept, it);
      return kept->front().image;
    }
  }
  kept->push_front(CardGround{pixels, ratio, ground, DrawList(shapes.begin(), shapes.end()),
                              paintedGround(pixels, ratio, ground, shapes)});
  if (kept->size() > kKeptGrounds) kept->pop_back();
  return kept->front().image;
}

// How a card's shapes of `pixels` are widened from their master: `edge` points at either side
// may hold a corner, the columns between are all the same.
struct GroundWidening {
  int logicalWidth = 0;
  int edge = 0;
  int masterWidth = 0;
  bool widened = false;  // false: painted at its own width
};

// `shapes` are rounded rectangles (fills and strokes) whose right edges follow the picture's.
GroundWidening groundWidening(QSize pixels, qreal ratio, std::span<const DrawOp> shapes) {
  double reach = 0;
  for (const DrawOp& op : shapes) reach = std::max(reach, op.rect.left() + op.radius + op.width);
  GroundWidening w;
  w.logicalWidth = static_cast<int>(std::lround(pixels.width() / ratio));
  w.edge = static_cast<int>(std::ceil(reach)) + 2;
  w.masterWidth = 2 * w.edge + 2;
  // Only whole-pixel ratios keep the right edge's pixels in step, and only a wider card gains.
  w.widened = ratio == std::floor(ratio) && w.logicalWidth * ratio == pixels.width() &&
              w.logicalWidth > w.masterWidth;
  return w;
}

// The card's shapes painted at `pixels` on `ground` (see `groundWidening`).
QImage cardGround(QSize pixels, qreal ratio, const QColor& ground, std::span<const DrawOp> shapes) {
  const GroundWidening widening = groundWidening(pixels, ratio, shapes);
  if (!widening.widened) return paintedGround(pixels, ratio, ground, shapes);
  const int edge = widening.edge;
  const int masterWidth = widening.masterWidth;
  const double narrower = widening.logicalWidth - masterWidth;
  DrawList masterShapes(shapes.begin(), shapes.end());
  for (DrawOp& op : masterShapes) op.rect.setRight(op.rect.right() - narrower);
  const QImage& master =
      keptGround(QSize(static_cast<int>(masterWidth * ratio), pixels.height()), ratio, ground, masterShapes);

  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  const int side = static_cast<int>(edge * ratio);
  const int width = pixels.width();
  const int masterPixels = master.width();
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(master.constScanLine(y));
    auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::copy(from, from + side, to);
    std::fill(to + side, to + width - side, from[side]);
    std::copy(from + masterPixels - side, from + masterPixels, to + width - side);
  }
  return image;
}

// The left-aligned part of a card (its shapes from `cardShapes` to `rightAligned`: title, badges,
// caption, price, indicators, alert line) is the same pixels at every width, on the same card
// ground. A resize keeps it from the card's previous picture and paints only what moves with the
// right edge, the chart and the hint.
struct LeadingPart {
  QImage pixels;
  QRect rect;  // in the card picture's pixels
  QColor ground;
  qreal ratio = 1;
  DrawList card;     // the card's own shapes it lies on
  DrawList leading;  // the shapes it shows
};

// Room around a shape's box for antialiasing and glyphs reaching past their advance.
constexpr double kInkSlack = 4;

bool isLeftAlignedText(const DrawOp& op) {
  return op.kind == DrawOp::Kind::text && !(op.alignment & (Qt::AlignRight | Qt::AlignHCenter));
}

// How far a left-aligned text can reach to the right of its box's left edge, whatever its box.
double inkWidth(const DrawOp& text) {
  return textAdvance(text.text, text.font) + kInkSlack;
}

// The pixels the left-aligned shapes can touch.
std::optional<QRect> leadingRect(std::span<const DrawOp> leading, qreal ratio) {
  QRectF reach;
  for (const DrawOp& op : leading) {
    QRectF box = op.rect;
    if (isLeftAlignedText(op)) box.setWidth(inkWidth(op));
    reach |= box.adjusted(-kInkSlack, -kInkSlack, kInkSlack, kInkSlack);
  }
  if (reach.isEmpty()) return std::nullopt;
  const QRectF pixels(reach.topLeft() * ratio, reach.size() * ratio);
  return pixels.toAlignedRect();
}

// Equal but for the widths of boxes that follow the card's right edge: the card's own shapes, and
// left-aligned texts that fit their boxes either way (a text wider than its box is cut at it).
bool sameButWidths(std::span<const DrawOp> a, std::span<const DrawOp> b, bool cardShapes) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const DrawOp& x, const DrawOp& y) {
    if (!cardShapes && !isLeftAlignedText(x)) return sameOp(x, y);
    if (!cardShapes && x.rect.width() != y.rect.width() &&
        std::min(x.rect.width(), y.rect.width()) < inkWidth(x))
      return false;
    DrawOp narrowed = y;
    narrowed.rect.setWidth(x.rect.width());
    return sameOp(x, narrowed);
  });
}

// A laid-out card from its `from`-th base shape on: the texts and badges, the chart and the hint.
void paintDrawing(QPainter& painter, const AlertCardView::Drawing& d, std::span<const Candlestick> candles,
                  size_t from) {
  paintDrawList(painter, std::span<const DrawOp>(d.base).subspan(from));
  paintCandlestickChart(painter, d.chartRect, candles, {}, 6);
  paintDrawList(painter, d.overlay);
}

bool sameOffsets(const IndicatorGateOffsets& a, const IndicatorGateOffsets& b) {
  return a.rsiUpOffset == b.rsiUpOffset && a.rsiDownOffset == b.rsiDownOffset &&
         a.stoUpOffset == b.stoUpOffset && a.stoDownOffset == b.stoDownOffset;
}

}  // namespace

struct AlertCardView::Frame {
  QImage image;
  QSize size;
  qreal pixelRatio = 1;
  bool hovering = false;
  int64_t minutesLeft = -1;  // of the active alert; -1 without one
  QString lastAlertLine;     // its date part changes at midnight
  IndicatorGateOffsets offsets;
  QColor ground;  // the window colour the card is painted on
  std::optional<LeadingPart> leading;
  std::list<AlertCardView*>::iterator place;
};

std::string AlertCardSelection::id() const {
  return cardKey(symbol, granularity);
}

bool AlertCardModel::operator==(const AlertCardModel& other) const {
  return snapshot == other.snapshot && sameFeed(other.alert, other.history);
}

bool AlertCardModel::sameFeed(const std::optional<Brevant>& otherAlert,
                              const std::optional<AlertCardHistorySummary>& otherHistory) const {
  if (alert.has_value() != otherAlert.has_value()) return false;
  if (alert && (alert->id != otherAlert->id || alert->dismissAt != otherAlert->dismissAt)) return false;
  return history == otherHistory;
}

AlertCardSnapshot placeholderSnapshot(const std::string& symbol, const std::string& granularity) {
  AlertCardSnapshot s;
  s.symbol = AlertCardSelection{symbol, ""}.id();
  s.symbol.pop_back();  // the selection's key without its "_"
  s.granularity = granularity;
  s.minuteCount = 0;
  s.tfCount = 0;
  s.showingFallbackOneMinute = granularity != "1m";
  s.revision = 0;
  return s;
}

QString AlertCardView::alertLineText(const Brevant& alert) {
  return sideText(alert.side) + QStringLiteral(" · ") + QString::fromStdString(alert.patternFamilyLabel()) +
         QStringLiteral(" · RSI ") + QString::fromStdString(fmt::format("{:.1f}", alert.rsi));
}

QString AlertCardView::lastAlertText(const AlertCardHistorySummary& summary, Date now) {
  QString text = QStringLiteral("Last alert ") + sideText(summary.lastSide) + QStringLiteral(" · ") +
                 alertTimeText(summary.lastAt, now);
  if (summary.todayCount > 0) text += QStringLiteral("  · %1 today").arg(summary.todayCount);
  return text;
}

QString AlertCardView::toolTipText(const AlertCardSnapshot& snapshot) {
  return QStringLiteral("Show ") + QString::fromStdString(snapshot.symbol) + QStringLiteral(" · ") +
         QString::fromStdString(snapshot.granularity) + QStringLiteral(" details and alert history");
}

bool AlertCardView::showsAlertLine(const AlertCardModel& model) {
  return model.alert.has_value() || model.history.has_value();
}

double AlertCardView::cardHeight(bool withAlertLine) {
  double h = kPadding + titleRowHeight() + kSpacing + rowHeights().price + kSpacing +
             IndicatorRowView::rowHeight() + kSpacing;
  if (withAlertLine) h += rowHeights().caption + kSpacing;
  return std::ceil(h + kChartHeight + kPadding);
}

double AlertCardView::cardHeight(const AlertCardModel& model) {
  return cardHeight(showsAlertLine(model));
}

AlertCardView::Drawing AlertCardView::layout(const AlertCardModel& model, double width, bool hovering,
                                             Date now, QPointF origin) {
  const TileFonts& f = fonts();
  const AlertCardSnapshot& snap = model.snapshot;
  Drawing d;
  d.height = cardHeight(model);
  DrawList& ops = d.base;
  ops.reserve(24);
  const QRectF card(origin, QSizeF(width, d.height));
  const std::optional<QColor> side = model.alert ? std::optional(sideColor(model.alert->side)) : std::nullopt;

  // Glow of an active alert: rings fading outwards, 2 points down.
  if (side) {
    for (int i = 1; i <= 4; ++i) {
      DrawOp ring;
      ring.kind = DrawOp::Kind::strokeRoundedRect;
      const double grow = 1.5 * i;
      ring.rect = card.adjusted(-grow, -grow + 2, grow, grow + 2);
      ring.radius = kCornerRadius + grow;
      ring.width = 2;
      ring.color = withOpacity(*side, 0.35 * (1 - (i - 1) / 4.0) * 0.6);
      ops.push_back(ring);
    }
  }
  DrawOp fill;
  fill.kind = DrawOp::Kind::fillRoundedRect;
  fill.rect = card;
  fill.radius = kCornerRadius;
  fill.color = withOpacity(Palette::primaryText(), hovering ? 0.07 : 0.04);
  ops.push_back(fill);
  DrawOp border;
  border.kind = DrawOp::Kind::strokeRoundedRect;
  border.rect = card;
  border.radius = kCornerRadius;
  border.width = side ? 2.5 : 1;
  border.color = side ? *side : withOpacity(Palette::primaryText(), hovering ? 0.25 : 0.08);
  ops.push_back(border);
  d.cardShapes = ops.size();

  const double left = origin.x() + kPadding;
  const double right = origin.x() + width - kPadding;
  double y = origin.y() + kPadding;
  // What sits at the right edge is painted after the rest, which then does not depend on the width.
  DrawList trailing;

  // Title row.
  const QFontMetricsF symbolMetrics(f.symbol);
  const QString symbol = QString::fromStdString(snap.symbol);
  const double symbolWidth = textAdvance(symbol, f.symbol);
  ops.push_back(textOp(symbol, f.symbol, Palette::primaryText(),
                       QRectF(left, y, symbolWidth + 1, symbolMetrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter));
  if (model.alert) {
    const double badgeH = capsuleHeight(f.badge, 2);
    const double badgeY = y + (symbolMetrics.height() - badgeH) / 2;
    double x = left + symbolWidth + 8;
    x += addCapsule(ops, sideText(model.alert->side), f.badge, *side, QPointF(x, badgeY), 6, 2) + 8;
    addCapsule(ops, QStringLiteral("P%1").arg(rawValue(model.alert->pattern)), f.badge, Palette::blue(),
               QPointF(x, badgeY), 6, 2);
  }
  const QFontMetricsF captionMetrics(f.caption2);
  ops.push_back(textOp(QString::fromStdString(snap.statusCaption()), f.caption2, Palette::secondary(),
                       QRectF(left, y + symbolMetrics.height() + 2, right - left, captionMetrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter));
  {
    const QString tf = QString::fromStdString(snap.granularity);
    const double tfWidth = textAdvance(tf, f.timeframe) + 20;
    const double tfY = y + (symbolMetrics.height() - capsuleHeight(f.timeframe, 5)) / 2;
    addCapsule(trailing, tf, f.timeframe, Palette::blue(), QPointF(right - tfWidth, tfY), 10, 5);
  }
  y += titleRowHeight() + kSpacing;

  // Price row, on one baseline.
  const QFontMetricsF priceMetrics(f.price);
  ops.push_back(textOp(dollarText(snap.lastPrice), f.price, Palette::primaryText(),
                       QRectF(left, y, right - left, priceMetrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter));
  {
    const QFont& sideFont = model.alert ? f.countdown : f.watching;
    const QFontMetricsF sideMetrics(sideFont);
    const double baseline = y + priceMetrics.ascent();
    const QRectF box(left, baseline - sideMetrics.ascent(), right - left, sideMetrics.height());
    if (model.alert) {
      trailing.push_back(textOp(QStringLiteral("%1m left").arg(alertMinutesLeft(model.alert->dismissAt, now)),
                                sideFont, Palette::orange(), box, Qt::AlignRight | Qt::AlignVCenter));
    } else {
      trailing.push_back(textOp(QStringLiteral("Watching"), sideFont, Palette::secondary(), box,
                                Qt::AlignRight | Qt::AlignVCenter));
    }
  }
  y += priceMetrics.height() + kSpacing;

  // Indicator row.
  DrawList row = IndicatorRowView::shapes(snap.indicators, currentGateOffsets(), QPointF(left, y));
  ops.insert(ops.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
  y += IndicatorRowView::rowHeight() + kSpacing;

  // Alert line.
  if (showsAlertLine(model)) {
    const double lineHeight = QFontMetricsF(f.caption).height();
    if (model.alert) {
      ops.push_back(textOp(alertLineText(*model.alert), f.alertLine, *side,
                           QRectF(left, y, right - left, lineHeight), Qt::AlignLeft | Qt::AlignVCenter));
    } else {
      const AlertCardHistorySummary& h = *model.history;
      DrawOp dot;
      dot.kind = DrawOp::Kind::fillRoundedRect;
      dot.rect = QRectF(left, y + lineHeight / 2 - 3, 6, 6);
      dot.radius = 3;
      dot.color = sideColor(h.lastSide);
      ops.push_back(dot);
      ops.push_back(textOp(lastAlertText(h, now), f.caption, Palette::secondary(),
                           QRectF(left + 12, y, right - left - 12, lineHeight),
                           Qt::AlignLeft | Qt::AlignVCenter));
    }
    y += lineHeight + kSpacing;
  }

  d.rightAligned = ops.size();
  ops.insert(ops.end(), std::make_move_iterator(trailing.begin()), std::make_move_iterator(trailing.end()));
  d.chartRect = QRectF(left, y, right - left, kChartHeight);

  if (hovering) {
    const QString hint = QStringLiteral("Details ›");
    const QFontMetricsF hm(f.hint);
    const double w = textAdvance(hint, f.hint) + 16;
    const double h = hm.height() + 8;
    DrawOp capsule;
    capsule.kind = DrawOp::Kind::fillRoundedRect;
    capsule.rect = QRectF(origin.x() + width - 18 - w, origin.y() + d.height - 18 - h, w, h);
    capsule.radius = h / 2;
    capsule.color = withOpacity(ChartColors::white(), 0.78);
    d.overlay.push_back(capsule);
    d.overlay.push_back(textOp(hint, f.hint, Palette::primaryText(), capsule.rect, Qt::AlignCenter));
  }
  return d;
}

void AlertCardView::paintCard(QPainter& painter, const AlertCardModel& model, const QRectF& rect,
                              bool hovering, Date now) {
  paintDrawing(painter, layout(model, rect.width(), hovering, now, rect.topLeft()), model.snapshot.candles,
               0);
}

AlertCardView::AlertCardView(AlertCardModel model, std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onOpen_(std::move(onOpen)) {
  setAttribute(Qt::WA_Hover);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
  // A card opens its chart and history from the keyboard too: Tab reaches it, Space or Return
  // opens it.
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(plainToolTip(toolTipText(model_.snapshot)));
  refreshCountdown();
}

AlertCardView::~AlertCardView() {
  countdown_.cancel();
  dropFrame();
}

void AlertCardView::dropFrame() {
  if (!frame_) return;
  framedCards().erase(frame_->place);
  frame_.reset();
}

void AlertCardView::setModel(AlertCardModel model) {
  if (model == model_) return;
  const bool heightChanged = showsAlertLine(model) != showsAlertLine(model_);
  model_ = std::move(model);
  dropFrame();
  setToolTipIfChanged(this, plainToolTip(toolTipText(model_.snapshot)));
  refreshCountdown();
  if (heightChanged) updateGeometry();
  update();
}

void AlertCardView::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  update();
}

void AlertCardView::refreshCountdown() {
  // The countdown re-renders every 30 seconds, and only while an alert is shown.
  if (model_.alert && !countdown_) {
    countdown_ = mainQueue().repeat(kCountdownRefreshSeconds, [this] { update(); });
  } else if (!model_.alert && countdown_) {
    countdown_.cancel();
  }
}

QSize AlertCardView::sizeHint() const {
  return QSize(340 + 2 * kGlowMargin, static_cast<int>(cardHeight(model_)) + 2 * kGlowMargin);
}

void AlertCardView::paintEvent(QPaintEvent*) {
  const Date t = now();
  const int64_t minutesLeft = model_.alert ? alertMinutesLeft(model_.alert->dismissAt, t) : -1;
  const QString lastLine = !model_.alert && model_.history ? lastAlertText(*model_.history, t) : QString();
  const IndicatorGateOffsets offsets = currentGateOffsets();
  const qreal ratio = devicePixelRatioF();
  const QColor ground = palette().color(QPalette::Window);
  const bool fresh = frame_ && frame_->size == size() && frame_->pixelRatio == ratio &&
                     frame_->ground == ground && frame_->hovering == hovering_ &&
                     frame_->minutesLeft == minutesLeft && frame_->lastAlertLine == lastLine &&
                     sameOffsets(frame_->offsets, offsets);
  auto& cards = framedCards();
  if (!fresh) {
    std::optional<LeadingPart> kept = frame_ ? std::move(frame_->leading) : std::nullopt;
    dropFrame();
    auto frame = std::make_unique<Frame>();
    // Painted on the window colour it sits on, the card is opaque: the grid need not paint
    // beneath it, and showing it again is a plain copy.
    const QRectF card = QRectF(rect()).adjusted(kGlowMargin, kGlowMargin, -kGlowMargin, -kGlowMargin);
    const Drawing d = layout(model_, card.width(), hovering_, t, card.topLeft());
    const std::span<const DrawOp> shapes(d.base);
    const auto cardShapes = shapes.first(d.cardShapes);
    const auto leading = shapes.subspan(d.cardShapes, d.rightAligned - d.cardShapes);
    const QSize pixels = size() * ratio;
    frame->image = cardGround(pixels, ratio, ground, cardShapes);
    // The left-aligned part may be taken over only where the ground beneath it is the same at
    // every width: clear of the right-hand corners.
    const GroundWidening widening = groundWidening(pixels, ratio, cardShapes);
    std::optional<QRect> part = leadingRect(leading, ratio);
    if (part && (!widening.widened || !frame->image.rect().contains(*part) ||
                 part->right() >= pixels.width() - widening.edge * ratio))
      part.reset();
    const bool takeOver = part && kept && kept->rect == *part && kept->ratio == ratio &&
                          kept->ground == ground && sameButWidths(kept->card, cardShapes, true) &&
                          sameButWidths(kept->leading, leading, false);
    if (takeOver) {
      const auto rowBytes = static_cast<size_t>(part->width()) * sizeof(QRgb);
      for (int y = 0; y < part->height(); ++y)
        std::memcpy(frame->image.scanLine(part->top() + y) + part->left() * sizeof(QRgb),
                    kept->pixels.constScanLine(y), rowBytes);
    }
    if (takeOver) {
      frame->leading = std::move(kept);
    } else {
      {
        QPainter painter(&frame->image);
        paintDrawList(painter, leading);
      }
      // Kept as it is before anything at the right edge is painted over it.
      if (part)
        frame->leading = LeadingPart{frame->image.copy(*part),
                                     *part,
                                     ground,
                                     ratio,
                                     DrawList(cardShapes.begin(), cardShapes.end()),
                                     DrawList(leading.begin(), leading.end())};
    }
    {
      QPainter painter(&frame->image);
      paintDrawing(painter, d, model_.snapshot.candles, d.rightAligned);
    }
    frame->size = size();
    frame->pixelRatio = ratio;
    frame->hovering = hovering_;
    frame->minutesLeft = minutesLeft;
    frame->lastAlertLine = lastLine;
    frame->offsets = offsets;
    frame->ground = ground;
    cards.push_front(this);
    frame->place = cards.begin();
    frame_ = std::move(frame);
    while (cards.size() > kKeptFrames) cards.back()->dropFrame();
  } else if (frame_->place != cards.begin()) {
    cards.splice(cards.begin(), cards, frame_->place);
  }
  QPainter painter(this);
  // The picture is opaque, so drawn over whatever is beneath it, it is a plain copy of itself. The
  // raster engine copies it directly whatever the window's own pixel format; asked to replace
  // (Source) into a format other than the picture's own, it would blend it row by row over its
  // thread pool instead.
  if (ground.alpha() < 255) painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPointF(0, 0), frame_->image);
  if (hasFocus()) {
    // The focus ring stands just outside the card, over the glow of an alert.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    constexpr double kOut = 3;
    const double inset = kGlowMargin - kOut - 1;
    paintFocusRing(&painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), palette(),
                   kCornerRadius + kOut);
  }
}

void AlertCardView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) || isReturnKey(event)) {
    if (onOpen_) onOpen_();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AlertCardView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void AlertCardView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void AlertCardView::enterEvent(QEnterEvent*) {
  setHovering(true);
}

void AlertCardView::leaveEvent(QEvent*) {
  setHovering(false);
}

void AlertCardView::mousePressEvent(QMouseEvent* event) {
  event->accept();
}

void AlertCardView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen_) onOpen_();
}

}  // namespace brevants
