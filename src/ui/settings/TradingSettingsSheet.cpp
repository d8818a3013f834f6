#include "ui/settings/TradingSettingsSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "backtest/BacktestRunAllCoordinator.h"
#include "platform/Clock.h"
#include "settings/MinimumHold.h"
#include "settings/SettingsTexts.h"
#include "settings/TradingSettingsStore.h"
#include "storage/ProductIdentity.h"
#include "storage/SymbolListStore.h"
#include "trading/BrokerAccountSnapshotStore.h"
#include "trading/DeployedCapitalStore.h"
#include "trading/OptionsHold.h"
#include "ui/BetaBadge.h"
#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/backtest/CapitalCapTwoPassFlowchartView.h"
#include "ui/patterns/PatternGuideView.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

namespace {

using Snapshot = TradingSettingsSnapshot;

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

QFrame* thinDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  QPalette p = line->palette();
  QColor c = p.color(QPalette::WindowText);
  c.setAlphaF(0.15);
  p.setColor(QPalette::WindowText, c);
  line->setPalette(p);
  return line;
}

// Stored values are whole dollars and counts; the controls count in doubles only to share the
// stepper and slider code.
int64_t whole(double v) {
  return int64_t(std::llround(v));
}

constexpr int kSectionSpacing = 16;
constexpr int kSheetWidth = 720;
constexpr int kSheetHeight = 820;

}  // namespace

TradingSettingsSheet::TradingSettingsSheet(TradingSettingsStore& settings, bool locked,
                                           std::function<void()> close, SymbolListStore& symbolList,
                                           std::function<RunAllStatus()> runAll, QWidget* parent)
    : QWidget(parent) {
  if (!runAll)
    runAll = [] {
      auto& coordinator = BacktestRunAllCoordinator::shared();
      return RunAllStatus{coordinator.isRunning.get(), coordinator.runningCardCount.get()};
    };
  model_ = std::make_unique<TradingSettingsView>(settings, locked, symbolList, std::move(close),
                                                 std::move(runAll));
  setObjectName("TradingSettingsSheet");
  // Controls read in the body size; explanations are set smaller where they are made.
  setFont(textFont(TextStyle::body));
  setMinimumSize(720, 560);
  resize(kSheetWidth, kSheetHeight);
  model_->onAppear();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  buildHeader(column);

  tabs_ = new SegmentedPicker({"Trading", "Patterns"}, [this](int i) {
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

  follow([this] {
    const bool patterns = model_->selectedTab() == TradingSettingsView::SettingsTab::patterns;
    if (patterns && !guide_) {
      QWidget* placeholder = stack_->widget(1);
      stack_->insertWidget(1, buildPatternsTab());
      stack_->removeWidget(placeholder);
      placeholder->deleteLater();
    }
    tabs_->setSelected(patterns ? 1 : 0);
    stack_->setCurrentIndex(patterns ? 1 : 0);
    if (!guide_ || guideRefreshQueued_) return;
    // The guide rebuilds its cards from scratch, so it is told after the click that changed the
    // draft has finished, never from inside it.
    const GuideState state{model_->draft().allowShorts, model_->draft().enabledPatterns};
    if (guideState_ == state) return;
    guideRefreshQueued_ = true;
    QTimer::singleShot(0, this, [this] { refreshGuide(); });
  });
  model_->setOnChange([this] { refresh(); });
  refresh();
}

TradingSettingsSheet::~TradingSettingsSheet() {
  model_->setOnChange({});
  disappear();
}

void TradingSettingsSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Return belongs to Save (Done when locked). The button was made before the sheet was placed in
  // its dialog, so the dialog learns its default button now.
  if (auto* button = save_ ? save_ : done_) {
    button->setDefault(false);
    button->setDefault(true);
  }
  // Keys sent to the dialog itself, when no control has the focus.
  if (window() != this) window()->installEventFilter(this);
}

bool TradingSettingsSheet::handleKey(QKeyEvent* event) {
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      model_->save();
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
  if (handleKey(event)) return event->accept();
  QWidget::keyPressEvent(event);
}

bool TradingSettingsSheet::eventFilter(QObject* watched, QEvent* event) {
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
  if (disappeared_) return;
  disappeared_ = true;
  model_->onDisappear();
}

void TradingSettingsSheet::refresh() {
  for (const auto& r : refreshers_) r();
}

void TradingSettingsSheet::refreshGuide() {
  guideRefreshQueued_ = false;
  const GuideState state{model_->draft().allowShorts, model_->draft().enabledPatterns};
  if (guideState_ == state) return;
  guideState_ = state;
  guide_->setState(state.showShorts, state.enabled, model_->locked());
}

void fitSettingsSheet(QWidget* window) {
  if (!window) return;
  QSize size(kSheetWidth, kSheetHeight);
  if (const QScreen* screen = window->screen()) {
    const QSize room = screen->availableGeometry().size();
    size = size.boundedTo(QSize(std::max(room.width(), 720), std::max(room.height() - 40, 560)));
  }
  window->resize(size);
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
  unsaved_->setStyleSheet(QString("#unsavedBadge { color: white; background: %1; border-radius: 10px;"
                                  " padding: 5px 10px; }")
                              .arg(cssColor(Palette::orange())));
  titleRow->addWidget(unsaved_, 0, Qt::AlignVCenter);
  header->addLayout(titleRow);
  follow([this] { unsaved_->setVisible(model_->isUnsaved()); });

  lockLabel_ = makePlainLabel({}, textFont(TextStyle::callout, QFont::DemiBold), this);
  lockLabel_->setObjectName("lockMessage");
  lockLabel_->setWordWrap(true);
  setTextColor(lockLabel_, Palette::orange());
  header->addWidget(lockLabel_);
  follow([this] {
    lockLabel_->setVisible(model_->locked());
    if (model_->locked()) lockLabel_->setText(qs(model_->lockMessage()));
  });

  auto* box = new TintedBox(0.06, 6, this);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(10, 8, 10, 8);
  summary_ = makePlainLabel({}, textFont(TextStyle::caption), box);
  summary_->setObjectName("settingsSummary");
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(summary_, secondaryColor(this));
  boxLayout->addWidget(summary_);
  header->addWidget(box);
  follow([this] { summary_->setText(qs(model_->summary())); });
  column->addLayout(header);
}

// Toolbar --------------------------------------------------------------------------------------

void TradingSettingsSheet::buildToolbar(QVBoxLayout* column) {
  auto* bar = new QWidget(this);
  bar->setObjectName("settingsToolbar");
  bar->setAutoFillBackground(true);
  QPalette p = bar->palette();
  p.setColor(QPalette::Window, p.color(QPalette::Window).darker(104));
  bar->setPalette(p);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 14, 20, 14);
  row->setSpacing(12);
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
  undo_->setAutoDefault(false);
  undo_->setToolTip("Revert to settings when this sheet opened");
  undo_->setMinimumHeight(30);
  setTextColor(undo_, secondaryColor(this));
  connect(undo_, &QPushButton::clicked, this, [this] { model_->undo(); });
  row->addWidget(undo_);
  follow([this] { undo_->setEnabled(model_->canUndo()); });

  presets_ = new QToolButton(bar);
  presets_->setObjectName("presetsButton");
  presets_->setText(QString::fromUtf8("Presets…"));
  presets_->setToolTip(QString::fromUtf8("Load a starting point — still need Save to keep it"));
  presets_->setPopupMode(QToolButton::InstantPopup);
  presets_->setMinimumHeight(30);
  auto* menu = new QMenu(presets_);
  for (const auto& entry : bestRunPresets()) {
    auto make = entry.make;
    menu->addAction(literalButtonText(QString::fromUtf8(entry.title)), this, [this, make] {
      const Snapshot preset = make();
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

// Control builders -----------------------------------------------------------------------------

QLabel* TradingSettingsSheet::addText(QVBoxLayout* rows, std::function<QString()> text, QFont font,
                                      bool secondary) {
  auto* label = makePlainLabel(text(), font, rows->parentWidget());
  label->setWordWrap(true);
  if (secondary) setTextColor(label, secondaryColor(this));
  rows->addWidget(label);
  follow([label, text = std::move(text)] {
    const QString t = text();
    if (label->text() != t) label->setText(t);
  });
  return label;
}

QCheckBox* TradingSettingsSheet::addToggle(QVBoxLayout* rows, const QString& title, std::function<bool()> get,
                                           std::function<void(bool)> set, std::function<bool()> enabled) {
  auto* box = new QCheckBox(literalButtonText(title), rows->parentWidget());
  connect(box, &QCheckBox::toggled, this, [set = std::move(set)](bool on) { set(on); });
  rows->addWidget(box);
  follow([this, box, get = std::move(get), enabled = std::move(enabled)] {
    const QSignalBlocker block(box);
    box->setChecked(get());
    box->setEnabled(editable() && (!enabled || enabled()));
  });
  return box;
}

StepperRow* TradingSettingsSheet::addStepper(QVBoxLayout* rows, std::function<QString()> label,
                                             std::function<double()> get, double lower, double upper,
                                             double step, std::function<void(double)> set,
                                             std::function<bool()> enabled) {
  auto* stepper = new StepperRow(
      [get, set, lower, upper, step](bool up) { set(stepReal(get(), step, lower, upper, up)); },
      rows->parentWidget());
  rows->addWidget(stepper);
  follow([this, stepper, label = std::move(label), get, lower, upper, enabled = std::move(enabled)] {
    stepper->setLabel(label());
    const double v = get();
    stepper->setLimits(v > lower, v < upper, editable() && (!enabled || enabled()));
  });
  return stepper;
}

SegmentedPicker* TradingSettingsSheet::addSegments(QVBoxLayout* rows, const QStringList& segments,
                                                   std::function<int()> get, std::function<void(int)> set,
                                                   std::function<bool()> enabled) {
  auto* picker = new SegmentedPicker(segments, std::move(set), rows->parentWidget());
  rows->addWidget(picker);
  follow([this, picker, get = std::move(get), enabled = std::move(enabled)] {
    picker->setSelected(get());
    picker->setEnabled(editable() && (!enabled || enabled()));
  });
  return picker;
}

QSlider* TradingSettingsSheet::addSlider(QHBoxLayout* row, int lower, int upper, std::function<int()> get,
                                         std::function<void(int)> set) {
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(lower, upper);
  slider->setSingleStep(1);
  slider->setPageStep(1);
  connect(slider, &QSlider::valueChanged, this, [set = std::move(set)](int k) { set(k); });
  row->addWidget(slider, 1);
  follow([this, slider, get = std::move(get)] {
    const QSignalBlocker block(slider);
    slider->setValue(get());
    slider->setEnabled(editable());
  });
  return slider;
}

QWidget* TradingSettingsSheet::addGroup(QVBoxLayout* rows, std::function<bool()> visible, int spacing) {
  auto* group = new QWidget(rows->parentWidget());
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  rows->addWidget(group);
  follow([group, visible = std::move(visible)] { group->setVisible(visible()); });
  return group;
}

// Tabs -----------------------------------------------------------------------------------------

QWidget* TradingSettingsSheet::buildTradingTab() {
  tradingScroll_ = new QScrollArea;
  tradingScroll_->setObjectName("tradingTab");
  tradingScroll_->setWidgetResizable(true);
  tradingScroll_->setFrameShape(QFrame::NoFrame);
  tradingScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 28);
  column->setSpacing(kSectionSpacing);
  struct Section {
    const char* title;
    const char* symbol;
    void (TradingSettingsSheet::*build)(QVBoxLayout*);
  };
  const Section sections[] = {
      {"Strategy", "flag.checkered", &TradingSettingsSheet::buildStrategy},
      {"Universe", "clock", &TradingSettingsSheet::buildUniverse},
      {"Capital", "dollarsign.circle.fill", &TradingSettingsSheet::buildCapital},
      {"Backtest only", "clock.arrow.2.circlepath", &TradingSettingsSheet::buildBacktest},
      {"Exits", "arrow.uturn.backward.circle.fill", &TradingSettingsSheet::buildExits},
      {"Entry filters", "waveform.path.ecg", &TradingSettingsSheet::buildEntryFilters},
  };
  for (const auto& s : sections) {
    auto* card = new SectionCard(s.title, s.symbol, content);
    (this->*s.build)(card->rows());
    column->addWidget(card);
  }
  column->addStretch(1);
  tradingScroll_->setWidget(content);
  return tradingScroll_;
}

QWidget* TradingSettingsSheet::buildPatternsTab() {
  auto* scroll = new QScrollArea;
  scroll->setObjectName("patternsTab");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 28);
  column->setSpacing(12);
  const auto& d = model_->draft();
  guideState_ = GuideState{d.allowShorts, d.enabledPatterns};
  guide_ = new PatternGuideView(
      d.allowShorts, d.enabledPatterns, model_->locked(),
      [this](Pattern pattern, bool on) { model_->setPatternEnabled(pattern, on); },
      [this](const std::set<int64_t>& set) { model_->replaceEnabledPatterns(set); }, 280, content);
  column->addWidget(guide_);
  column->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

// Strategy and Universe ------------------------------------------------------------------------

void TradingSettingsSheet::buildStrategy(QVBoxLayout* rows) {
  struct Option {
    const char* symbol;
    const char* title;
    std::string subtitle;
    bool beta;
    std::function<bool(const Snapshot&)> selected;
    std::function<void()> action;
  };
  const bool backtestEdition = isBacktestEdition();
  const std::vector<std::vector<Option>> table{
      {{"arrow.up.right.circle", "Hold until profit",
        backtestEdition ? "Ride winners. No stop-loss. Expiry → options sim (Beta)."
                        : "Ride winners. No stop-loss.",
        backtestEdition, [](const Snapshot& d) { return d.holdUntilProfit; },
        [this] { model_->setHoldUntilProfit(true); }},
       {"square.stack.3d.up", "Bracket", "Take-profit + stop-loss on every entry.", false,
        [](const Snapshot& d) { return !d.holdUntilProfit; }, [this] { model_->setHoldUntilProfit(false); }}},
      {{"arrow.up.circle", "Longs only", "Skip short setups.", false,
        [](const Snapshot& d) { return !d.allowShorts; }, [this] { model_->setAllowShorts(false); }},
       {"arrow.up.arrow.down.circle", "Longs + shorts", "Trade both directions.", false,
        [](const Snapshot& d) { return d.allowShorts; }, [this] { model_->setAllowShorts(true); }}},
  };
  for (const auto& line : table) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (const auto& o : line) {
      auto* card = new OptionCard(o.symbol, o.title, qs(o.subtitle), o.beta, rows->parentWidget());
      card->setObjectName(QString("option:") + o.title);
      connect(card, &QAbstractButton::clicked, this, o.action);
      row->addWidget(card, 1);
      follow([this, card, selected = o.selected] {
        card->setSelected(selected(model_->draft()));
        card->setEnabled(editable());
      });
    }
    rows->addLayout(row);
  }
}

void TradingSettingsSheet::buildUniverse(QVBoxLayout* rows) {
  addText(
      rows, [] { return QString("Tap the candle scales that should appear as bot cards."); },
      textFont(TextStyle::caption));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  const auto& order = TradingSettingsStore::granularityOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string g = order[i];
    auto* chip = new QPushButton(qs(granularityChipLabel(g)), rows->parentWidget());
    chip->setObjectName(qs("chip:" + g));
    chip->setAutoDefault(false);
    chip->setMinimumWidth(64);
    chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chip->setFont(monospaced(textFont(TextStyle::caption, QFont::Medium)));
    connect(chip, &QPushButton::clicked, this,
            [this, g] { model_->setGranularity(g, !model_->draft().enabledGranularities.count(g)); });
    grid->addWidget(chip, 0, int(i));
    follow([this, chip, g] {
      const bool on = model_->draft().enabledGranularities.count(g) > 0;
      chip->setEnabled(editable());
      // A style sheet is costly to apply: only a change of state sets a new one.
      const QVariant shown = chip->property("enabledScale");
      if (shown.isValid() && shown.toBool() == on) return;
      const QColor tint = on ? accentColor(this) : secondaryColor(this);
      chip->setProperty("enabledScale", on);
      chip->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                  " border-radius: 5px; padding: 6px 4px; }"
                                  "QPushButton:disabled { color: %4; }")
                              .arg(cssColor(tint, on ? 0.18 : 0.08), cssColor(on ? tint : primaryColor(this)),
                                   cssColor(tint, on ? 0.55 : 0.25), cssColor(tint, 0.6)));
    });
  }
  rows->addLayout(grid);
  addText(
      rows, [this] { return qs("On: " + enabledGranularitiesText(model_->draft().enabledGranularities)); },
      textFont(TextStyle::caption));
}

// Capital --------------------------------------------------------------------------------------

void TradingSettingsSheet::buildCapital(QVBoxLayout* rows) {
  const QFont callout = textFont(TextStyle::callout);
  auto intStepper = [this](QVBoxLayout* r, std::function<QString()> label, int64_t Snapshot::*field,
                           double lower, double upper, double step, std::function<bool()> enabled = {}) {
    return addStepper(
        r, std::move(label), [this, field] { return double(model_->draft().*field); }, lower, upper, step,
        [this, field](double v) { model_->set(field, whole(v)); }, std::move(enabled));
  };
  const auto& d = [this]() -> const Snapshot& { return model_->draft(); };

  intStepper(
      rows, [d] { return qs(fmt::format("Notional per trade: ${}", d().tradeNotionalUSD)); },
      &Snapshot::tradeNotionalUSD, 100, 25000, 50)
      ->setObjectName("notionalStepper");
  addText(
      rows,
      [d] {
        return qs(fmt::format("Share qty = floor(${} / price). Live, backtest, and deployed-capital math.",
                              d().tradeNotionalUSD));
      },
      callout);
  intStepper(
      rows,
      [d] { return qs(fmt::format("Max open per symbol × timeframe: {}", d().maxOpenPositionsPerCard)); },
      &Snapshot::maxOpenPositionsPerCard, 1, 15, 1)
      ->setObjectName("maxOpenStepper");
  addText(
      rows, [d] { return qs(fmt::format("Max deployed on one card ≈ ${}.", maxDeployedPerCard(d()))); },
      callout);

  auto* multi = addGroup(rows, [d] { return d().maxOpenPositionsPerCard >= 2; });
  auto* m = static_cast<QVBoxLayout*>(multi->layout());
  m->addWidget(makePlainLabel("Time between entries", textFont(TextStyle::body), multi));
  addSegments(
      m, {"1 week", "2 weeks", "1 month", "1 quarter"}, [d] { return int(d().entrySpacing); },
      [this](int i) { model_->set(&Snapshot::entrySpacing, allEntrySpacings[size_t(i)]); })
      ->setObjectName("entrySpacingPicker");
  addText(
      m, [d] { return qs(entrySpacingExplanation(d().entrySpacing)); }, callout);
  intStepper(
      m,
      [d] {
        return d().scaleInStepPercent <= 0
                   ? QString("Scale-in: off")
                   : qs(fmt::format("Scale-in: +{}% per extra trade", d().scaleInStepPercent));
      },
      &Snapshot::scaleInStepPercent, 0, 100, 5)
      ->setObjectName("scaleInStepper");
  addText(
      m, [d] { return qs(scaleInExplanation(d())); }, callout);

  // The options-style bankroll belongs to the backtesting edition only.
  auto* bankroll =
      addGroup(rows, [d] { return isBacktestEdition() && d().holdUntilProfit && d().holdExpiryMonths > 0; });
  auto* b = static_cast<QVBoxLayout*>(bankroll->layout());
  auto* bankrollRow = new QHBoxLayout;
  bankrollRow->setSpacing(6);
  auto* bankrollToggleHost = new QVBoxLayout;
  addToggle(
      bankrollToggleHost, "Starting bankroll (options)", [d] { return d().perCardBankrollEnabled; },
      [this](bool on) { model_->setPerCardBankrollEnabled(on); });
  bankrollRow->addLayout(bankrollToggleHost);
  bankrollRow->addWidget(new BetaBadge(bankroll));
  bankrollRow->addStretch(1);
  b->addLayout(bankrollRow);
  addText(
      b, [d] { return qs(bankrollExplanation(d())); }, callout);
  intStepper(
      b, [d] { return qs(fmt::format("Starting bankroll: ${}", d().perCardBankrollUSD)); },
      &Snapshot::perCardBankrollUSD, 100, 250000, 100, [d] { return d().perCardBankrollEnabled; });
  // Plain push buttons: the desktop style draws them bordered, in light and dark palettes alike.
  auto* match = new QPushButton(bankroll);
  match->setAutoDefault(false);
  connect(match, &QPushButton::clicked, this, [this] { model_->matchBankroll(); });
  b->addWidget(match, 0, Qt::AlignLeft);
  follow([this, match, d] {
    match->setText(
        literalButtonText(qs(fmt::format("Match max-open × $/trade (${})", matchingBankroll(d())))));
    match->setEnabled(editable() && d().perCardBankrollEnabled);
  });

  addToggle(
      rows, "Enforce live capital limit", [d] { return d().capitalLimitEnabled; },
      [this](bool on) { model_->setCapitalLimitEnabled(on); })
      ->setObjectName("capitalLimitToggle");
  addText(
      rows,
      [] {
        return QString(
            "When ON, bots skip new entries if deployed + next trade would exceed the limit. Closes "
            "still run.");
      },
      callout);
  intStepper(
      rows, [d] { return qs(fmt::format("Limit: ${}", d().capitalLimitUSD)); }, &Snapshot::capitalLimitUSD,
      1000, 5000000, 500, [d] { return d().capitalLimitEnabled; })
      ->setObjectName("capitalLimitStepper");
  addText(
      rows, [this, d] { return qs(capitalFormulaText(model_->watchlistCount(), d())); }, callout);
  auto* formula = new QPushButton(rows->parentWidget());
  formula->setObjectName("applyFormulaButton");
  formula->setAutoDefault(false);
  connect(formula, &QPushButton::clicked, this, [this] { model_->applyCapitalFormula(); });
  rows->addWidget(formula, 0, Qt::AlignLeft);
  follow([this, formula, d] {
    formula->setText(literalButtonText(
        qs(fmt::format("Apply formula (${})", suggestedCapitalLimit(model_->watchlistCount(), d())))));
    formula->setEnabled(editable() && d().capitalLimitEnabled);
  });

  addToggle(
      rows, "Limit to IBKR cash available", [d] { return d().restrictToBrokerCashEnabled; },
      [this](bool on) { model_->set(&Snapshot::restrictToBrokerCashEnabled, on); });
  addText(
      rows,
      [] {
        return QString::fromUtf8(
            "Korvane live only. Uses Available funds from the last Account Snapshot. Effective portfolio cap "
            "= "
            "the lower of (cash left + current bot deployed) and the settings limit when that toggle is on — "
            "so "
            "the next trade must fit in free cash and stay under the settings ceiling. Backtests ignore "
            "this.");
      },
      callout);
  auto* status = makePlainLabel({}, textFont(TextStyle::caption, QFont::Medium), rows->parentWidget());
  status->setObjectName("brokerCashStatus");
  status->setWordWrap(true);
  rows->addWidget(status);
  follow([this, status, d] {
    status->setVisible(d().restrictToBrokerCashEnabled);
    if (!d().restrictToBrokerCashEnabled) return;
    const auto snapshot = BrokerAccountSnapshotStore::shared().snapshot();
    const Date at = now();
    const auto usable = snapshot ? usableCash(*snapshot, at, d().tradeNotionalUSD) : std::nullopt;
    const auto line =
        brokerCashStatus(snapshot, usable, DeployedCapitalStore::shared().totalDeployed(), d(), at);
    status->setText(qs(line.text));
    setTextColor(status, line.warning ? Palette::orange() : secondaryColor(this));
  });

  auto* flow = new DisclosureGroup(
      "How the two-pass cap works", [this](bool on) { model_->setShowCapFlow(on); }, rows->parentWidget());
  flow->setObjectName("capFlowDisclosure");
  rows->addWidget(flow);
  flow->content()->setContentsMargins(18, 8, 0, 0);
  flow->content()->setSpacing(10);
  auto* chart =
      new CapitalCapTwoPassFlowchartView(runAllCardCount(d(), model_->watchlistCount()), std::nullopt, flow);
  flow->content()->addWidget(chart);
  auto* note = makePlainLabel(
      "Run All with cap ON: pass 1 runs all cards, pass 2 filters trades under the cap (no "
      "second replay).",
      textFont(TextStyle::caption), flow);
  note->setWordWrap(true);
  setTextColor(note, secondaryColor(this));
  flow->content()->addWidget(note);
  follow([this, flow, chart, d] {
    flow->setVisible(d().capitalLimitEnabled);
    flow->setExpanded(model_->showCapFlow());
    flow->header()->setEnabled(true);
    if (model_->showCapFlow()) chart->setInputs(runAllCardCount(d(), model_->watchlistCount()), std::nullopt);
  });
}

// Backtest only --------------------------------------------------------------------------------

void TradingSettingsSheet::buildBacktest(QVBoxLayout* rows) {
  const QFont callout = textFont(TextStyle::callout);
  const auto& d = [this]() -> const Snapshot& { return model_->draft(); };
  const auto compounding = [d] { return d().backtestCompoundingPeriod != BacktestCompoundingPeriod::off; };

  addStepper(
      rows, [d] { return qs("History depth: " + historyDepthLabel(d().backtestMonths)); },
      [d] { return double(d().backtestMonths); }, 12, 120, 12,
      [this](double v) { model_->set(&Snapshot::backtestMonths, whole(v)); })
      ->setObjectName("historyDepthStepper");
  addText(
      rows,
      [] {
        return qs(fmt::format(
            "How far back history is fetched ({}–{} years). Alpaca SIP goes back ~10 years. Fine timeframes "
            "(1m–3m) rarely exceed 1–2 years of usable bars; coarser bars (15m–1h) can reach the full "
            "window. "
            "Changing this refetches on the next backtest.",
            1, 10));
      },
      callout);
  addToggle(rows, "Compound allocation during replay", compounding, [this](bool on) {
    model_->setCompoundingEnabled(on);
  })->setObjectName("compoundingToggle");
  addText(
      rows,
      [] {
        return QString::fromUtf8(
            "Each month or quarter, a share of realized profits (compounding aggression) scales per-trade "
            "notional and the capital cap — losses always hit 100%, floored at the minimums. Works with or "
            "without a capital cap on Run All. Live bots stay fixed.");
      },
      callout);
  auto* runAllNote = addGroup(rows, compounding);
  addText(
      static_cast<QVBoxLayout*>(runAllNote->layout()),
      [] {
        return QString::fromUtf8(
            "Run All still maps every card first, then compounds in one fast chronological pass (not a "
            "second "
            "candle replay). Cards run one-after-another, but portfolio P/L must be applied in market time "
            "across all symbols — that can’t be done correctly inside a single sequential card pass.");
      },
      callout);
  rows->addWidget(makePlainLabel("Compound period", textFont(TextStyle::body), rows->parentWidget()));
  addSegments(
      rows, {"Monthly", "Quarterly"},
      [this] { return model_->compoundingPeriodSelection() == BacktestCompoundingPeriod::quarterly ? 1 : 0; },
      [this](int i) {
        model_->setCompoundingPeriod(i == 1 ? BacktestCompoundingPeriod::quarterly
                                            : BacktestCompoundingPeriod::monthly);
      },
      compounding)
      ->setObjectName("compoundPeriodPicker");
  rows->addWidget(makePlainLabel("Compound allocation", textFont(TextStyle::body), rows->parentWidget()));
  addSegments(
      rows, {"Shared (equal)", "Per card"}, [d] { return int(d().backtestCompoundingAllocation); },
      [this](int i) {
        model_->set(&Snapshot::backtestCompoundingAllocation, allBacktestCompoundingAllocations[size_t(i)]);
      },
      compounding)
      ->setObjectName("compoundAllocationPicker");

  auto* aggression = addGroup(rows, compounding);
  auto* a = static_cast<QVBoxLayout*>(aggression->layout());
  addText(
      a, [d] { return qs(aggressionExplanation(d())); }, callout);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(makePlainLabel("Compounding aggression", textFont(TextStyle::body), aggression));
  valueRow->addStretch(1);
  auto* value = makePlainLabel({}, textFont(TextStyle::body), aggression);
  value->setObjectName("aggressionValue");
  setTextColor(value, secondaryColor(this));
  valueRow->addWidget(value);
  a->addLayout(valueRow);
  follow([value, d] { value->setText(qs(fmt::format("{}%", d().backtestCompoundingAggressionPercent))); });
  auto* sliderRow = new QHBoxLayout;
  // Positions 10…20 are 50…100 % in fives.
  addSlider(
      sliderRow, 10, 20,
      [d] { return int(std::llround(double(d().backtestCompoundingAggressionPercent) / 5.0)); },
      [this](int k) { model_->setAggressionSliderValue(double(k * 5)); })
      ->setObjectName("aggressionSlider");
  a->addLayout(sliderRow);
  addText(
      a,
      [] {
        return QString::fromUtf8(
            "Share of each period’s profits reinvested into the cap and $/trade. The rest is treated as cash "
            "withdrawn (doesn’t grow trade size). Losses always hit the book at 100%. Tax still uses "
            "full-year "
            "pretax P/L.");
      },
      callout);

  auto* tax = addGroup(rows, compounding);
  auto* t = static_cast<QVBoxLayout*>(tax->layout());
  auto* taxRow = new QHBoxLayout;
  taxRow->addWidget(makePlainLabel("Yearly tax (non-registered)", textFont(TextStyle::body), tax));
  auto* combo = new QComboBox(tax);
  combo->setObjectName("taxPicker");
  combo->addItems({"Off (pretax)", "Capital gains ~23%", "Business income ~46%"});
  connect(combo, &QComboBox::activated, this, [this](int i) {
    model_->set(&Snapshot::backtestCompoundTaxMode, allBacktestCompoundTaxModes[size_t(i)]);
  });
  taxRow->addWidget(combo);
  taxRow->addStretch(1);
  t->addLayout(taxRow);
  follow([this, combo, d] {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(int(d().backtestCompoundTaxMode));
    combo->setEnabled(editable());
  });
  addText(
      t,
      [] {
        return QString::fromUtf8(
            "Compound monthly/quarterly pretax. At each calendar year-end, tax the year's net if positive "
            "and "
            "withdraw that from the book. Intra-year losses offset wins first — closer to annual filing than "
            "taxing every winning month. Capital-gains ≈ ~23%; business income ≈ ~46%. No loss "
            "carryforward.");
      },
      callout);
  addText(
      t, [this, d] { return qs(compoundingExample(d(), model_->watchlistCount())); },
      textFont(TextStyle::caption, QFont::Medium))
      ->setObjectName("compoundingExample");
}

// Exits ----------------------------------------------------------------------------------------

void TradingSettingsSheet::buildExits(QVBoxLayout* rows) {
  const QFont callout = textFont(TextStyle::callout);
  const auto& d = [this]() -> const Snapshot& { return model_->draft(); };
  addText(
      rows,
      [d] {
        if (!d().holdUntilProfit)
          return QString::fromUtf8(
              "Bracket: take-profit limit + stop-loss on every entry. Coefficients multiply average candle "
              "body "
              "at entry — not a fixed %.");
        if (!isBacktestEdition())
          return QString::fromUtf8(
              "Hold mode: positions stay open until take-profit fills. Stop-loss and candle time-exits stay "
              "off.");
        return QString::fromUtf8(
            "Hold mode: positions stay open until take-profit fills. Stop-loss and candle time-exits stay "
            "off. "
            "Turning on calendar expiry enables the experimental options sim (Black–Scholes reprice, "
            "spreads, "
            "intrinsic expiry) — marked Beta.");
      },
      callout)
      ->setObjectName("exitModeText");

  // The calendar expiry of the options simulation: the backtesting edition only, in hold mode.
  auto* expiry = addGroup(rows, [d] { return isBacktestEdition() && d().holdUntilProfit; });
  auto* e = static_cast<QVBoxLayout*>(expiry->layout());
  e->addWidget(makePlainLabel("Hold expiry", textFont(TextStyle::body), expiry));
  addSegments(
      e, {"Off", "3 mo", "6 mo", "1 yr"},
      [d] {
        // A stored value outside the four choices selects no segment.
        const auto known = holdExpiryMonthsFromRaw(d().holdExpiryMonths);
        if (!known) return -1;
        return int(std::find(std::begin(allHoldExpiryMonths), std::end(allHoldExpiryMonths), *known) -
                   std::begin(allHoldExpiryMonths));
      },
      [this](int i) { model_->set(&Snapshot::holdExpiryMonths, int64_t(allHoldExpiryMonths[i])); })
      ->setObjectName("holdExpiryPicker");
  addText(
      e,
      [d] {
        return qs(holdExpiryExplanation(
            holdExpiryMonthsFromRaw(d().holdExpiryMonths).value_or(HoldExpiryMonths::off)));
      },
      callout)
      ->setObjectName("holdExpiryText");
  auto* blackScholes = addGroup(e, [d] {
    const auto known = holdExpiryMonthsFromRaw(d().holdExpiryMonths);
    return known && *known != HoldExpiryMonths::off;
  });
  addText(
      static_cast<QVBoxLayout*>(blackScholes->layout()),
      [] {
        return QString::fromUtf8(
            "Exit value = Black–Scholes(exit price, strike = entry, time left, entry σ). P/L = value − "
            "premium − "
            "spread. Expiry pays intrinsic only (OTM ≈ −premium). Research approximation — not a live "
            "options "
            "desk.");
      },
      textFont(TextStyle::caption));

  auto sideBox = [&](const char* heading, double Snapshot::*sl, double Snapshot::*tp, const char* name) {
    auto* box = new TintedBox(0.04, 8, rows->parentWidget());
    box->setObjectName(name);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(8);
    v->addWidget(makePlainLabel(heading, textFont(TextStyle::subheadline, QFont::DemiBold), box));
    for (auto [title, field] : {std::pair{"Stop-loss base", sl}, std::pair{"Take-profit base", tp}}) {
      auto* row = new QHBoxLayout;
      row->addWidget(makePlainLabel(title, textFont(TextStyle::body), box));
      row->addStretch(1);
      auto* value = makePlainLabel({}, textFont(TextStyle::body), box);
      value->setFixedWidth(56);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      value->setFont(monospaced(value->font()));
      row->addWidget(value);
      auto* stepperHost = new QVBoxLayout;
      auto* stepper = addStepper(
          stepperHost, [] { return QString(); }, [d, field] { return d().*field; }, 1, 100, 1.0,
          [this, field](double v) { model_->set(field, v); });
      stepper->setObjectName(QString(name) + ":" + title);
      stepper->label()->hide();
      row->addLayout(stepperHost);
      v->addLayout(row);
      follow([value, d, field] { value->setText(qs(fmt::format("{:.2f}", d().*field))); });
    }
    auto* ratio = makePlainLabel({}, textFont(TextStyle::caption, QFont::Medium), box);
    ratio->setObjectName(QString(name) + ":ratio");
    setTextColor(ratio, secondaryColor(this));
    v->addWidget(ratio);
    follow([ratio, d, sl, tp] { ratio->setText(qs(rewardRiskLine(d().*sl, d().*tp))); });
    rows->addWidget(box);
    return box;
  };
  sideBox("Longs", &Snapshot::longStopLossBase, &Snapshot::longTakeProfitBase, "longsBox");
  auto* shorts = sideBox("Shorts", &Snapshot::shortStopLossBase, &Snapshot::shortTakeProfitBase, "shortsBox");
  follow([shorts, d] { shorts->setVisible(d().allowShorts); });

  addToggle(
      rows, "Close if TP not hit in N candles", [d] { return d().timeBasedExitEnabled; },
      [this](bool on) { model_->set(&Snapshot::timeBasedExitEnabled, on); },
      [d] { return !d().holdUntilProfit; })
      ->setObjectName("timeExitToggle");
  auto* timeRows = addGroup(rows, [d] { return d().timeBasedExitEnabled && !d().holdUntilProfit; });
  auto* tr = static_cast<QVBoxLayout*>(timeRows->layout());
  addStepper(
      tr, [d] { return qs(fmt::format("Exit after {} candles", d().timeExitCandles)); },
      [d] { return double(d().timeExitCandles); }, 5, 200, 5,
      [this](double v) { model_->set(&Snapshot::timeExitCandles, whole(v)); })
      ->setObjectName("timeExitStepper");
  addText(
      tr,
      [] {
        return QString::fromUtf8(
            "Uses each card's timeframe (e.g. 30 × 5m ≈ 2.5 hours). Cancels the bracket and "
            "market-closes.");
      },
      callout);
  auto* notUsed = addGroup(rows, [d] { return d().holdUntilProfit; });
  addText(
      static_cast<QVBoxLayout*>(notUsed->layout()),
      [] { return QString("Not used in hold-until-profit mode."); }, textFont(TextStyle::caption));

  rows->addWidget(
      makePlainLabel("Minimum hold (wait it out)", textFont(TextStyle::body), rows->parentWidget()));
  addSegments(
      rows, {"Off", "1 day", "2 days", "1 week", "2 weeks", "1 month"}, [d] { return int(d().minimumHold); },
      [this](int i) { model_->set(&Snapshot::minimumHold, allMinimumHolds[size_t(i)]); })
      ->setObjectName("minimumHoldPicker");
  addText(
      rows, [d] { return qs(minimumHoldExplanation(d().minimumHold)); }, callout)
      ->setObjectName("minimumHoldText");
  auto* holdRows = addGroup(rows, [d] { return d().minimumHold != MinimumHold::off; });
  auto* hr = static_cast<QVBoxLayout*>(holdRows->layout());
  addToggle(
      hr, "Still take profit during the hold", [d] { return d().minimumHoldAllowsTakeProfit; },
      [this](bool on) { model_->set(&Snapshot::minimumHoldAllowsTakeProfit, on); });
  addText(
      hr,
      [] {
        return QString::fromUtf8(
            "Live (Korvane): exit orders are still sent with every entry, but IBKR holds them inactive until "
            "the "
            "hold ends (Good After Time). Positions opened before turning this on keep their normal exits.");
      },
      textFont(TextStyle::caption));
}

// Entry filters --------------------------------------------------------------------------------

void TradingSettingsSheet::buildEntryFilters(QVBoxLayout* rows) {
  const QFont caption = textFont(TextStyle::caption);
  const auto& d = [this]() -> const Snapshot& { return model_->draft(); };
  // Collapsed each time the sheet opens; not part of the draft.
  auto* thresholds = new DisclosureGroup("RSI & Stochastic thresholds", {}, rows->parentWidget());
  thresholds->setObjectName("thresholdsDisclosure");
  rows->addWidget(thresholds);
  auto* t = thresholds->content();
  // The titles sit in a 110-point column, widened where this desktop's font needs more room.
  const int titleWidth = std::max(110, QFontMetrics(caption).horizontalAdvance("Stoch overbought") + 6);
  auto* intro = addText(
      t,
      [] {
        return QString(
            "Offset ±30 from defaults. Long: RSI & Stoch below oversold. Short: both above overbought.");
      },
      caption);
  intro->setContentsMargins(0, 4, 0, 0);
  struct Offset {
    const char* title;
    double Snapshot::*field;
    double base;
  };
  for (const Offset& o : {Offset{"RSI overbought", &Snapshot::rsiUpOffset, 75},
                          Offset{"RSI oversold", &Snapshot::rsiDownOffset, 25},
                          Offset{"Stoch overbought", &Snapshot::stoUpOffset, 85},
                          Offset{"Stoch oversold", &Snapshot::stoDownOffset, 15}}) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* title = makePlainLabel(o.title, caption, thresholds);
    title->setFixedWidth(titleWidth);
    row->addWidget(title);
    auto* slider = addSlider(
        row, -30, 30, [d, f = o.field] { return int(std::llround(d().*f)); },
        [this, f = o.field](int k) { model_->set(f, double(k)); });
    slider->setObjectName(QString("offset:") + o.title);
    auto* value = makePlainLabel({}, textFont(TextStyle::caption, QFont::Medium), thresholds);
    value->setObjectName(QString("offsetValue:") + o.title);
    value->setFixedWidth(28);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    t->addLayout(row);
    follow([value, d, o] {
      value->setText(qs(offsetThresholdText(o.base, d().*o.field)));
      value->setToolTip(qs(offsetHelpText(o.base, d().*o.field)));
    });
  }

  addToggle(
      rows, "Require above-average volume", [d] { return d().volumeFilterEnabled; },
      [this](bool on) { model_->set(&Snapshot::volumeFilterEnabled, on); })
      ->setObjectName("volumeToggle");
  addText(
      rows,
      [] {
        return qs(
            fmt::format("Average volume of the last {} bars must exceed the prior {}-bar average × "
                        "multiplier. Same gate for long and short.",
                        3, 20));
      },
      caption);
  auto* multiplier = addGroup(rows, [d] { return d().volumeFilterEnabled; });
  auto* mrow = new QHBoxLayout;
  mrow->setSpacing(8);
  auto* mtitle = makePlainLabel(QString::fromUtf8("Volume × avg"), caption, multiplier);
  mtitle->setFixedWidth(titleWidth);
  mrow->addWidget(mtitle);
  // Positions 5…30 are tenths: k / 10.0, so 12 is exactly 1.2.
  addSlider(
      mrow, 5, 30, [d] { return int(std::llround(d().volumeMultiplier * 10)); },
      [this](int k) { model_->set(&Snapshot::volumeMultiplier, double(k) / 10.0); })
      ->setObjectName("volumeMultiplierSlider");
  auto* mvalue = makePlainLabel({}, textFont(TextStyle::caption, QFont::Medium), multiplier);
  mvalue->setObjectName("volumeMultiplierValue");
  mvalue->setFixedWidth(36);
  mvalue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  mrow->addWidget(mvalue);
  static_cast<QVBoxLayout*>(multiplier->layout())->addLayout(mrow);
  follow([mvalue, d] { mvalue->setText(qs(fmt::format("{:.1f}×", d().volumeMultiplier))); });

  auto* divider = new QWidget(rows->parentWidget());
  auto* dl = new QVBoxLayout(divider);
  dl->setContentsMargins(0, 4, 0, 4);
  dl->addWidget(thinDivider(divider));
  rows->addWidget(divider);

  addToggle(
      rows, "Limit entry hours (US/Eastern)", [d] { return d().tradingHoursEnabled; },
      [this](bool on) { model_->set(&Snapshot::tradingHoursEnabled, on); })
      ->setObjectName("hoursToggle");
  addText(
      rows,
      [] {
        return QString(
            "New entries only inside the window. Open positions still manage exits anytime (live + "
            "backtest).");
      },
      caption);
  auto* hours = addGroup(rows, [d] { return d().tradingHoursEnabled; });
  auto* h = static_cast<QVBoxLayout*>(hours->layout());
  addStepper(
      h, [d] { return qs("From " + clockText(d().tradingHoursStartMinutes)); },
      [d] { return double(d().tradingHoursStartMinutes); }, 240, 1200, 15,
      [this](double v) { model_->set(&Snapshot::tradingHoursStartMinutes, whole(v)); })
      ->setObjectName("hoursFromStepper");
  addStepper(
      h, [d] { return qs("To " + clockText(d().tradingHoursEndMinutes) + " (exclusive)"); },
      [d] { return double(d().tradingHoursEndMinutes); }, 240, 1200, 15,
      [this](double v) { model_->set(&Snapshot::tradingHoursEndMinutes, whole(v)); })
      ->setObjectName("hoursToStepper");
  addText(
      h,
      [d] {
        return qs("Window: " + entryWindowLabel(d().tradingHoursStartMinutes, d().tradingHoursEndMinutes) +
                  ". Example 9:30–15:00 blocks entries from 3:00 PM onward.");
      },
      caption)
      ->setObjectName("hoursWindowText");
}

}  // namespace brevants
