/*
 * Supplies the painted and composed widgets the settings sheet is assembled from, with the palette
 * colours and glyphs they share. User input leaves a stepper, a segmented picker or a disclosure
 * group through the callback given to its constructor, while an option card reports it as an
 * ordinary button click. The public setters only change what is shown and never run those
 * callbacks, so an owner can push state in without it coming back as an edit. Cards, tinted boxes
 * and option cards draw their background through one rounded-box helper during their own paint
 * events.
 */
#include "ui/settings/SettingsControls.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "ui/BetaBadge.h"
#include "ui/Buttons.h"
#include "ui/FocusRingStyle.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/RoundedBox.h"
#include "ui/SymbolImage.h"

namespace brevants {

// The opacity replaces whatever alpha the palette colour carried; it does not multiply it. It must
// lie between 0 and 1.
QColor primaryColor(const QWidget* widget, double opacity) {
  QColor c = widget->palette().color(QPalette::WindowText);
  c.setAlphaF(opacity);
  return c;
}

QColor secondaryColor(const QWidget* widget) {
  return primaryColor(widget, 0.6);
}

QColor accentColor(const QWidget* widget) {
  return widget->palette().color(QPalette::Highlight);
}

// The local table is searched first, so an entry here wins over `symbolGlyph`, which answers for
// every name the table lacks.
QString settingsSymbolGlyph(const QString& name) {
  // Built on the first call and deliberately never deleted, so no static destructor can take the
  // table away from a late caller at exit.
  static const auto* glyphs = new std::map<QString, QString>{
      {"flag.checkered", "⚑"},
      {"clock", "◷"},
      {"dollarsign.circle.fill", "$"},
      {"clock.arrow.2.circlepath", "↻"},
      {"arrow.uturn.backward.circle.fill", "↩"},
      {"waveform.path.ecg", "∿"},
      {"arrow.up.right.circle", "↗"},
      {"square.stack.3d.up", "≣"},
      {"arrow.up.circle", "↑"},
      {"arrow.up.arrow.down.circle", "⇅"},
  };
  auto it = glyphs->find(name);
  return it != glyphs->end() ? it->second : symbolGlyph(name);
}

namespace {

QLabel* glyphLabel(const QString& symbol, const QFont& font, QWidget* parent) {
  return makePlainLabel(settingsSymbolGlyph(symbol), font, parent);
}

// Opens a painter on the widget itself, so it may only be called from that widget's paint event.
// The painter ends on return, which lets a caller open another one afterwards.
void paintRounded(QWidget* w, const QColor& fill, const QColor& stroke, int radius, double strokeWidth) {
  QPainter p(w);
  paintRoundedBox(p, w->rect(), fill, stroke, radius, strokeWidth);
}

}  // namespace

// The heading is the first item of `rows_`, so whatever a caller adds through `rows()` lands below
// it.
SectionCard::SectionCard(const QString& title, const QString& symbol, QWidget* parent) : QFrame(parent) {
  setObjectName("sectionCard");
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(12, 12, 12, 12);
  rows_->setSpacing(10);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(6);
  heading->addWidget(glyphLabel(symbol, textFont(TextStyle::headline), this));
  auto* text = makePlainLabel(title, textFont(TextStyle::headline), this);
  text->setObjectName("sectionTitle");
  heading->addWidget(text);
  heading->addStretch(1);
  rows_->addLayout(heading);
}

void SectionCard::paintEvent(QPaintEvent*) {
  paintRounded(this, primaryColor(this, 0.04), primaryColor(this, 0.1), 8, 1);
}

TintedBox::TintedBox(double opacity, int radius, QWidget* parent)
    : QFrame(parent), opacity_(opacity), radius_(radius) {}

void TintedBox::paintEvent(QPaintEvent*) {
  paintRounded(this, primaryColor(this, opacity_), {}, radius_, 0);
}

// Both buttons share one callback and differ only in the flag they pass: false for minus, true for
// plus. The row holds no value of its own; the owner computes the new one and reports back through
// `setLabel` and `setLimits`.
StepperRow::StepperRow(std::function<void(bool)> onStep, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  row->addWidget(label_);
  auto makeButton = [&](const QString& text, bool up) {
    auto* b = new QToolButton(this);
    b->setText(text);
    // Holding the button down emits `clicked` repeatedly, so `onStep` runs once for each repeat
    // and must cope with being called in quick succession.
    b->setAutoRepeat(true);
    b->setFixedSize(26, 24);
    b->setFocusPolicy(Qt::StrongFocus);
    // The callback is captured by value because the constructor's parameter is gone by the time a
    // click arrives.
    connect(b, &QToolButton::clicked, this, [onStep, up] { onStep(up); });
    return b;
  };
  minus_ = makeButton(QString::fromUtf8("−"), false);
  plus_ = makeButton("+", true);
  minus_->setAccessibleName("Decrement");
  plus_->setAccessibleName("Increment");
  row->addWidget(minus_);
  row->addWidget(plus_);
  row->addStretch(1);
}

void StepperRow::setLabel(const QString& text) {
  if (label_->text() != text) label_->setText(text);
}

// `enabled` overrides both limits: a locked row has two dead buttons wherever its value stands.
// With `enabled` true and a value at its lower limit, only plus stays live.
void StepperRow::setLimits(bool canDecrement, bool canIncrement, bool enabled) {
  label_->setEnabled(enabled);
  minus_->setEnabled(enabled && canDecrement);
  plus_->setEnabled(enabled && canIncrement);
}

namespace {

// A segment is chosen where a button would change its checked state: a click or key press
// repaints the window at once after that, before the button says it was clicked, so whatever the
// choice shows is in that same frame.
class Segment final : public QPushButton {
 public:
  Segment(const QString& text, std::function<void()> choose, QWidget* parent)
      : QPushButton(text, parent), choose_(std::move(choose)) {}

 protected:
  // The base version is not called, so a click never toggles the segment by itself. The checked
  // state comes from the picker's `setSelected`, which is why clicking the chosen segment leaves
  // it checked instead of clearing it.
  void nextCheckState() override { choose_(); }

 private:
  std::function<void()> choose_;
};

}  // namespace

// In the style sheet below, the focus border grows from 1 to 2 pixels while the padding shrinks
// from 3 and 8 to 2 and 7. The sums stay 4 and 9, so a segment's text does not shift when it gains
// focus.
SegmentedPicker::SegmentedPicker(const QStringList& segments, std::function<void(int)> onSelect,
                                 QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The chosen segment is filled with the accent colour, as a segmented control reads.
  setStyleSheet(
      "QPushButton { border: 1px solid palette(mid); background: palette(button); padding: 3px 8px; }"
      "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text);"
      " border-color: palette(highlight); }"
      "QPushButton:disabled { color: palette(mid); }"
      "QPushButton:checked:disabled { background: palette(midlight); color: palette(button-text); }"
      "QPushButton:focus { border: 2px solid palette(window-text); padding: 2px 7px; }");
  // The segments keep their exclusivity themselves: in a button group only the chosen segment
  // would be a Tab stop.
  for (int i = 0; i < segments.size(); ++i) {
    // The index is captured by value, since the loop variable moves on. It must match the
    // segment's position in `segments_`, which holds because segments are appended in order.
    auto* b = new Segment(
        literalButtonText(segments[i]), [this, i] { choose(i); }, this);
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setMinimumHeight(26);
    b->setFont(textFont(TextStyle::callout));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The picker sees key presses before the segment does, which `eventFilter` needs in order to
    // take Return and the arrows.
    b->installEventFilter(this);
    segments_.push_back(b);
    row->addWidget(b);
  }
}

// The segments are updated before the callback runs, so a callback that asks `selected()` already
// gets the new index. Choosing the current segment again still calls back.
void SegmentedPicker::choose(int index) {
  setSelected(index);
  if (onSelect_) onSelect_(index);
}

bool SegmentedPicker::eventFilter(QObject* watched, QEvent* event) {
  // For any event but a key press the search is skipped and `at` is the end iterator, so the event
  // falls through to the base class.
  const auto at = event->type() == QEvent::KeyPress ? std::ranges::find(segments_, watched) : segments_.end();
  if (at != segments_.end()) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Return chooses the focused segment, as Space does, and goes no further to a default button.
    if (isReturnKey(key)) {
      (*at)->click();
      return true;
    }
    if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
      // The step starts from the focused segment, not the chosen one. With three segments and
      // focus on index 1, Right gives 2 and chooses it; Right again gives 3, which fails the range
      // check and changes nothing. A disabled neighbour is not skipped over.
      const int next = int(at - segments_.begin()) + (key->key() == Qt::Key_Right ? 1 : -1);
      if (next >= 0 && next < int(segments_.size()) && segments_[size_t(next)]->isEnabled()) {
        segments_[size_t(next)]->setFocus(Qt::TabFocusReason);
        choose(next);
      }
      // The arrow is consumed even at either end, so the button's own arrow handling cannot move
      // the focus elsewhere.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// `setChecked` does not go through `nextCheckState`, so no choice is reported. An index that
// matches no segment, such as -1, unchecks them all.
void SegmentedPicker::setSelected(int index) {
  for (size_t i = 0; i < segments_.size(); ++i) segments_[i]->setChecked(int(i) == index);
}

int SegmentedPicker::selected() const {
  for (size_t i = 0; i < segments_.size(); ++i)
    if (segments_[i]->isChecked()) return int(i);
  return -1;
}

// Returns null for an index outside the row, so callers must check before using the result.
QPushButton* SegmentedPicker::segment(int index) const {
  return index >= 0 && index < int(segments_.size()) ? segments_[size_t(index)] : nullptr;
}

OptionCard::OptionCard(const QString& symbol, const QString& title, const QString& subtitle, bool betaBadge,
                       QWidget* parent)
    : QAbstractButton(parent) {
  // The button's own text is never drawn by `paintEvent`; the labels below show the title. It
  // still gives the button a name, for instance to accessibility tools.
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  auto* icon = glyphLabel(symbol, textFont(TextStyle::body), this);
  icon->setFixedWidth(16);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  auto* titleLabel = makeWrappingLabel(title, textFont(TextStyle::subheadline, QFont::DemiBold), this);
  titleRow->addWidget(titleLabel);
  if (betaBadge) titleRow->addWidget(new BetaBadge(this));
  titleRow->addStretch(1);
  column->addLayout(titleRow);
  auto* sub = makeWrappingLabel(subtitle, textFont(TextStyle::caption2), this);
  QPalette p = sub->palette();
  p.setColor(QPalette::WindowText, secondaryColor(this));
  sub->setPalette(p);
  column->addWidget(sub);
  row->addLayout(column, 1);
  // Lets clicks on the icon, labels and badge reach the card itself. It must stay after the last
  // child is created, because it marks only the children that exist at this point.
  for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A click does not alter the selection here; the owner answers the click and calls this on the
// cards concerned.
void OptionCard::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

// The height comes from the layout but never drops below 52: a layout asking for 44 yields 52, one
// asking for 70 keeps 70.
QSize OptionCard::sizeHint() const {
  QSize s = layout()->sizeHint();
  return {s.width(), std::max(52, s.height())};
}

QSize OptionCard::minimumSizeHint() const {
  QSize s = layout()->minimumSize();
  return {s.width(), std::max(52, s.height())};
}

// An unselected card gets a fully transparent fill and a faint neutral border; a selected one gets
// a 12% accent fill and a 55% accent border.
void OptionCard::paintEvent(QPaintEvent*) {
  const QColor accent = accentColor(this);
  QColor fill = accent, stroke = accent;
  fill.setAlphaF(selected_ ? 0.12 : 0.0);
  stroke.setAlphaF(0.55);
  if (!selected_) stroke = primaryColor(this, 0.14);
  paintRounded(this, fill, stroke, 6, 1);
  // An accent ring would hardly differ from the accent border of a chosen card.
  if (hasFocus()) {
    // This painter can open only because the one inside `paintRounded` has ended; a widget takes
    // one active painter at a time.
    QPainter p(this);
    paintFocusRing(&p, QRectF(rect()), palette(), 6);
  }
}

DisclosureGroup::DisclosureGroup(const QString& title, std::function<void(bool)> onToggle, QWidget* parent)
    : QWidget(parent), onToggle_(std::move(onToggle)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new QToolButton(this);
  header_->setText(literalButtonText(title));
  header_->setCheckable(true);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setArrowType(Qt::RightArrow);
  header_->setAutoRaise(true);
  header_->setStyleSheet(
      "QToolButton { border: 2px solid transparent; border-radius: 4px; background: transparent; padding: 0; "
      "}" +
      focusRingRule("QToolButton"));
  header_->setFont(textFont(TextStyle::body));
  column->addWidget(header_, 0, Qt::AlignLeft);
  body_ = new QWidget(this);
  contentLayout_ = new QVBoxLayout(body_);
  contentLayout_->setContentsMargins(18, 0, 0, 0);
  contentLayout_->setSpacing(8);
  // Matches the header's initial unchecked state and right-pointing arrow.
  body_->setVisible(false);
  column->addWidget(body_);
  // Handles the user's toggles only, since `setExpanded` blocks the header's signals. The arrow
  // and body are updated before the callback, which therefore sees the new state.
  connect(header_, &QToolButton::toggled, this, [this](bool on) {
    header_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(on);
    if (onToggle_) onToggle_(on);
  });
}

// With the header's signals blocked, the `toggled` handler does not run, so the arrow and body are
// set here by hand. A change to what that handler shows must be repeated here.
void DisclosureGroup::setExpanded(bool expanded) {
  const QSignalBlocker block(header_);
  header_->setChecked(expanded);
  header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  body_->setVisible(expanded);
}

bool DisclosureGroup::isExpanded() const {
  return header_->isChecked();
}

}  // namespace brevants
