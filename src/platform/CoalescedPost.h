#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/MainQueue.h"

namespace brevants {

// Hands a value that other threads keep changing to the main thread with at most one post
// waiting: changes made before the main thread takes the value ride on the post already queued,
// so the main thread's work stays bounded however fast the changes come. The value is taken
// and reset to T{} at each delivery. Destroying this drops a delivery still queued.
template <typename T>
class CoalescedPost {
 public:
  explicit CoalescedPost(std::function<void(T)> deliver)
      : state_(std::make_shared<State>(std::move(deliver))) {}
  CoalescedPost(const CoalescedPost&) = delete;
  CoalescedPost& operator=(const CoalescedPost&) = delete;

  // Thread-safe: changes the waiting value with fn(T&), and posts a delivery when none waits.
  template <typename F>
  void modify(F&& fn) {
    bool post = false;
    {
      std::lock_guard lock(state_->mutex);
      fn(state_->pending);
      post = !std::exchange(state_->posted, true);
    }
    if (post)
      mainQueue().post([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) state->deliverPending();
      });
  }

 private:
  struct State {
    explicit State(std::function<void(T)> fn) : deliver(std::move(fn)) {}
    void deliverPending() {
      T value;
      {
        std::lock_guard lock(mutex);
        value = std::exchange(pending, T{});
        posted = false;
      }
      deliver(std::move(value));
    }
    std::mutex mutex;
    T pending{};
    bool posted = false;
    std::function<void(T)> deliver;
  };
  std::shared_ptr<State> state_;
};

}  // namespace brevants
