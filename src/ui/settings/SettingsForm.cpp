/*
 * Builds the rows of the settings sheet and keeps them in step with the draft. An `add` method
 * creates a control, places it in the given layout and registers a closure that copies the draft's
 * state into it. Edits travel the other way, through the `set` callback. Registering does not run
 * the closure, so `refresh` must be called once after building before the controls show real
 * values. The closures hold plain widget pointers, so the widgets must live as long as `refresh`
 * can be called.
 */
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "ui/Buttons.h"
#include "ui/Labels.h"
#include "ui/Palette.h"
#include "ui/WheelGuard.h"
#include "ui/WrappedLabel.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/TradingSettingsTexts.h"

namespace brevants {

// The bytes are read as UTF-8.
QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

namespace {

// A one-pixel rule filled as a rectangle: a line drawn through a pen is blended pixel by pixel,
// in batches big enough that Qt hands each to its worker threads.
class ThinDivider final : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  // Fills with the palette's text colour, whose alpha `thinDivider` has lowered to 15%; the frame
  // style is not drawn.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::WindowText));
  }
};

}  // namespace

QFrame* thinDivider(QWidget* parent) {
  auto* line = new ThinDivider(parent);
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

// Rounds to the nearest integer, halves away from zero: 2.9999999 becomes 3, where a plain cast
// would give 2, and -2.5 becomes -3.
int64_t whole(double v) {
  return int64_t(std::llround(v));
}

// Closures run in the order they were registered. None may call `follow` meanwhile, as growing the
// vector would invalidate this loop.
void SettingsForm::refresh() {
  for (const auto& r : refreshers_) r();
}

// `text` is called once for the initial label and again at each refresh. The font and colour are
// set only here.
QLabel* SettingsForm::addText(QVBoxLayout* rows, std::function<QString()> text, QFont font, bool secondary) {
  auto* label = new WrappedLabel(text(), rows->parentWidget());
  label->setFont(font);
  if (secondary) setTextColor(label, secondaryColor(host_));
  rows->addWidget(label);
  follow([label, text = std::move(text)] {
    const QString t = text();
    if (label->text() != t) label->setText(t);
  });
  return label;
}

QCheckBox* SettingsForm::addToggle(QVBoxLayout* rows, const QString& title, std::function<bool()> get,
                                   std::function<void(bool)> set, std::function<bool()> enabled) {
  auto* box = new QCheckBox(literalButtonText(title), rows->parentWidget());
  QObject::connect(box, &QCheckBox::toggled, host_, [set = std::move(set)](bool on) { set(on); });
  rows->addWidget(box);
  // An empty `enabled` means that only the model's lock decides.
  follow([this, box, get = std::move(get), enabled = std::move(enabled)] {
    // Without the block, `setChecked` would emit `toggled` and write the value just read back
    // through `set`.
    const QSignalBlocker block(box);
    box->setChecked(get());
    box->setEnabled(editable() && (!enabled || enabled()));
  });
  return box;
}

// `get` is copied into both closures because a click needs the current value as much as a refresh
// does.
StepperRow* SettingsForm::addStepper(QVBoxLayout* rows, std::function<QString()> label,
                                     std::function<double()> get, double lower, double upper, double step,
                                     std::function<void(double)> set, std::function<bool()> enabled) {
  auto* stepper = new StepperRow(
      [get, set, lower, upper, step](bool up) { set(stepReal(get(), step, lower, upper, up)); },
      rows->parentWidget());
  rows->addWidget(stepper);
  follow([this, stepper, label = std::move(label), get, lower, upper, enabled = std::move(enabled)] {
    stepper->setLabel(label());
    const double v = get();
    // With limits 5 and 10, a value of 5 disables minus only. A stored value of 12 disables plus
    // but leaves minus live, so the user can step back.
    stepper->setLimits(v > lower, v < upper, editable() && (!enabled || enabled()));
  });
  return stepper;
}

SegmentedPicker* SettingsForm::addSegments(QVBoxLayout* rows, const QStringList& segments,
                                           std::function<int()> get, std::function<void(int)> set,
                                           std::function<bool()> enabled) {
  auto* picker = new SegmentedPicker(segments, std::move(set), rows->parentWidget());
  rows->addWidget(picker);
  // No signal block is needed, since `setSelected` never runs the picker's callback.
  follow([this, picker, get = std::move(get), enabled = std::move(enabled)] {
    picker->setSelected(get());
    picker->setEnabled(editable() && (!enabled || enabled()));
  });
  return picker;
}

QSlider* SettingsForm::addSlider(QHBoxLayout* row, int lower, int upper, std::function<int()> get,
                                 std::function<void(int)> set) {
  auto* slider = new QSlider(Qt::Horizontal);
  takeWheelOnlyWithFocus(slider);
  // The range is set before the signal is connected: a lower bound of 5 moves the slider's initial
  // 0 to 5, which would otherwise reach `set` as an edit.
  slider->setRange(lower, upper);
  slider->setSingleStep(1);
  slider->setPageStep(1);
  QObject::connect(slider, &QSlider::valueChanged, host_, [set = std::move(set)](int k) { set(k); });
  row->addWidget(slider, 1);
  follow([this, slider, get = std::move(get)] {
    const QSignalBlocker block(slider);
    // The slider clamps a value outside its range for display; the draft keeps its own.
    slider->setValue(get());
    slider->setEnabled(editable());
  });
  return slider;
}

QWidget* SettingsForm::addGroup(QVBoxLayout* rows, std::function<bool()> visible, int spacing) {
  auto* group = new QWidget(rows->parentWidget());
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  rows->addWidget(group);
  // Hiding the group hides every row in it, yet their own closures still run, so they are current
  // when it reappears.
  follow([group, visible = std::move(visible)] { group->setVisible(visible()); });
  return group;
}

}  // namespace brevants
