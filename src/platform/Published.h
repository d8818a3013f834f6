#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/MainQueue.h"

namespace brevants {

// Keeps an observation alive; destroying it stops the calls.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }

 private:
  std::function<void()> cancel_;
};

// An observable field of a store. Written and read on the main thread; observers are called
// on the main thread, synchronously, after each set (also when the value did not change, as the
// stores' observers expect every assignment to be seen).
template <typename T>
class Published {
 public:
  using Observer = std::function<void(const T&)>;

  Published() = default;
  explicit Published(T initial) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const {
    assertMain();
    return value_;
  }

  void set(T value) {
    assertMain();
    value_ = std::move(value);
    notify();
  }

  // Changes the value in place and notifies once.
  template <typename F>
  void modify(F&& fn) {
    assertMain();
    fn(value_);
    notify();
  }

  // Observing changes nothing a reader sees, so a read-only field may be observed too.
  [[nodiscard]] Subscription subscribe(Observer observer) const {
    auto id = nextId_++;
    (*observers_)[id] = std::move(observer);
    std::weak_ptr<std::map<uint64_t, Observer>> weak = observers_;
    return Subscription([weak, id] {
      if (auto obs = weak.lock()) obs->erase(id);
    });
  }

 private:
  void notify() {
    // Copy so an observer may unsubscribe (or subscribe) while being called.
    auto snapshot = *observers_;
    for (auto& [id, fn] : snapshot)
      if (observers_->count(id)) fn(value_);
  }
  static void assertMain() { assert(!hasMainQueue() || mainQueue().isMainThread()); }

  T value_{};
  mutable uint64_t nextId_ = 1;
  std::shared_ptr<std::map<uint64_t, Observer>> observers_ = std::make_shared<std::map<uint64_t, Observer>>();
};

}  // namespace brevants
