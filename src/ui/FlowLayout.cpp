/*
 * Wraps items into rows through a single routine, arrange, that either measures or places them.
 * Height for a width, the row count and the real placement all come from it, so they agree on
 * where rows break. Items that report themselves empty are skipped throughout and take neither
 * room nor spacing. Adding or taking an item invalidates the layout so that its sizes are asked
 * for again.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace brevants {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  // The layout owns the items it still holds; one handed out by takeAt belongs to the caller.
  for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
  invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[size_t(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

int FlowLayout::heightForWidth(int width) const {
  return arrange(QRect(0, 0, width, 0), false);
}

int FlowLayout::rowCount(int width) const {
  int rows = 0;
  arrange(QRect(0, 0, width, 0), false, &rows);
  return rows;
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One row when there is room for it.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += (width > 0 ? hSpacing_ : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply, int* rows) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int right = area.x() + std::max(area.width(), 1);
  struct Placed {
    QLayoutItem* item;
    QSize size;
  };
  std::vector<Placed> row;
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  int rowsUsed = 0;
  // Placement waits until the row is complete, because centring needs the height of its tallest
  // item: a 20 px item in a 30 px row sits 5 px down.
  auto finishRow = [&] {
    if (row.empty()) return;
    if (apply) {
      int left = area.x();
      for (const Placed& p : row) {
        p.item->setGeometry(QRect(QPoint(left, y + (rowHeight - p.size.height()) / 2), p.size));
        left += p.size.width() + hSpacing_;
      }
    }
    y += rowHeight + vSpacing_;
    ++rowsUsed;
    row.clear();
    x = area.x();
    rowHeight = 0;
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    // In a 200 px area an item that prefers 300 gets 200, but one whose minimum is 250 gets 250
    // and passes the edge.
    const int width = std::min(item->sizeHint().width(), std::max(area.width(), item->minimumSize().width()));
    // An item too wide for any row still goes into an empty one, so no blank row is counted before
    // it.
    if (!row.empty() && x + width > right) finishRow();
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    row.push_back({item, QSize(width, height)});
    x += width + hSpacing_;
    rowHeight = std::max(rowHeight, height);
  }
  // The last row has no following item to close it.
  finishRow();
  if (rows) *rows = rowsUsed;
  // Each finished row added a gap below itself, so the last is taken off: rows of 20 and 30 with
  // spacing 8 use 66 - 8 = 58.
  const int used = rowsUsed > 0 ? y - vSpacing_ - area.y() : 0;
  const QMargins m = contentsMargins();
  return used + m.top() + m.bottom();
}

}  // namespace brevants
