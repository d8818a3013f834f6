#pragma once

#include <cstdint>
#include <optional>
#include <set>

class QWidget;

namespace brevants {

class PatternGuideView;
class SettingsForm;

// The Patterns tab: the pattern guide in its scroll area, following the draft's pattern set and
// short side.
class PatternsSection {
 public:
  explicit PatternsSection(SettingsForm& form) : form_(form) {}

  // The tab's scroll area, holding a guide built from the draft.
  QWidget* buildTab();
  PatternGuideView* guide() const { return guide_; }
  // Tells the guide of a changed draft.
  void follow();

 private:
  struct GuideState {
    bool showShorts;
    std::set<int64_t> enabled;
    bool operator==(const GuideState&) const = default;
  };
  SettingsForm& form_;
  PatternGuideView* guide_ = nullptr;
  std::optional<GuideState> shown_;
};

}  // namespace brevants
