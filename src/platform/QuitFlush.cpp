#include "platform/QuitFlush.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevants {

namespace {

class QuitFlushes {
 public:
  static QuitFlushes& shared() {
    static auto* flushes = new QuitFlushes();
    return *flushes;
  }

  void add(std::optional<std::weak_ptr<void>> owner, std::function<void()> flush) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& entry) { return entry.owner && entry.owner->expired(); });
    entries_.push_back({::getpid(), std::move(owner), std::move(flush)});
    watchForTerminationLocked();
  }

  void runAll() {
    std::vector<std::function<void()>> mine;
    {
      std::lock_guard lock(mutex_);
      const pid_t self = ::getpid();
      for (const auto& entry : entries_)
        if (entry.pid == self && !(entry.owner && entry.owner->expired())) mine.push_back(entry.flush);
    }
    for (const auto& flush : mine) flush();
  }

 private:
  struct Entry {
    pid_t pid;
    std::optional<std::weak_ptr<void>> owner;
    std::function<void()> flush;
  };

  QuitFlushes() {
    std::atexit([] { QuitFlushes::shared().runAll(); });
  }

  static void onTerminate(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_.load(), &byte, 1);
    errno = saved;
  }

  // SIGTERM wakes a thread of ours through a pipe (the handler itself may only write a byte); it
  // runs the flushes and then lets the signal end the process as it would have. A forked child
  // starts its own watcher.
  void watchForTerminationLocked() {
    if (watcherPid_ == ::getpid()) return;
    watcherPid_ = ::getpid();
    struct sigaction current {};
    if (::sigaction(SIGTERM, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_DFL && current.sa_handler != &QuitFlushes::onTerminate) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    wakeFd_.store(fds[1]);
    std::thread([readFd = fds[0]] {
      char byte = 0;
      for (;;) {
        const ssize_t n = ::read(readFd, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      QuitFlushes::shared().runAll();
      ::signal(SIGTERM, SIG_DFL);
      ::raise(SIGTERM);
    }).detach();
    struct sigaction action {};
    action.sa_handler = &QuitFlushes::onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  pid_t watcherPid_ = 0;
  static inline std::atomic<int> wakeFd_{-1};
};

}  // namespace

void addQuitFlush(std::function<void()> flush) {
  QuitFlushes::shared().add(std::nullopt, std::move(flush));
}

void addQuitFlush(std::weak_ptr<void> owner, std::function<void()> flush) {
  QuitFlushes::shared().add(std::move(owner), std::move(flush));
}

void runQuitFlushes() {
  QuitFlushes::shared().runAll();
}

}  // namespace brevants
