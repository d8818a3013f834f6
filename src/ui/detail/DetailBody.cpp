/*
 * Compares the new key with the one last shown, section by section, and leaves equal sections
 * alone. A changed section is patched in place where its shape allows; otherwise a new widget is
 * built and place() swaps it into the column.
 */
#include "ui/detail/DetailBody.h"

#include <QVBoxLayout>
#include <QWidget>

#include "ui/detail/AlertCardDetailModel.h"

namespace brevants {

DetailBody::DetailBody(QWidget* sheet, QVBoxLayout* column, const std::string& symbol, Actions actions)
    : column_(column),
      chart_(sheet, symbol),
      history_(symbol, std::move(actions.selectAlert), std::move(actions.toggleShowAllHistory)),
      others_(symbol, std::move(actions.chooseGranularity)) {}

DetailBody::~DetailBody() = default;

void DetailBody::show(const AlertCardDetailModel& m, std::unique_ptr<Key> key) {
  // Null on the first call, when there is nothing to patch and so every section goes through
  // place().
  const Key* shown = shown_.get();
  if (!shown || shown->banner != key->banner)
    place(Section::banner, m.activeAlert ? DetailBannerSection::build(*m.activeAlert) : nullptr);
  if (!shown || shown->chart != key->chart) {
    if (shown && shown->chart.sameShape(key->chart)) {
      chart_.patch(m, key->chart);
    } else {
      // The chart widgets go back to the sheet while the section around them is rebuilt.
      chart_.release();
      place(Section::chart, chart_.build(m, key->chart));
    }
  }
  if (!shown || shown->stats != key->stats) {
    if (shown)
      stats_.patch(key->stats);
    else
      place(Section::stats, stats_.build(key->stats));
  }
  if (!shown || shown->history != key->history) {
    if (shown && shown->history.sameShape(key->history) && history_.canPatch())
      history_.patch(m, key->history);
    else
      place(Section::history, history_.build(m, key->history));
  }
  // A section without content is placed as null, which removes it; patching needs a widget that is
  // already there.
  if (!shown || shown->patterns != key->patterns) {
    if (shown && shown->patterns.sameShape(key->patterns) && !m.groups.empty())
      patterns_.patch(m);
    else
      place(Section::patterns, m.groups.empty() ? nullptr : patterns_.build(m, key->patterns));
  }
  if (!shown || shown->others != key->others) {
    if (shown && shown->others.sameShape(key->others) && !m.otherTimeframes.empty())
      others_.patch(m);
    else
      place(Section::others, m.otherTimeframes.empty() ? nullptr : others_.build(m));
  }
  // Stored last, because the comparisons above read the old key through the raw pointer.
  shown_ = std::move(key);
}

// Replaces the widget of one section, or removes it when given null. The layout position counts
// only the sections present above it: with no banner but a chart and statistics, history goes in
// at index 2.
void DetailBody::place(Section section, QWidget* widget) {
  const auto slot = static_cast<size_t>(section);
  int index = 0;
  for (size_t i = 0; i < slot; ++i)
    if (sections_[i]) ++index;
  if (QWidget* old = sections_[slot]) {
    column_->removeWidget(old);
    delete old;
  }
  sections_[slot] = widget;
  if (widget) {
    column_->insertWidget(index, widget);
    // At once: a layout would show it only when the event loop next runs, a frame too late.
    widget->show();
  }
}

}  // namespace brevants
