#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/MainQueue.h"

namespace brevants {

// Main thread: runs a piece of work once in the main queue's next turn, however often it is asked
// for before then, so a view fed by a burst of publications catches up once, after them all. Asked
// for while it runs, it runs again in the turn after. Destroying this drops a run still queued.
class OncePerTurn {
 public:
  explicit OncePerTurn(std::function<void()> work) : state_(std::make_shared<State>(std::move(work))) {}
  OncePerTurn(const OncePerTurn&) = delete;
  OncePerTurn& operator=(const OncePerTurn&) = delete;

  void request() {
    if (std::exchange(state_->posted, true)) return;
    mainQueue().post([weak = std::weak_ptr<State>(state_)] {
      auto state = weak.lock();
      if (!state) return;
      state->posted = false;
      state->work();
    });
  }

 private:
  struct State {
    explicit State(std::function<void()> fn) : work(std::move(fn)) {}
    std::function<void()> work;
    bool posted = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace brevants
