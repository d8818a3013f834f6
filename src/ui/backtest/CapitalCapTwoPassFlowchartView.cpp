/*
 * Shows the two-pass chart as a group box whose steps wrap with the width. The view keeps the two
 * inputs and, when they change, throws away the whole row and builds it again from Chart::boxes,
 * so no step is updated in place. Each FlowchartBox lays out its own labels and paints the
 * background behind them. Box pointers taken from the view last only until the next rebuild.
 */
#include "ui/backtest/CapitalCapTwoPassFlowchartView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/FlowLayout.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/SymbolImage.h"

namespace brevants {

namespace {

using Chart = CapitalCapTwoPassFlowchart;

QLabel* wrappedLabel(const std::string& text, const QFont& font, QWidget* parent) {
  QLabel* l = makePlainLabel(QString::fromStdString(text), font, parent);
  l->setWordWrap(true);
  // The fixed text width makes the boxes equally wide: 132 plus a padding of 10 on either side
  // gives 152.
  l->setFixedWidth(Chart::boxTextWidth);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

}  // namespace

FlowchartBox::FlowchartBox(Chart::Box box, QWidget* parent) : QWidget(parent), box_(std::move(box)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(Chart::boxPadding, Chart::boxPadding, Chart::boxPadding, Chart::boxPadding);
  column->setSpacing(4);
  // Reads box_, not the parameter, which has already been moved from.
  column->addWidget(wrappedLabel(box_.title, textFont(TextStyle::caption, QFont::DemiBold), this));
  if (box_.subtitle) {
    auto* sub = wrappedLabel(*box_.subtitle, textFont(TextStyle::caption2), this);
    QPalette p = sub->palette();
    QColor muted = p.color(QPalette::WindowText);
    muted.setAlphaF(0.6);
    p.setColor(QPalette::WindowText, muted);
    sub->setPalette(p);
    column->addWidget(sub);
  }
  // Takes up spare height, so the texts stay at the top of a box taller than they need.
  column->addStretch(1);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void FlowchartBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor primary = palette().color(QPalette::WindowText);
  QColor fill = primary;
  fill.setAlphaF(box_.fillOpacity);
  // The orange outline stays opaque; outlineOpacity applies only to the primary colour. The fill
  // uses the primary colour in both cases.
  QColor outline = box_.orangeOutline ? Palette::orange() : primary;
  if (!box_.orangeOutline) outline.setAlphaF(box_.outlineOpacity);
  // The outline is drawn inside the box's edge.
  const double inset = box_.outlineWidth / 2;
  // A pen straddles its path, so the path moves in by half the pen's width: 1 for an outline 2
  // wide, 0.5 for one 1 wide. Otherwise the outer half would be cut off at the widget's edge.
  const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  QPainterPath path;
  path.addRoundedRect(r, Chart::cornerRadius, Chart::cornerRadius);
  p.fillPath(path, fill);
  p.setPen(QPen(outline, box_.outlineWidth));
  p.drawPath(path);
}

CapitalCapTwoPassFlowchartView::CapitalCapTwoPassFlowchartView(std::optional<int64_t> cardCount,
                                                               std::optional<HighlightPass> highlightPass,
                                                               QWidget* parent)
    : QGroupBox(Chart::groupTitle, parent), cardCount_(cardCount), highlightPass_(highlightPass) {
  setObjectName("CapitalCapTwoPassFlowchartView");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  // Needs the column made above, since it ends by adding the row to layout().
  rebuild();
}

void CapitalCapTwoPassFlowchartView::setInputs(std::optional<int64_t> cardCount,
                                               std::optional<HighlightPass> highlightPass) {
  // Unchanged inputs keep the present widgets, and with them the pointers that boxes() handed out.
  if (cardCount == cardCount_ && highlightPass == highlightPass_) return;
  cardCount_ = cardCount;
  highlightPass_ = highlightPass;
  rebuild();
}

int CapitalCapTwoPassFlowchartView::rowCount() const {
  // The cast relies on rebuild giving row_ a FlowLayout; another layout there must change this
  // too.
  return static_cast<FlowLayout*>(row_->layout())->rowCount(row_->width());
}

void CapitalCapTwoPassFlowchartView::rebuild() {
  // The boxes are descendants of row_ and die with it, so their pointers go first. On the first
  // call row_ is null and the delete does nothing.
  boxes_.clear();
  delete row_;
  row_ = new QWidget(this);
  row_->setObjectName("flowchartRow");
  // Each step keeps its arrow; the steps wrap onto further rows where the chart is narrower than
  // its six boxes side by side.
  auto* flow = new FlowLayout(row_, 0, 8);
  flow->setContentsMargins(0, Chart::rowPadding, 0, Chart::rowPadding);
  const auto specs = Chart::boxes(cardCount_, highlightPass_);
  for (size_t i = 0; i < specs.size(); ++i) {
    auto* step = new QWidget(row_);
    auto* line = new QHBoxLayout(step);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    // The arrow shares a widget with the box after it, so the two wrap together and a further row
    // begins with an arrow. The first box has none, which leaves five arrows for six boxes.
    if (i > 0) {
      auto* arrow = new QLabel(step);
      const QString glyph = symbolGlyph(Chart::arrowSymbol);
      arrow->setText(glyph.isEmpty() ? QString::fromUtf8("→") : glyph);
      arrow->setFont(textFont(TextStyle::caption));
      QPalette p = arrow->palette();
      QColor muted = p.color(QPalette::WindowText);
      muted.setAlphaF(0.6);
      p.setColor(QPalette::WindowText, muted);
      arrow->setPalette(p);
      arrow->setContentsMargins(Chart::arrowPadding, 0, Chart::arrowPadding, 0);
      line->addWidget(arrow, 0, Qt::AlignVCenter);
    }
    auto* box = new FlowchartBox(specs[i], step);
    boxes_.push_back(box);
    line->addWidget(box, 0, Qt::AlignVCenter);
    flow->addWidget(step);
  }
  layout()->addWidget(row_);
}

}  // namespace brevants
