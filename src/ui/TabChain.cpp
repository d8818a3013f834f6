#include "ui/TabChain.h"

#include <QAbstractItemView>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <unordered_set>

namespace brevants {

namespace {

bool isTabStop(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// A control whose focus goes to a part inside it (a spin box's field): Qt moves it through the chain
// together with its parts, as one stop.
bool isCompound(const QWidget* w) {
  const QWidget* proxy = w->focusProxy();
  while (proxy && proxy->focusProxy()) proxy = proxy->focusProxy();
  return proxy && w->isAncestorOf(proxy);
}

void appendLaidOut(const QLayout* layout, std::vector<QWidget*>& out) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* w = item->widget())
      out.push_back(w);
    else if (const QLayout* inner = item->layout())
      appendLaidOut(inner, out);
  }
}

// The rows' own widgets of the list or table whose viewport is `viewport`, in row order.
void appendRowWidgets(const QWidget* viewport, std::vector<QWidget*>& out) {
  auto* view = qobject_cast<const QAbstractItemView*>(viewport->parentWidget());
  if (!view || view->viewport() != viewport || !view->model()) return;
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < model->rowCount(root); ++row)
    for (int column = 0; column < model->columnCount(root); ++column)
      if (QWidget* w = view->indexWidget(model->index(row, column, root))) out.push_back(w);
}

// The child widgets of `parent` in the order they are drawn; other windows are no part of it.
std::vector<QWidget*> drawnChildren(const QWidget* parent) {
  std::vector<QWidget*> ordered;
  if (auto* drawer = dynamic_cast<const DrawsChildrenInOrder*>(parent))
    ordered = drawer->childrenAsDrawn();
  else if (const QLayout* layout = parent->layout())
    appendLaidOut(layout, ordered);
  else
    appendRowWidgets(parent, ordered);
  std::erase_if(ordered, [parent](const QWidget* w) { return w->parentWidget() != parent || w->isWindow(); });
  const std::unordered_set<const QWidget*> placed(ordered.begin(), ordered.end());
  std::vector<QWidget*> rest;
  for (QObject* object : parent->children()) {
    if (!object->isWidgetType()) continue;
    auto* w = static_cast<QWidget*>(object);
    if (!w->isWindow() && !placed.contains(w)) rest.push_back(w);
  }
  std::stable_sort(rest.begin(), rest.end(), [](const QWidget* a, const QWidget* b) {
    return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
  });
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return ordered;
}

void collectStops(QWidget* w, std::vector<QWidget*>& out) {
  if (isTabStop(w)) {
    out.push_back(w);
    if (isCompound(w)) return;
  }
  for (QWidget* child : drawnChildren(w)) collectStops(child, out);
}

// The last stop drawn inside `w`, or `w` itself; none inside `skipped`.
QWidget* lastStopIn(QWidget* w, const QWidget* skipped = nullptr) {
  if (w == skipped) return nullptr;
  if (!(isTabStop(w) && isCompound(w))) {
    const std::vector<QWidget*> children = drawnChildren(w);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (QWidget* stop = lastStopIn(*it, skipped)) return stop;
  }
  return isTabStop(w) ? w : nullptr;
}

// The stop drawn just before `part`, found from its nearest neighbours outwards.
QWidget* stopDrawnBefore(QWidget* part) {
  for (QWidget* child = part; !child->isWindow(); child = child->parentWidget()) {
    QWidget* parent = child->parentWidget();
    const std::vector<QWidget*> siblings = drawnChildren(parent);
    auto at = std::find(siblings.begin(), siblings.end(), child);
    for (auto it = std::make_reverse_iterator(at); it != siblings.rend(); ++it)
      if (QWidget* stop = lastStopIn(*it)) return stop;
    if (isTabStop(parent)) return parent;
  }
  return nullptr;
}

}  // namespace

void placeTabStopsAsDrawn(QWidget* part) {
  std::vector<QWidget*> stops;
  collectStops(part, stops);
  if (stops.empty()) return;
  // Tab goes round: a part drawn before every other stop comes after the last one drawn.
  QWidget* previous = stopDrawnBefore(part);
  if (!previous) previous = lastStopIn(part->window(), part);
  for (QWidget* stop : stops) {
    if (previous) QWidget::setTabOrder(previous, stop);
    previous = stop;
  }
}

}  // namespace brevants
