#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace brevants::testing {

// Guards a test that puts a named pipe where code expects a file: code that waits on the pipe (in
// an open, a read or a write) would hold the test for ever. When the test is not done after
// `patience`, both ends of the pipe are opened from here (again after each further `patience`),
// which lets such a wait end (a reader sees the end of the pipe, a writer a reader), so the test
// ends and its own checks fail. Code that never waits on the pipe never meets this guard: it does
// not slow a passing test.
class PipeWatchdog {
 public:
  explicit PipeWatchdog(std::filesystem::path pipe, std::chrono::seconds patience = std::chrono::seconds(10))
      : pipe_(std::move(pipe)), thread_([this, patience] { watch(patience); }) {}
  ~PipeWatchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (readEnd_ >= 0) ::close(readEnd_);
  }
  PipeWatchdog(const PipeWatchdog&) = delete;
  PipeWatchdog& operator=(const PipeWatchdog&) = delete;

 private:
  // Again after each `patience`: the code may wait on the pipe once more.
  void watch(std::chrono::seconds patience) {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, patience, [this] { return done_; })) {
      // Kept open until the guard goes, so a writer let through does not write into a closed pipe.
      if (readEnd_ < 0) readEnd_ = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const int writeEnd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writeEnd >= 0) ::close(writeEnd);
    }
  }

  std::filesystem::path pipe_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  int readEnd_ = -1;
  std::thread thread_;
};

}  // namespace brevants::testing
