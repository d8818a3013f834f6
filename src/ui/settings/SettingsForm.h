#pragma once

#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/settings/TradingSettingsView.h"

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace brevants {

class SegmentedPicker;
class StepperRow;

QString qs(const std::string& s);
QFrame* thinDivider(QWidget* parent);
// Stored values are whole dollars and counts; the controls count in doubles only to share the
// stepper and slider code.
int64_t whole(double v);

// What every section of the settings sheet builds its rows with. Each control edits the draft
// through the model and registers how it follows the draft; `refresh` brings every control up to
// date with its signals blocked, so one user change is one apply.
class SettingsForm {
 public:
  // `host` is the sheet: it owns the connections and lends its palette.
  SettingsForm(TradingSettingsView& model, QWidget* host) : model_(model), host_(host) {}

  TradingSettingsView& model() const { return model_; }
  const TradingSettingsSnapshot& draft() const { return model_.draft(); }
  QWidget* host() const { return host_; }
  bool editable() const { return !model_.locked(); }

  void follow(std::function<void()> refresh) { refreshers_.push_back(std::move(refresh)); }
  void refresh();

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
  // A block of rows shown only while `visible` holds.
  QWidget* addGroup(QVBoxLayout* rows, std::function<bool()> visible, int spacing = 10);

 private:
  TradingSettingsView& model_;
  QWidget* host_;
  std::vector<std::function<void()>> refreshers_;
};

}  // namespace brevants
