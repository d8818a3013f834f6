/*
 * Draws a grid of cards, one for each pattern group, with its total and a line for each side that
 * has alerts. build() creates the cards and records their changing labels in `cards_`, in group
 * order. patch() later rewrites the counts in those labels by index. Key::sameShape tells whether
 * the cards and side lines still fit, since patch() cannot add, remove or reorder them.
 */
#include "ui/detail/DetailPatternsSection.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/AlertSideStyle.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/detail/AlertCardDetailModel.h"
#include "ui/detail/DetailControls.h"
#include "ui/patterns/PatternCandleStrip.h"
#include "ui/patterns/PatternVisual.h"

namespace brevants {

namespace {

QString patternTotalText(const PatternGroup& group) {
  return QStringLiteral("%1×").arg(group.total());
}

QString patternSideText(Brevant::Side side, int64_t count) {
  return QStringLiteral("%1 · %2×").arg(sideText(side)).arg(count);
}

}  // namespace

// Counts may differ as long as the same side lines exist; a total above the longs means there are
// shorts. Total 5 with 2 longs has the shape of 7 with 3, but 5 with 5 differs from 6 with 5,
// where a short line appears.
bool DetailPatternsSection::Key::sameShape(const Key& o) const {
  if (columns != o.columns || groups.size() != o.groups.size()) return false;
  for (size_t i = 0; i < groups.size(); ++i) {
    const auto& [pattern, total, longs] = groups[i];
    const auto& [otherPattern, otherTotal, otherLongs] = o.groups[i];
    if (pattern != otherPattern || (longs > 0) != (otherLongs > 0) ||
        (total > longs) != (otherTotal > otherLongs))
      return false;
  }
  return true;
}

// Relies on `cards_` matching the model's groups in number and order, as nothing is checked here.
void DetailPatternsSection::patch(const AlertCardDetailModel& m) {
  for (size_t i = 0; i < m.groups.size(); ++i) {
    const PatternGroup& group = m.groups[i];
    const PatternCard& shown = cards_[i];
    shown.total->setText(patternTotalText(group));
    // The label is null when the card was built without that side's line, so each side is tested
    // on its own.
    if (shown.longRow) shown.longRow->setText(patternSideText(Brevant::Side::long_, group.longCount()));
    if (shown.shortRow) shown.shortRow->setText(patternSideText(Brevant::Side::short_, group.shortCount()));
  }
}

QWidget* DetailPatternsSection::build(const AlertCardDetailModel& m, const Key& key) {
  auto* section = new QWidget;
  auto* v = new QVBoxLayout(section);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  v->addWidget(sectionHeader(QStringLiteral("Patterns seen here")));
  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  // Used as a divisor below, so the key has to carry at least one column.
  const int columns = key.columns;
  int index = 0;
  cards_.clear();
  for (const PatternGroup& group : m.groups) {
    // The reference is used within this pass only; adding the next card may move the earlier ones.
    PatternCard& shown = cards_.emplace_back();
    auto* card = detailCard(8, 12);
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(12, 12, 12, 12);
    c->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(makeStyledLabel(QString::fromStdString(patternFamilyLabel(group.pattern)),
                                        textFont(TextStyle::subheadline, QFont::DemiBold),
                                        Palette::primaryText()));
    titleRow->addStretch(1);
    shown.total = makeStyledLabel(patternTotalText(group),
                                  monospacedFont(TextStyle::subheadline, QFont::Bold), Palette::blue());
    titleRow->addWidget(shown.total);
    c->addLayout(titleRow);
    // Without a visual for the pattern the card consists of its title and total, with no side
    // lines for patch() to update.
    if (const PatternVisual* visual = PatternVisual::lookup(group.pattern)) {
      for (const bool isShort : {false, true}) {
        const int64_t n = isShort ? group.shortCount() : group.longCount();
        // A side without alerts gets no line, which is the condition sameShape watches.
        if (n <= 0) continue;
        // The smoke test's strips stay empty here, on both sides.
        const std::vector<bool> flags = visual->sideFlags(isShort, {});
        auto* sideRow = new QHBoxLayout;
        sideRow->setSpacing(10);
        auto* strip = new PatternCandleStrip(flags, visual->trendCount, false);
        // Each candle gets 7 px, with room for at least three: 2 flags give 21 px and 5 give 35.
        // The minimum also keeps an empty strip from shrinking to nothing.
        strip->setFixedSize(7 * std::max<int>(3, static_cast<int>(flags.size())), 26);
        sideRow->addWidget(strip, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        const Brevant::Side side = isShort ? Brevant::Side::short_ : Brevant::Side::long_;
        QLabel* count = makeStyledLabel(patternSideText(side, n), textFont(TextStyle::caption2, QFont::Bold),
                                        sideColor(side));
        (isShort ? shown.shortRow : shown.longRow) = count;
        texts->addWidget(count);
        auto* caption =
            makeStyledLabel(QString::fromStdString(isShort ? visual->shortCaption() : visual->caption()),
                            textFont(TextStyle::caption2), Palette::secondary());
        // Wrapping lets a long caption grow downwards in the width left beside the strip.
        caption->setWordWrap(true);
        texts->addWidget(caption);
        sideRow->addLayout(texts, 1);
        c->addLayout(sideRow);
      }
    }
    // Fills the grid row by row: with 2 columns, index 3 lands in row 1, column 1. Top alignment
    // keeps a short card at its own height beside a taller one.
    grid->addWidget(card, index / columns, index % columns, Qt::AlignTop);
    ++index;
  }
  v->addLayout(grid);
  return section;
}

}  // namespace brevants
