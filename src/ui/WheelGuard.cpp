/*
 * Keeps a control without the keyboard focus from reacting to the wheel: one shared event filter
 * offers the event to each enclosing scroll area, innermost first, until one accepts it.
 */
#include "ui/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace brevants {

namespace {

class WheelGuard final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = static_cast<QWidget*>(watched);
    const QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == control || control->isAncestorOf(focus))) return false;
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
      if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        QApplication::sendEvent(area->viewport(), event);
        if (event->isAccepted()) return true;
      }
    }
    // Returning true keeps the event from the control even when no scroll area accepted it.
    event->ignore();
    return true;
  }
};

}  // namespace

void takeWheelOnlyWithFocus(QWidget* control) {
  static auto* guard = new WheelGuard;
  control->setFocusPolicy(Qt::StrongFocus);
  control->installEventFilter(guard);
}

}  // namespace brevants
