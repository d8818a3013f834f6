#pragma once

#include <QObject>

#include <memory>
#include <vector>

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
void bind(QObject* owner, Published<T>& field, F&& fn) {
  fn(field.get());
  subscriptionsOf(owner)->add(field.subscribe(std::forward<F>(fn)));
}

// Calls `fn` (no arguments) on every change of the field, while `owner` lives; not called now.
template <typename T, typename F>
void observe(QObject* owner, Published<T>& field, F&& fn) {
  subscriptionsOf(owner)->add(field.subscribe([fn = std::forward<F>(fn)](const T&) { fn(); }));
}

}  // namespace brevants::ui
