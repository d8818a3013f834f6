#pragma once

#include <QLayout>

#include <vector>

namespace brevants {

// Lays its items out left to right at their preferred widths and starts a new row wherever the
// next one would pass the right edge; an item wider than the whole row gets the row's width (and
// the height it asks for at that width). It never asks for more width than its widest item's
// minimum, so it cannot push its neighbours past the edge of a window.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 12, int verticalSpacing = 8);
  ~FlowLayout() override;

  // Rows keep their items centred vertically.
  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;
  // The number of rows the items take at `width`.
  int rowCount(int width) const;

 private:
  // Places the items in `rect` (or only measures when `apply` is false); returns the height used.
  int arrange(const QRect& rect, bool apply, int* rows = nullptr) const;

  std::vector<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
};

}  // namespace brevants
