#pragma once

#include <QObject>

#include <memory>
#include <type_traits>
#include <vector>

#include "alerts/ActiveAlerts.h"
#include "platform/Published.h"

namespace brevants::ui {

// Holds subscriptions for as long as a widget lives, so a store never calls into a destroyed
// view. Stores outlive every view (they are process-wide), so only the view side needs care.
class SubscriptionHolder : public QObject {
  Q_OBJECT
 public:
  explicit SubscriptionHolder(QObject* parent) : QObject(parent) {}
  void add(Subscription s) { subscriptions_.push_back(std::move(s)); }

 private:
  std::vector<Subscription> subscriptions_;
};

SubscriptionHolder* subscriptionsOf(QObject* owner);

// Calls `fn` with the current value now and with every later value, while `owner` lives.
template <typename T, typename F>
void bind(QObject* owner, const Published<T>& field, F&& fn) {
  fn(field.get());
  subscriptionsOf(owner)->add(field.subscribe(std::forward<F>(fn)));
}

// Calls `fn` (no arguments) on every change of the field, while `owner` lives; not called now.
template <typename T, typename F>
void observe(QObject* owner, const Published<T>& field, F&& fn) {
  subscriptionsOf(owner)->add(field.subscribe([fn = std::forward<F>(fn)](const T&) { fn(); }));
}

// Calls `fn` on every change of the active alerts, while `owner` lives; not called now. `fn`
// takes the change (what came and went) or nothing.
template <typename F>
void observe(QObject* owner, ActiveAlerts& active, F&& fn) {
  subscriptionsOf(owner)->add(
      active.subscribe([fn = std::forward<F>(fn)](const ActiveAlerts::Change& change) {
        if constexpr (std::is_invocable_v<const std::decay_t<F>&, const ActiveAlerts::Change&>)
          fn(change);
        else
          fn();
      }));
}

}  // namespace brevants::ui
