#pragma once

#include <string>

namespace brevants {

// A store's save that keeps failing (a full disk, a folder in the file's place) stays pending and
// is tried again. This keeps what the user is told to two lines: the first failure, and the first
// save that works after it. It also spaces the tries out: each wait doubles, up to a minute.
// Not thread-safe: its store uses it where its writes are serialised.
class FailedSave {
 public:
  static constexpr double kFirstRetrySeconds = 2.0;
  static constexpr double kLongestRetrySeconds = 60.0;

  // `what` names the saved data in both lines: "preferences", "live activity".
  explicit FailedSave(std::string what);

  // After a failed write: says so the first time. Returns the seconds to wait before the next try.
  double failed(const std::string& reason);
  // After a write that worked: says so when the writes before it had failed.
  void succeeded();
  bool isFailing() const { return failing_; }

 private:
  std::string what_;
  bool failing_ = false;
  double nextRetrySeconds_ = kFirstRetrySeconds;
};

}  // namespace brevants
