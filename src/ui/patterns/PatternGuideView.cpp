/*
 * Shows preset buttons and two grids of switchable pattern cards, and keeps them in step with a
 * state the host decides. Clicks only go out through callbacks: a card's switch reports its
 * pattern and the wanted value, a preset reports its whole set. The display follows when the host
 * calls setState, which stores the values and lets showState pass them to the buttons, the active
 * text and the cards. build runs once, from the constructor, and fills the lists that showState
 * walks, so it has to come first.
 */
#include "ui/patterns/PatternGuideView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "alerts/Brevant.h"
#include "settings/SettingsTexts.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Pattern.h"
#include "ui/Buttons.h"
#include "ui/FlowLayout.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/RoundedBox.h"
#include "ui/SwitchToggle.h"
#include "ui/WrappedLabel.h"
#include "ui/cards/AdaptiveGrid.h"
#include "ui/cards/ChartColors.h"
#include "ui/cards/DrawList.h"
#include "ui/patterns/PatternCandleStrip.h"

namespace brevants {

namespace {

// The disabled colours carry an alpha value, so they are written in the HexArgb form; the plain
// name() form would lose it. The focus rule is appended after arg() has run, so the substitution
// does not touch its text.
QPushButton* presetButton(const QString& text, const QColor& tint) {
  auto* b = new QPushButton(text);
  b->setMinimumHeight(30);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 2px solid transparent;"
                                  " border-radius: 6px; padding: 4px 12px; font-weight: 600; }"
                                  " QPushButton:disabled { background: %2; color: %3; }")
                       .arg(tint.name(), withOpacity(tint, 0.35).name(QColor::HexArgb),
                            withOpacity(ChartColors::white(), 0.6).name(QColor::HexArgb)) +
                   focusRingRule());
  return b;
}

QWidget* sectionHeader(const QString& title, const QString& subtitle) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 4, 0, 0);
  v->setSpacing(2);
  v->addWidget(makeLabel(title, textFont(TextStyle::headline), Palette::primaryText()));
  auto* sub = makeWrappingLabel(subtitle, textFont(TextStyle::caption));
  setTextColor(sub, Palette::secondary());
  v->addWidget(sub);
  return w;
}

}  // namespace

// Traditional patterns use their family label, the others a dot and their description. The
// description is converted with its explicit length, so it need not end in a zero byte.
QString PatternCard::title(const PatternVisual& v) {
  if (isTraditionalPattern(v.pattern)) return QString::fromStdString(patternFamilyLabel(v.pattern));
  return QStringLiteral(".") +
         QString::fromUtf8(description(v.pattern).data(), static_cast<int>(description(v.pattern).size()));
}

// The number comes from patternCandleCount, while the singular form is tied to hammer rather than
// to the number.
QString PatternCard::countText(const PatternVisual& v) {
  const int64_t n = patternCandleCount(v.pattern);
  return QStringLiteral("· %1 candle%2")
      .arg(n)
      .arg(v.pattern == Pattern::hammer ? QString() : QStringLiteral("s"));
}

// isEnabled_ starts as true whatever the argument says, matching the full-strength labels and
// strips built below. The closing setState then sees a difference only for a disabled card and
// dims it through showEnabled; an enabled card needs no second styling.
PatternCard::PatternCard(PatternVisual visual, bool showShorts, bool isEnabled, bool locked,
                         std::function<void(bool)> onToggle, QWidget* parent)
    : QFrame(parent), isEnabled_(true) {
  setObjectName(QStringLiteral("patternCard"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(6);

  auto* head = new QHBoxLayout;
  toggle_ = new SwitchToggle;
  toggle_->setAccessibleName(title(visual));
  // clicked is emitted for user clicks and not for setChecked, so neither the reset here nor
  // showEnabled triggers the callback again. For example, a click on an enabled card arrives with
  // on = false, the switch goes back to checked, and the host is told false.
  QObject::connect(toggle_, &QCheckBox::clicked, this, [this, onToggle = std::move(onToggle)](bool on) {
    // The card shows the host's state; it changes only when the host passes a new set.
    toggle_->setChecked(isEnabled_);
    if (onToggle) onToggle(on);
  });
  // Texts take their colours from their palettes: a style sheet costs a polish at every dimming
  // and a slower paint at every repaint, and keeps a label from painting a kept picture.
  const QFont titleFont = monospacedFont(TextStyle::caption, QFont::DemiBold);
  head->setSpacing(5);
  QLabel* titleLabel = makeLabel(title(visual), titleFont, Palette::primaryText());
  titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  head->addWidget(titleLabel);
  head->addWidget(makeLabel(countText(visual), textFont(TextStyle::caption2), Palette::secondary()));
  if (isTraditionalPattern(visual.pattern))
    head->addWidget(makeLabel(QStringLiteral("traditional"), textFont(TextStyle::caption2, QFont::DemiBold),
                              ChartColors::teal()));
  head->addStretch(1);
  head->addWidget(toggle_, 0, Qt::AlignVCenter);
  v->addLayout(head);

  auto* sides = new QWidget;
  auto* s = new QVBoxLayout(sides);
  s->setContentsMargins(0, 0, 0, 0);
  s->setSpacing(6);
  // Each label is stored with its full-strength colour. showEnabled computes the dimmed colour
  // from that stored one, so switching off and on repeatedly does not fade the text further.
  auto sideLabel = [this](const QString& text, const QFont& font, const QColor& color, bool wrap = false) {
    QLabel* label = wrap ? makeWrappingLabel(text, font) : makePlainLabel(text, font);
    setTextColor(label, color);
    sideLabels_.emplace_back(label, color);
    return label;
  };
  // The strip is recorded for dimming and returned for placing; the layout it is added to gives it
  // its parent.
  auto strip = [this](const std::vector<bool>& flags, int trendCount) {
    strips_.push_back(new PatternCandleStrip(flags, trendCount, true));
    return strips_.back();
  };
  s->addWidget(
      sideLabel(QStringLiteral("Long"), textFont(TextStyle::caption2, QFont::DemiBold), Palette::green()));
  s->addWidget(strip(visual.longFlags(), visual.trendCount));
  s->addWidget(sideLabel(QString::fromStdString(visual.caption()), textFont(TextStyle::caption2),
                         Palette::secondary(), true));
  // Without short flags shortSide_ stays null, which is why setState and showsShortSide test it
  // before use.
  const std::vector<bool> shortFlags = visual.shortFlags();
  if (!shortFlags.empty()) {
    // Built once and shown while the host shows short sides.
    shortSide_ = new QWidget;
    auto* shortColumn = new QVBoxLayout(shortSide_);
    shortColumn->setContentsMargins(0, 0, 0, 0);
    shortColumn->setSpacing(6);
    auto* shortTitle =
        sideLabel(QStringLiteral("Short"), textFont(TextStyle::caption2, QFont::DemiBold), Palette::red());
    shortTitle->setContentsMargins(0, 2, 0, 0);
    shortColumn->addWidget(shortTitle);
    shortColumn->addWidget(strip(shortFlags, visual.trendCount));
    shortColumn->addWidget(sideLabel(QString::fromStdString(visual.shortCaption()),
                                     textFont(TextStyle::caption2), Palette::secondary(), true));
    s->addWidget(shortSide_);
  }
  v->addWidget(sides);
  // Built as an enabled card; a disabled one is dimmed by its first state.
  toggle_->setChecked(true);
  setState(showShorts, isEnabled, locked);
}

// Locking only disables the switch; it does not dim the card. Leaving out the restyle when the
// enabled value is unchanged also works after a refused click, because the click handler has
// already put the switch back.
void PatternCard::setState(bool showShorts, bool isEnabled, bool locked) {
  if (shortSide_) shortSide_->setVisible(showShorts);
  toggle_->setEnabled(!locked);
  if (isEnabled != isEnabled_) showEnabled(isEnabled);
}

void PatternCard::showEnabled(bool isEnabled) {
  isEnabled_ = isEnabled;
  toggle_->setChecked(isEnabled);
  // The sides are drawn at full strength while the pattern is on, dimmed while it is off; only
  // this card's parts change, so switching one pattern restyles nothing else.
  const double opacity = isEnabled ? 1.0 : 0.38;
  for (PatternCandleStrip* strip : strips_) strip->setOpacity(opacity);
  for (auto& [label, color] : sideLabels_) setTextColor(label, withOpacity(color, opacity));
  // The labels and strips were given their new look above; this repaints the card's own fill and
  // border, which paintEvent picks from isEnabled_.
  update();
}

// Draws the background itself and does not call the QFrame version, so the frame style has no
// effect on the look.
void PatternCard::paintEvent(QPaintEvent*) {
  const QColor fill =
      isEnabled_ ? withOpacity(Palette::blue(), 0.1) : withOpacity(Palette::primaryText(), 0.04);
  const QColor stroke =
      isEnabled_ ? withOpacity(Palette::blue(), 0.45) : withOpacity(Palette::primaryText(), 0.12);
  QPainter p(this);
  paintRoundedBox(p, rect(), fill, stroke, 12, 1.5);
}

// Filters the catalogue in its own order, so the cards follow the order of the traditional table.
// The entries are copies, since allVisuals returns its list by value.
std::vector<PatternVisual> PatternGuideView::traditionalVisuals() {
  std::vector<PatternVisual> result;
  for (const PatternVisual& v : PatternVisual::allVisuals())
    if (isTraditionalPattern(v.pattern)) result.push_back(v);
  return result;
}

// testerSmoke is not a traditional entry of the catalogue, yet it does not turn up here either:
// allVisuals has already left it out, so it gets no card.
std::vector<PatternVisual> PatternGuideView::proVisuals() {
  std::vector<PatternVisual> result;
  for (const PatternVisual& v : PatternVisual::allVisuals())
    if (!isTraditionalPattern(v.pattern)) result.push_back(v);
  return result;
}

bool PatternGuideView::presetEnabled(bool locked, const std::set<int64_t>& enabled,
                                     const std::set<int64_t>& preset) {
  return !locked && enabled != preset;
}

// arg() is applied to the last piece only, so nothing in the summary text can be taken for a
// placeholder. The first number is the size of the passed set, the second the number of selectable
// cases.
QString PatternGuideView::activeText(const std::set<int64_t>& enabled) {
  return QStringLiteral("Active: ") + QString::fromStdString(enabledPatternsSummary(enabled)) +
         QStringLiteral(" · %1/%2").arg(enabled.size()).arg(proAndTraditionalCases.size());
}

// Works on a copy and leaves the caller's set alone. With only five enabled, switching five off
// gives nullopt, which the caller must treat as a refusal and not as an empty set. Switching on a
// pattern that is already in the set returns an equal set.
std::optional<std::set<int64_t>> PatternGuideView::applyToggle(const std::set<int64_t>& enabled,
                                                               Pattern pattern, bool on) {
  std::set<int64_t> next = enabled;
  if (on) {
    next.insert(rawValue(pattern));
  } else {
    next.erase(rawValue(pattern));
    if (next.empty()) return std::nullopt;
  }
  return next;
}

// The state is stored before build because the cards and the active text are created from it.
// build leaves the preset buttons enabled, so showState must follow to disable the ones that do
// not apply.
PatternGuideView::PatternGuideView(bool showShorts, std::set<int64_t> enabledPatterns, bool locked,
                                   std::function<void(Pattern, bool)> onSetEnabled,
                                   std::function<void(const std::set<int64_t>&)> onReplaceEnabled,
                                   double minColumnWidth, QWidget* parent)
    : QWidget(parent),
      showShorts_(showShorts),
      enabled_(std::move(enabledPatterns)),
      locked_(locked),
      onSetEnabled_(std::move(onSetEnabled)),
      onReplaceEnabled_(std::move(onReplaceEnabled)),
      minColumn_(minColumnWidth) {
  build();
  showState();
}

// All three values are replaced before anything is refreshed, because the presets depend on both
// the lock and the set. No widget is recreated, so the host may call this from inside a callback
// without destroying the switch or button that was clicked.
void PatternGuideView::setState(bool showShorts, std::set<int64_t> enabledPatterns, bool locked) {
  showShorts_ = showShorts;
  enabled_ = std::move(enabledPatterns);
  locked_ = locked;
  showState();
}

// Returns null for a pattern that has no card, such as testerSmoke, so callers have to check the
// result.
PatternCard* PatternGuideView::card(Pattern pattern) const {
  for (const auto& [p, c] : cards_)
    if (p == pattern) return c;
  return nullptr;
}

// Safe to repeat with unchanged values: the active text is only written when it differs, and a
// card restyles itself only when its enabled value changes. Entry i of presets_ belongs to entry i
// of presetSets_.
void PatternGuideView::showState() {
  for (size_t i = 0; i < presets_.size(); ++i)
    presets_[i]->setEnabled(presetEnabled(locked_, enabled_, *presetSets_[i]));
  const QString active = activeText(enabled_);
  if (active_->text() != active) active_->setText(active);
  for (const auto& [pattern, card] : cards_)
    card->setState(showShorts_, enabled_.contains(rawValue(pattern)), locked_);
}

void PatternGuideView::build() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 4, 0, 4);
  v->setSpacing(14);

  auto* help = makeWrappingLabel(QStringLiteral("Checked patterns run on every live and backtest "
                                                "card; uncheck one to skip it. At "
                                                "least one must stay on. Traditional patterns are "
                                                "classic textbook setups and are "
                                                "off by default. Pro patterns are the multi-candle "
                                                "dump→reversal sequences "
                                                "(.five–.twentyOne)."),
                                 textFont(TextStyle::caption));
  setTextColor(help, Palette::secondary());
  v->addWidget(help);

  // The presets and the active set share a row while they fit; narrower, they wrap onto more rows
  // and the active set onto more lines, so nothing passes the right edge.
  auto* presetRow = new QWidget;
  presetRow->setObjectName(QStringLiteral("presetRow"));
  auto* flow = new FlowLayout(presetRow, 12, 8);
  // The table holds addresses of the store's sets, and both presetSets_ and the click handlers
  // keep them after build returns. The sets must therefore outlive this view, and a handler passes
  // on whatever the set contains at the moment of the click.
  const std::array<std::tuple<QString, QColor, const std::set<int64_t>*>, 3> presets{{
      {QStringLiteral("Pro live (5–21)"), Palette::blue(), &TradingSettingsStore::proPatternIDs()},
      {QStringLiteral("Traditional"), ChartColors::teal(), &TradingSettingsStore::traditionalPatternIDs()},
      {QStringLiteral("Pro + Traditional"), Palette::purple(), &TradingSettingsStore::allPatternIDs()},
  }};
  for (const auto& [title, tint, ids] : presets) {
    QPushButton* b = presetButton(title, tint);
    // The init capture copies the pointer, because the array behind the structured binding is gone
    // once build returns.
    QObject::connect(b, &QPushButton::clicked, this, [this, ids = ids] {
      if (onReplaceEnabled_) onReplaceEnabled_(*ids);
    });
    // The button and its set are appended together; showState pairs the two lists by index.
    presets_.push_back(b);
    presetSets_.push_back(ids);
    flow->addWidget(b);
  }
  // One line where the row has room; wrapped onto more lines where even a row of its own is too
  // narrow.
  active_ = new WrappedLabel(activeText(enabled_));
  active_->setFont(textFont(TextStyle::subheadline, QFont::DemiBold));
  setTextColor(active_, Palette::blue());
  active_->setObjectName(QStringLiteral("activePatterns"));
  flow->addWidget(active_);
  v->addWidget(presetRow);

  // Called once per group, and each call appends to cards_, so the list holds the traditional
  // cards first and the pro cards after them.
  auto addGrid = [&](const std::vector<PatternVisual>& visuals) {
    auto* grid = new AdaptiveGrid(minColumn_, 12, 12);
    for (const PatternVisual& visual : visuals) {
      // Taken by value for the click handler, which runs long after the list of visuals is gone.
      const Pattern pattern = visual.pattern;
      // id() is the raw value of the pattern, the same key showState looks up, so a card starts
      // with the state a later refresh would give it.
      auto* card = new PatternCard(visual, showShorts_, enabled_.contains(visual.id()), locked_,
                                   [this, pattern](bool on) {
                                     if (onSetEnabled_) onSetEnabled_(pattern, on);
                                   });
      cards_.emplace_back(pattern, card);
      grid->addItem(card);
    }
    v->addWidget(grid);
  };
  v->addWidget(sectionHeader(QStringLiteral("Traditional patterns"),
                             QStringLiteral("Historically named bullish / bearish candle setups")));
  addGrid(traditionalVisuals());
  v->addWidget(sectionHeader(QStringLiteral("Pro patterns"),
                             QStringLiteral("Multi-candle dump → reversal sequences")));
  addGrid(proVisuals());
  // The stretch takes up spare height, so the sections stay together at the top.
  v->addStretch(1);
}

}  // namespace brevants
