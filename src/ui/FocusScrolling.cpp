#include "ui/FocusScrolling.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>

namespace brevants {

namespace {

// The widget of `view`'s viewport that holds `widget` (a row's own widget), if any.
QWidget* cellOf(const QAbstractItemView* view, QWidget* widget) {
  for (QWidget* w = widget; w && w != view; w = w->parentWidget())
    if (w->parentWidget() == view->viewport()) return w;
  return nullptr;
}

// Learns why the focus moves (the focus-in event comes just before the application's signal) and
// then scrolls the control that took it into view.
class FocusFollower final : public QObject {
 public:
  explicit FocusFollower(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The widget's window hears of the focus too; only the widget's event counts.
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
      target_ = static_cast<QWidget*>(watched);
      reason_ = static_cast<QFocusEvent*>(event)->reason();
    }
    return false;
  }

 private:
  void follow(QWidget* now) {
    if (!now || now != target_) return;
    // A click lands where the user looks, and a window made active again gives the focus back
    // where it was: neither moves what the user sees.
    if (reason_ == Qt::MouseFocusReason || reason_ == Qt::ActiveWindowFocusReason) return;
    scrollIntoView(now);
  }

  QPointer<QWidget> target_;
  Qt::FocusReason reason_ = Qt::OtherFocusReason;
};

}  // namespace

void scrollIntoView(QWidget* widget) {
  // A list or table shows its current row.
  if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->currentIndex().isValid())
    view->scrollTo(view->currentIndex());
  for (QWidget* a = widget->parentWidget(); a && !a->isWindow(); a = a->parentWidget()) {
    if (auto* marked = dynamic_cast<EdgeMarkedScrollArea*>(a)) {
      marked->reveal(widget);
    } else if (auto* area = qobject_cast<QScrollArea*>(a)) {
      area->ensureWidgetVisible(widget);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(a)) {
      if (QWidget* cell = cellOf(view, widget)) {
        const QModelIndex index = view->indexAt(cell->geometry().center());
        if (index.isValid()) view->scrollTo(index);
      }
    }
  }
}

void keepFocusInView() {
  static QPointer<FocusFollower> follower;
  if (follower) return;
  follower = new FocusFollower(qApp);
  qApp->installEventFilter(follower);
}

}  // namespace brevants
