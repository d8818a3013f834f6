#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "platform/QuitFlush.h"

namespace brevants {

// Where a store hands its data to its writer. A quit signal's flush runs on a thread of its own
// while the other threads go on handing data; once that last flush has taken what it writes, the
// gate lets nothing more through, so nothing the store takes in from then on is missing from its
// file. A flush while the process goes on (a test's, a logout that is cancelled) leaves it open.
class QuitGate {
 public:
  // Any thread. Runs `handOver` (which queues the data for the writer) unless the last flush has
  // closed the gate; returns whether it ran. `handOver` only queues: it never calls out.
  template <typename F>
  bool pass(F&& handOver) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    std::forward<F>(handOver)();
    return true;
  }

  // The store's quit flush, before it takes what it writes: when the process ends after this
  // flush, nothing passes from now on.
  void closeIfEnding() {
    std::lock_guard lock(mutex_);
    if (processIsEnding()) closed_ = true;
  }

  bool isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
};

// The newest whole copy of a store's data that is not yet written. Each copy holds everything an
// older one did, so one write of the newest serves every copy handed before it: at most one write
// waits in the writer's queue, and the quit flush takes the newest copy too, whatever still waits.
template <typename T>
class NewestSave {
 public:
  // Any thread. Keeps `value` as the copy to write and, when no write waits for it yet, runs
  // `queueWrite` (which only queues one that calls take()). False, and nothing kept, once the last
  // flush has taken its copy.
  template <typename F>
  bool hand(T value, F&& queueWrite) {
    std::optional<T> replaced;  // let go of once no lock is held: its end may be long
    return gate_.pass([&] {
      bool queue = false;
      {
        std::lock_guard lock(mutex_);
        replaced = std::exchange(newest_, std::move(value));
        queue = !std::exchange(writeWaiting_, true);
      }
      if (queue) std::forward<F>(queueWrite)();
    });
  }

  // The writer: the copy to write, or nothing when an earlier write took it.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    writeWaiting_ = false;
    return std::exchange(newest_, std::nullopt);
  }

  // After a write of `value` failed: it stays pending unless a newer copy came meanwhile.
  void keepPending(T value) {
    std::lock_guard lock(mutex_);
    if (!newest_) newest_ = std::move(value);
  }

  // The quit flush, where the writes are serialised: the copy to write. When the process ends
  // after this flush, nothing is handed from now on.
  std::optional<T> takeLast() {
    gate_.closeIfEnding();
    return take();
  }

  bool isClosed() const { return gate_.isClosed(); }

 private:
  QuitGate gate_;
  std::mutex mutex_;
  std::optional<T> newest_;
  bool writeWaiting_ = false;
};

}  // namespace brevants
