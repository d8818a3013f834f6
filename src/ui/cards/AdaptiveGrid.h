#pragma once

#include <QWidget>

#include <vector>

namespace brevants {

// As many columns of at least `minColumn` points as the width allows, items stretched to their
// column and each row as tall as its tallest item.
class AdaptiveGrid : public QWidget {
 public:
  AdaptiveGrid(double minColumn, double columnSpacing, double rowSpacing, QWidget* parent = nullptr);

  void addItem(QWidget* item);
  int columnCount(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // An item that grew or shrank in place (a card showing another part) re-flows the grid.
  bool event(QEvent* event) override;

 private:
  double effectiveMinColumn() const;
  int itemHeight(QWidget* item, int width) const;
  void place();

  double minColumn_;
  double columnSpacing_;
  double rowSpacing_;
  std::vector<QWidget*> items_;
};

}  // namespace brevants
