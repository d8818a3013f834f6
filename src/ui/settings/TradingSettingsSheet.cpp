/*
 * Assembles the settings sheet from a model that holds the draft, a form that keeps the follow
 * callbacks, and the widgets for header, tabs and toolbar. Input travels one way: a control calls
 * the model, the model's change hook refreshes the form, and the callbacks copy the model's state
 * into the widgets. The constructor therefore creates the model first, then the form, then the
 * widgets, and connects the hook last. Return and Escape are handled in one place, whether they
 * reach the sheet or its window. Closing is reported to the model once, by hiding or by
 * destruction, whichever comes first.
 */
#include "ui/settings/TradingSettingsSheet.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "backtest/BacktestRunAllCoordinator.h"
#include "storage/SymbolListStore.h"
#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Layout.h"
#include "ui/Palette.h"
#include "ui/TabChain.h"
#include "ui/WrappedLabel.h"
#include "ui/patterns/PatternGuideView.h"
#include "ui/settings/BacktestOnlySection.h"
#include "ui/settings/CapitalSection.h"
#include "ui/settings/EntryFiltersSection.h"
#include "ui/settings/ExitsSection.h"
#include "ui/settings/PaintCache.h"
#include "ui/settings/PatternsSection.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/StrategyUniverseSection.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

namespace {

using Snapshot = TradingSettingsSnapshot;

constexpr int kSectionSpacing = 16;
constexpr int kSheetWidth = 720;
constexpr int kSheetHeight = 820;

}  // namespace

TradingSettingsSheet::TradingSettingsSheet(TradingSettingsStore& settings, bool locked,
                                           std::function<void()> close, SymbolListStore& symbolList,
                                           std::function<RunAllStatus()> runAll, QWidget* parent)
    : QWidget(parent) {
  // The fallback asks the shared coordinator anew at each call, so the status is the current one
  // and not the one from when the sheet opened.
  if (!runAll)
    runAll = [] {
      auto& coordinator = BacktestRunAllCoordinator::shared();
      return RunAllStatus{coordinator.isRunning.get(), coordinator.runningCardCount.get()};
    };
  model_ = std::make_unique<TradingSettingsView>(settings, locked, symbolList, std::move(close),
                                                 std::move(runAll));
  // The form refers to the model and the patterns section to the form. Members are destroyed in
  // reverse order of declaration, so each goes before the one it refers to; keep that order in the
  // header.
  form_ = std::make_unique<SettingsForm>(*model_, this);
  patterns_ = std::make_unique<PatternsSection>(*form_);
  setObjectName("TradingSettingsSheet");
  // Controls read in the body size; explanations are set smaller where they are made.
  setFont(textFont(TextStyle::body));
  setMinimumSize(720, 560);
  // The sheet opens with the focus on itself, no button focused: Return is Save until the user
  // moves to a button.
  setFocusPolicy(Qt::ClickFocus);
  resize(kSheetWidth, kSheetHeight);
  // The change hook is not connected yet, so whatever this sets reaches the widgets through the
  // refresh at the end of the constructor.
  model_->onAppear();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  buildHeader(column);

  tabs_ = new SegmentedPicker({"Trading", "Patterns"}, [this](int i) {
    // The picker and the stack share their indexes: 0 is Trading, 1 is Patterns.
    model_->selectTab(i == 1 ? TradingSettingsView::SettingsTab::patterns
                             : TradingSettingsView::SettingsTab::trading);
  });
  tabs_->setObjectName("tabPicker");
  tabs_->setAccessibleName("Section");
  auto* tabRow = new QHBoxLayout;
  tabRow->setContentsMargins(20, 0, 20, 14);
  tabRow->addWidget(tabs_);
  column->addLayout(tabRow);
  column->addWidget(thinDivider(this));

  stack_ = new QStackedWidget(this);
  stack_->addWidget(buildTradingTab());
  // The pattern guide draws 23 cards; it is built the first time its tab is chosen.
  stack_->addWidget(new QWidget);
  column->addWidget(stack_, 1);
  column->addWidget(thinDivider(this));
  buildToolbar(column);

  form_->follow([this] {
    const bool patterns = model_->selectedTab() == TradingSettingsView::SettingsTab::patterns;
    // A null guide means that the tab has not been built, so this block runs on the first refresh
    // with Patterns selected and is skipped from then on.
    if (patterns && !patterns_->guide()) {
      QWidget* placeholder = stack_->widget(1);
      QWidget* tab = patterns_->buildTab();
      // The constructor's call for the whole sheet can run before this tab exists, so the tab gets
      // its own.
      cachePainting(tab);
      // Inserting at 1 pushes the placeholder to index 2, from where it is removed. Index 0 stays
      // current meanwhile, so Trading remains on view until the switch below. removeWidget does
      // not delete the widget, hence the deleteLater.
      stack_->insertWidget(1, tab);
      stack_->removeWidget(placeholder);
      placeholder->deleteLater();
      // Made after the toolbar, the tab's controls would come after its buttons: Tab runs through
      // the body first on either tab.
      placeTabStopsAsDrawn(tab);
    }
    tabs_->setSelected(patterns ? 1 : 0);
    // Must follow the swap above, or the empty placeholder would become the current page.
    stack_->setCurrentIndex(patterns ? 1 : 0);
    patterns_->follow();
  });
  // Connected only when all followers are registered; the explicit refresh then brings every
  // widget up to date with the model for the first time.
  model_->setOnChange([this] { form_->refresh(); });
  form_->refresh();
  cachePainting(this);
}

TradingSettingsSheet::~TradingSettingsSheet() {
  // The hook goes first, so that a change raised while closing does not refresh a form whose sheet
  // is being torn down. The disappear call covers a sheet that is destroyed without having been
  // hidden.
  model_->setOnChange({});
  disappear();
}

PatternGuideView* TradingSettingsSheet::patternGuide() const {
  return patterns_->guide();
}

void TradingSettingsSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Return belongs to Save (Done when locked). The button was made before the sheet was placed in
  // its dialog, so the dialog learns its default button now.
  if (auto* button = save_ ? save_ : done_) {
    // setDefault returns early when the flag does not change, and the button has been default
    // since it was built. Clearing the flag first makes the second call reach the dialog.
    button->setDefault(false);
    button->setDefault(true);
  }
  // Keys sent to the dialog itself, when no control has the focus.
  if (window() != this) window()->installEventFilter(this);
  // A spontaneous show comes from the window system, for example on restoring a minimised window,
  // and must not move the focus. A control inside the sheet that already has the focus keeps it.
  if (!event->spontaneous() && !isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

bool TradingSettingsSheet::handleKey(QKeyEvent* event) {
  // Enter on the number pad arrives with the keypad modifier and still counts. Any other modifier,
  // as in Ctrl+Return, leaves the key to normal handling.
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The focused button takes Return; elsewhere Return is Save (Done when locked).
      if (!pressFocusedButton(this)) model_->save();
      return true;
    case Qt::Key_Escape:
      // A locked sheet has no Cancel: the dialog simply closes, writing nothing.
      if (model_->locked()) return false;
      model_->cancel();
      return true;
    default:
      return false;
  }
}

void TradingSettingsSheet::keyPressEvent(QKeyEvent* event) {
  // An accepted event does not travel on to the parent, so a key handled here is not handled again
  // by the window filter. A refused one goes on to the dialog, which is how Escape closes a locked
  // sheet.
  if (handleKey(event)) return event->accept();
  QWidget::keyPressEvent(event);
}

bool TradingSettingsSheet::eventFilter(QObject* watched, QEvent* event) {
  // The type test must stand before the cast, since only a KeyPress is known to be a QKeyEvent
  // here. Returning true keeps the dialog from acting on the key as well.
  if (watched == window() && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

void TradingSettingsSheet::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden sheet is a closed sheet: its dialog is going away.
  if (!event->spontaneous()) disappear();
}

void TradingSettingsSheet::disappear() {
  // The flag is set before the model is told, so a nested hide during onDisappear returns here. It
  // is never reset: a sheet shown again after hiding does not report a second close, so each
  // opening needs a new sheet.
  if (disappeared_) return;
  disappeared_ = true;
  model_->onDisappear();
}

QSize TradingSettingsSheet::sizeHint() const {
  return {kSheetWidth, kSheetHeight};
}

// Header ---------------------------------------------------------------------------------------

void TradingSettingsSheet::buildHeader(QVBoxLayout* column) {
  auto* header = new QVBoxLayout;
  header->setContentsMargins(20, 18, 20, 8);
  header->setSpacing(10);
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(makePlainLabel("Trading Settings", textFont(TextStyle::largeTitle, QFont::Bold), this));
  titleRow->addStretch(1);
  unsaved_ = makePlainLabel("Unsaved", textFont(TextStyle::caption, QFont::Bold), this);
  unsaved_->setObjectName("unsavedBadge");
  // The selector matches the object name set above; renaming one without the other loses the
  // badge's colours.
  unsaved_->setStyleSheet(QString("#unsavedBadge { color: white; background: %1; border-radius: 10px;"
                                  " padding: 5px 10px; }")
                              .arg(cssColor(Palette::orange())));
  titleRow->addWidget(unsaved_, 0, Qt::AlignVCenter);
  header->addLayout(titleRow);
  form_->follow([this] { unsaved_->setVisible(model_->isUnsaved()); });

  lockLabel_ = makeWrappingLabel({}, textFont(TextStyle::callout, QFont::DemiBold), this);
  lockLabel_->setObjectName("lockMessage");
  setTextColor(lockLabel_, Palette::orange());
  header->addWidget(lockLabel_);
  form_->follow([this] {
    // The message is asked for only while locked; otherwise the label is hidden and its old text
    // does not matter.
    lockLabel_->setVisible(model_->locked());
    if (model_->locked()) lockLabel_->setText(qs(model_->lockMessage()));
  });

  auto* box = new TintedBox(0.06, 6, this);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(10, 8, 10, 8);
  // Plain, not selectable: a selectable label keeps a text document that it lays out again for
  // every change of the draft.
  summary_ = new WrappedLabel({}, box);
  summary_->setFont(textFont(TextStyle::caption));
  summary_->setObjectName("settingsSummary");
  setTextColor(summary_, secondaryColor(this));
  boxLayout->addWidget(summary_);
  header->addWidget(box);
  // The line is composed again from the draft on each refresh, so it shows edits before they are
  // saved.
  form_->follow([this] { summary_->setText(qs(model_->summary())); });
  column->addLayout(header);
}

// Toolbar --------------------------------------------------------------------------------------

void TradingSettingsSheet::buildToolbar(QVBoxLayout* column) {
  auto* bar = new QWidget(this);
  bar->setObjectName("settingsToolbar");
  bar->setAutoFillBackground(true);
  QPalette p = bar->palette();
  // A factor of 104 lowers the brightness by about 4 percent. The palette colour is painted only
  // because autoFillBackground is on.
  p.setColor(QPalette::Window, p.color(QPalette::Window).darker(104));
  bar->setPalette(p);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 14, 20, 14);
  row->setSpacing(12);
  // The choice between the two toolbars is made once, while building. When locked, the function
  // returns early and the pointers for Undo, Presets, Cancel and Save stay null, so users of those
  // accessors must check them; when unlocked, the Done pointer is the null one.
  if (model_->locked()) {
    row->addStretch(1);
    done_ = makeProminentButton("Done", Palette::blue(), bar);
    done_->setObjectName("doneButton");
    done_->setDefault(true);
    done_->setAutoDefault(true);
    done_->setMinimumHeight(30);
    connect(done_, &QPushButton::clicked, this, [this] { model_->save(); });
    row->addWidget(done_);
    column->addWidget(bar);
    return;
  }
  undo_ = new QPushButton("Undo", bar);
  undo_->setObjectName("undoButton");
  // In a dialog a focused auto-default button takes over the default role. Undo and Cancel opt
  // out, so Save keeps it.
  undo_->setAutoDefault(false);
  undo_->setToolTip("Revert to settings when this sheet opened");
  undo_->setMinimumHeight(30);
  setTextColor(undo_, secondaryColor(this));
  connect(undo_, &QPushButton::clicked, this, [this] { model_->undo(); });
  row->addWidget(undo_);
  form_->follow([this] { undo_->setEnabled(model_->canUndo()); });

  presets_ = new QToolButton(bar);
  presets_->setObjectName("presetsButton");
  presets_->setText(QString::fromUtf8("Presets…"));
  presets_->setToolTip(QString::fromUtf8("Load a starting point — still need Save to keep it"));
  presets_->setPopupMode(QToolButton::InstantPopup);
  presets_->setMinimumHeight(30);
  auto* menu = new QMenu(presets_);
  for (const auto& entry : bestRunPresets()) {
    // Copied out of the loop entry, because the menu action runs long after the loop has ended.
    auto make = entry.make;
    menu->addAction(literalButtonText(QString::fromUtf8(entry.title)), this, [this, make] {
      const Snapshot preset = make();
      // Only the minimum hold and the capital limit of the preset are passed on; its other fields
      // are not used here.
      model_->loadPreset(preset.minimumHold, preset.capitalLimitUSD);
    });
  }
  menu->addSeparator();
  menu->addAction("Hold (best run)", this, [this] { model_->holdPreset(); });
  menu->addAction("Bracket (2026-09-13)", this, [this] { model_->bracketPreset(); });
  presets_->setMenu(menu);
  row->addWidget(presets_);
  row->addStretch(1);

  cancel_ = new QPushButton("Cancel", bar);
  cancel_->setObjectName("cancelButton");
  cancel_->setAutoDefault(false);
  cancel_->setMinimumHeight(30);
  connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel(); });
  row->addWidget(cancel_);

  save_ = makeProminentButton("Save", Palette::green(), bar);
  save_->setObjectName("saveButton");
  save_->setDefault(true);
  save_->setAutoDefault(true);
  save_->setMinimumHeight(30);
  connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
  row->addWidget(save_);
  column->addWidget(bar);
}

// Tabs -----------------------------------------------------------------------------------------

QWidget* TradingSettingsSheet::buildTradingTab() {
  tradingScroll_ = makeSheetBody();
  tradingScroll_->setObjectName("tradingTab");
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 28);
  column->setSpacing(kSectionSpacing);
  struct Section {
    const char* title;
    const char* symbol;
    // All section builders share this signature, so a new section is one more table row, and the
    // table order is the order on screen.
    void (*build)(SettingsForm&, QVBoxLayout*);
  };
  const Section sections[] = {
      {"Strategy", "flag.checkered", &buildStrategySection},
      {"Universe", "clock", &buildUniverseSection},
      {"Capital", "dollarsign.circle.fill", &buildCapitalSection},
      {"Backtest only", "clock.arrow.2.circlepath", &buildBacktestOnlySection},
      {"Exits", "arrow.uturn.backward.circle.fill", &buildExitsSection},
      {"Entry filters", "waveform.path.ecg", &buildEntryFiltersSection},
  };
  for (const auto& s : sections) {
    auto* card = new SectionCard(s.title, s.symbol, content);
    // The rows layout must already belong to a widget when a builder runs: the strategy and
    // universe builders take rows->parentWidget() as the parent of their controls.
    s.build(*form_, card->rows());
    column->addWidget(card);
  }
  // The stretch takes up spare height, so the cards stay at the top at their natural size.
  column->addStretch(1);
  // The scroll area takes ownership of the content widget, which was created without a parent.
  tradingScroll_->setWidget(content);
  return tradingScroll_;
}

}  // namespace brevants
