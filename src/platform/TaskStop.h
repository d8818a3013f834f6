#pragma once

#include <stop_token>

namespace brevants {

// Work handed to a worker pool or queue stops when its owner asks (a session's Stop) or when the
// process ends: a request in flight is abandoned, a pause cut short, and nothing more is posted.

// Requested once, by the orderly end of the process (or a quit's): every transfer and pause that
// checks it ends. Any thread; cannot be undone.
void requestProcessStop();
bool processStopRequested();

// Whether work owned by `own` should end: its owner asked, the pool running it is being stopped,
// or the process is ending.
bool shouldStop(const std::stop_token& own);

// Gives the pool's stop to the tasks its thread runs, for `shouldStop` to read.
class ScopedTaskStop {
 public:
  explicit ScopedTaskStop(std::stop_token token);
  ~ScopedTaskStop();
  ScopedTaskStop(const ScopedTaskStop&) = delete;
  ScopedTaskStop& operator=(const ScopedTaskStop&) = delete;

 private:
  std::stop_token previous_;
};

}  // namespace brevants
