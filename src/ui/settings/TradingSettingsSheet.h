#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "ui/settings/TradingSettingsView.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace brevants {

class PatternGuideView;
class PatternsSection;
class SettingsForm;
class SegmentedPicker;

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
  PatternGuideView* patternGuide() const;
  QScrollArea* tradingScroll() const { return tradingScroll_; }
  // About 720 × 820; the sheet's dialog keeps it within the window it opens over.
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildHeader(QVBoxLayout* column);
  void buildToolbar(QVBoxLayout* column);
  QWidget* buildTradingTab();
  void disappear();
  // Return presses the focused button or saves (Done when locked), Escape cancels; true when the
  // key was taken.
  bool handleKey(QKeyEvent* event);

  std::unique_ptr<TradingSettingsView> model_;
  std::unique_ptr<SettingsForm> form_;
  std::unique_ptr<PatternsSection> patterns_;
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
  bool disappeared_ = false;
};

}  // namespace brevants
