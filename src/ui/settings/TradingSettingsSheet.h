#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui/settings/TradingSettingsView.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace brevants {

class PatternGuideView;
class SegmentedPicker;
class StepperRow;

// The trading settings sheet: header with the summary of the draft, the Trading and Patterns
// tabs, and the toolbar. Every control edits the draft through the model; controls are updated
// from the model with their signals blocked, so one user change is one apply.
class TradingSettingsSheet : public QWidget {
  Q_OBJECT
 public:
  // `runAll` absent reads the process-wide backtest run coordinator for the lock message.
  TradingSettingsSheet(TradingSettingsStore& settings, bool locked, std::function<void()> close,
                       SymbolListStore& symbolList, std::function<RunAllStatus()> runAll = {},
                       QWidget* parent = nullptr);
  ~TradingSettingsSheet() override;

  TradingSettingsView& model() { return *model_; }
  QLabel* unsavedBadge() const { return unsaved_; }
  QLabel* summaryLabel() const { return summary_; }
  QLabel* lockLabel() const { return lockLabel_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* undoButton() const { return undo_; }
  QPushButton* doneButton() const { return done_; }
  QToolButton* presetsButton() const { return presets_; }
  SegmentedPicker* tabPicker() const { return tabs_; }
  PatternGuideView* patternGuide() const { return guide_; }
  QScrollArea* tradingScroll() const { return tradingScroll_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Row;
  void buildHeader(QVBoxLayout* column);
  void buildToolbar(QVBoxLayout* column);
  QWidget* buildTradingTab();
  QWidget* buildPatternsTab();
  void buildStrategy(QVBoxLayout* rows);
  void buildUniverse(QVBoxLayout* rows);
  void buildCapital(QVBoxLayout* rows);
  void buildBacktest(QVBoxLayout* rows);
  void buildExits(QVBoxLayout* rows);
  void buildEntryFilters(QVBoxLayout* rows);

  // Control builders: each registers how the control follows the draft.
  QLabel* addText(QVBoxLayout* rows, std::function<QString()> text, QFont font, bool secondary = true);
  QCheckBox* addToggle(QVBoxLayout* rows, const QString& title, std::function<bool()> get,
                       std::function<void(bool)> set, std::function<bool()> enabled = {});
  StepperRow* addStepper(QVBoxLayout* rows, std::function<QString()> label, std::function<double()> get,
                         double lower, double upper, double step, std::function<void(double)> set,
                         std::function<bool()> enabled = {});
  SegmentedPicker* addSegments(QVBoxLayout* rows, const QStringList& segments, std::function<int()> get,
                               std::function<void(int)> set, std::function<bool()> enabled = {});
  QSlider* addSlider(QHBoxLayout* row, int lower, int upper, std::function<int()> get,
                     std::function<void(int)> set);
  QWidget* addGroup(QVBoxLayout* rows, std::function<bool()> visible, int spacing = 10);
  void follow(std::function<void()> refresh) { refreshers_.push_back(std::move(refresh)); }
  bool editable() const { return !model_->locked(); }

  void refresh();
  void refreshGuide();
  void disappear();
  // Return saves (Done when locked), Escape cancels; true when the key was taken.
  bool handleKey(QKeyEvent* event);

  std::unique_ptr<TradingSettingsView> model_;
  std::vector<std::function<void()>> refreshers_;
  QLabel* unsaved_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* lockLabel_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* undo_ = nullptr;
  QPushButton* done_ = nullptr;
  QToolButton* presets_ = nullptr;
  SegmentedPicker* tabs_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QScrollArea* tradingScroll_ = nullptr;
  PatternGuideView* guide_ = nullptr;
  struct GuideState {
    bool showShorts;
    std::set<int64_t> enabled;
    bool operator==(const GuideState&) const = default;
  };
  std::optional<GuideState> guideState_;
  bool guideRefreshQueued_ = false;
  bool disappeared_ = false;
};

// Gives the sheet's window its opening size, about 720 × 820, within the screen; it stays resizable
// down to 720 × 560.
void fitSettingsSheet(QWidget* window);

}  // namespace brevants
