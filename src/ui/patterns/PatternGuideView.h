#pragma once

#include <QFrame>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "ui/SwitchToggle.h"
#include "ui/patterns/PatternVisual.h"

class QLabel;
class QPushButton;

namespace brevants {

class PatternCandleStrip;

// One pattern of the guide: its name and candle count, its long side (and short side) drawn as
// sample candles with captions, and the switch that enables it.
class PatternCard : public QFrame {
 public:
  // "Hammer / Shooting Star", ".five".
  static QString title(const PatternVisual& visual);
  // "· 1 candle", "· 5 candles".
  static QString countText(const PatternVisual& visual);

  PatternCard(PatternVisual visual, bool showShorts, bool isEnabled, bool locked,
              std::function<void(bool)> onToggle, QWidget* parent = nullptr);
  SwitchToggle* toggle() const { return toggle_; }
  bool showsShortSide() const { return shortSide_ && !shortSide_->isHidden(); }
  // Brings the card to the host's state in place, so its switch keeps the focus.
  void setState(bool showShorts, bool isEnabled, bool locked);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showEnabled(bool isEnabled);

  SwitchToggle* toggle_;
  QWidget* shortSide_ = nullptr;
  // The sides' parts, dimmed while the pattern is off: each label with its colour, the strips.
  std::vector<std::pair<QLabel*, QColor>> sideLabels_;
  std::vector<PatternCandleStrip*> strips_;
  bool isEnabled_;
};

// The pattern chooser: three presets, then the traditional and the pro patterns as cards. It owns
// no state: the host passes the enabled set and receives every choice through the callbacks.
class PatternGuideView : public QWidget {
 public:
  static std::vector<PatternVisual> traditionalVisuals();
  static std::vector<PatternVisual> proVisuals();
  // A preset is usable unless the guide is locked or the set already equals it.
  static bool presetEnabled(bool locked, const std::set<int64_t>& enabled, const std::set<int64_t>& preset);
  // "Active: all pro 5–21 · 17/23".
  static QString activeText(const std::set<int64_t>& enabled);
  // The host's rule for a switch: the new set, or nothing when turning the last pattern off.
  static std::optional<std::set<int64_t>> applyToggle(const std::set<int64_t>& enabled, Pattern pattern,
                                                      bool on);

  PatternGuideView(bool showShorts, std::set<int64_t> enabledPatterns, bool locked,
                   std::function<void(Pattern, bool)> onSetEnabled,
                   std::function<void(const std::set<int64_t>&)> onReplaceEnabled,
                   double minColumnWidth = 272, QWidget* parent = nullptr);

  // The host passes the new state; the guide updates what changed in place.
  void setState(bool showShorts, std::set<int64_t> enabledPatterns, bool locked);
  const std::vector<QPushButton*>& presetButtons() const { return presets_; }
  PatternCard* card(Pattern pattern) const;
  QLabel* activeLabel() const { return active_; }

 private:
  void build();
  void showState();

  bool showShorts_;
  std::set<int64_t> enabled_;
  bool locked_;
  std::function<void(Pattern, bool)> onSetEnabled_;
  std::function<void(const std::set<int64_t>&)> onReplaceEnabled_;
  double minColumn_;
  std::vector<QPushButton*> presets_;
  std::vector<const std::set<int64_t>*> presetSets_;
  QLabel* active_ = nullptr;
  std::vector<std::pair<Pattern, PatternCard*>> cards_;
};

}  // namespace brevants
