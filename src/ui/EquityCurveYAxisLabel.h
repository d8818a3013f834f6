#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace brevants {

// Text drawn bottom-to-top, for an axis title.
class VerticalLabel : public QWidget {
  Q_OBJECT
 public:
  explicit VerticalLabel(const QString& text, QWidget* parent = nullptr);
  QString text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};

// Puts a y-axis title at the leading side of an equity-curve chart when there is a label and it is
// to be shown; otherwise the chart is left as it is.
struct EquityCurveYAxisLabel {
  std::optional<QString> label;
  bool showLabel = false;

  // The chart itself, or a new container holding the axis title and the chart.
  QWidget* apply(QWidget* chart) const;
};

}  // namespace brevants
