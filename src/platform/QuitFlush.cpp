#include "platform/QuitFlush.h"

#include "platform/BackgroundWork.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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
    // exit() runs what was registered later first: TLS, once set up, would be torn down before
    // this end, under a transfer or a connection still running on a pool or queue. Set up now,
    // it is torn down after.
    OPENSSL_init_ssl(0, nullptr);
    // on_exit rather than atexit: an end that gives up on a task ends with exit()'s own status.
    ::on_exit([](int status, void*) { endAtExit(status); }, nullptr);
  }

  // An exit() from inside the event loop (Qt's, when the X server goes away) skips the orderly
  // end: the work of the pools and queues is stopped and waited for here, before the stores write
  // and before exit() destroys what that work uses.
  static void endAtExit(int status) {
    ending_.store(true);
    const bool workEnded = endBackgroundWork(std::chrono::steady_clock::now() + kLongestWorkEnd);
    if (!workEnded) sayWorkOutlivedTheEnd();
    QuitFlushes::shared().runAll();
    // A task still runs: the statics the rest of exit() would destroy are left to it, as the
    // orderly end leaves them.
    if (!workEnded) endWithoutExit(status);
  }

  static constexpr auto kLongestWorkEnd = std::chrono::seconds(3);

  // The signals that end the process unless it says otherwise: kill's default, Ctrl-C and a
  // closed terminal.
  static constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

  static void onQuitSignal(int signal) {
    const int saved = errno;
    // A forked child that registered nothing of its own inherits the handler but not the
    // watcher: it ends as the signal would have ended it, and never wakes its parent's watcher.
    if (::getpid() != watchingPid_.load()) {
      ::signal(signal, SIG_DFL);
      ::raise(signal);
      errno = saved;
      return;
    }
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] auto written = ::write(wakeFd_.load(), &byte, 1);
    errno = saved;
  }

  // A quit signal wakes a thread of ours through a pipe (the handler itself may only write a
  // byte); it runs the flushes and then lets the signal end the process as it would have. A
  // signal the process already handles or ignores (nohup, a background job's Ctrl-C) is left as
  // it is. A forked child starts its own watcher.
  void watchForTerminationLocked() {
    if (watcherPid_ == ::getpid()) return;
    watcherPid_ = ::getpid();
    writeFailsPastTheFileSizeLimit();
    std::vector<int> watched;
    for (const int signal : kQuitSignals) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) != 0) continue;
      if (current.sa_handler == SIG_DFL || current.sa_handler == &QuitFlushes::onQuitSignal)
        watched.push_back(signal);
    }
    if (watched.empty()) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    wakeFd_.store(fds[1]);
    watchingPid_.store(::getpid());
    std::thread([readFd = fds[0]] {
      char byte = 0;
      for (;;) {
        const ssize_t n = ::read(readFd, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      ending_.store(true);
      QuitFlushes::shared().runAll();
      ::signal(byte, SIG_DFL);
      ::raise(byte);
    }).detach();
    struct sigaction action {};
    action.sa_handler = &QuitFlushes::onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : watched) ::sigaction(signal, &action, nullptr);
  }

  // A write past the file-size limit (ulimit -f) would end the process by SIGXFSZ, with no flush
  // and nothing said. Ignored, the write fails with EFBIG as one on a full disk does, and the
  // store keeps its data pending and says so. A process that handles the signal keeps its way.
  static void writeFailsPastTheFileSizeLimit() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      ::signal(SIGXFSZ, SIG_IGN);
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  pid_t watcherPid_ = 0;
  static inline std::atomic<int> wakeFd_{-1};
  static inline std::atomic<pid_t> watchingPid_{0};

 public:
  static inline std::atomic<bool> ending_{false};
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

bool processIsEnding() {
  return QuitFlushes::ending_.load();
}

}  // namespace brevants
