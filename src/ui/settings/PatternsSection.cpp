#include "ui/settings/PatternsSection.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/Layout.h"
#include "ui/patterns/PatternGuideView.h"
#include "ui/settings/SettingsForm.h"

namespace brevants {

QWidget* PatternsSection::buildTab() {
  auto* scroll = makeSheetBody();
  scroll->setObjectName("patternsTab");
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 28);
  column->setSpacing(12);
  const auto& d = form_.draft();
  shown_ = GuideState{d.allowShorts, d.enabledPatterns};
  guide_ = new PatternGuideView(
      d.allowShorts, d.enabledPatterns, form_.model().locked(),
      [this](Pattern pattern, bool on) { form_.model().setPatternEnabled(pattern, on); },
      [this](const std::set<int64_t>& set) { form_.model().replaceEnabledPatterns(set); }, 280, content);
  column->addWidget(guide_);
  column->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

void PatternsSection::follow() {
  if (!guide_) return;
  // The guide updates its cards in place, so it follows at once, even from inside the click of
  // one of its own switches.
  const GuideState state{form_.draft().allowShorts, form_.draft().enabledPatterns};
  if (shown_ == state) return;
  shown_ = state;
  guide_->setState(state.showShorts, state.enabled, form_.model().locked());
}

}  // namespace brevants
