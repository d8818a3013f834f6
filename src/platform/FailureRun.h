#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brevants {

// A run of failures of something the application keeps trying: a save (a full disk), the sound
// device (no sound server). The console hears of a run twice at most: when it starts, and when a
// try works again. The tries are spaced out: each wait twice the last, up to a longest.
// Not thread-safe: its user keeps it where its tries are serialised.
class FailureRun {
 public:
  struct Lines {
    std::function<std::string(std::string_view reason)> failing;  // when a run starts
    std::string workingAgain;                                     // when it ends
  };

  FailureRun(double firstWaitSeconds, double longestWaitSeconds, Lines lines);

  // After a failed try: says so when it starts a run. Returns the seconds to wait before the next.
  double failed(std::string_view reason);
  // After a try that worked: says so when the tries before it had failed.
  void succeeded();
  bool isFailing() const { return failing_; }

 private:
  double firstWait_;
  double longestWait_;
  double nextWait_;
  Lines lines_;
  bool failing_ = false;
};

}  // namespace brevants
