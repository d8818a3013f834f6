#include "platform/SerialQueue.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "platform/Console.h"

namespace brevants {

namespace {

// How many queues have work queued or running, across the process: the end of the process waits
// for none to have any before it lets exit() destroy what their tasks may use.
struct BusyQueues {
  std::mutex mutex;
  std::condition_variable idle;
  int count = 0;

  pid_t process = ::getpid();

  // Immortal: queues report to it while the process exits. A forked child starts a count of its
  // own: the parent's queues have no threads there, and the parent's waiters none either.
  static BusyQueues& shared() {
    static std::atomic<BusyQueues*> busy{new BusyQueues};
    BusyQueues* current = busy.load();
    if (current->process == ::getpid()) return *current;
    auto* fresh = new BusyQueues;
    return busy.compare_exchange_strong(current, fresh) ? *fresh : (delete fresh, *current);
  }
  void change(int by) {
    bool nowIdle;
    {
      std::lock_guard lock(mutex);
      count += by;
      nowIdle = count <= 0;
    }
    if (nowIdle) idle.notify_all();
  }
};

}  // namespace

// What the thread and the timers share with the queue: a timer that fires after the queue is gone
// finds no core and does nothing.
struct SerialQueue::Core {
  explicit Core(std::string label) : label(std::move(label)) {}

  const std::string label;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool busy = false;  // tasks queued or running, as BusyQueues counts it
  std::thread thread;
  std::atomic<pid_t> threadProcess{0};  // the process the thread runs in
  std::atomic<std::thread::id> threadId{};

  // mutex held. Whether the thread runs in another process: a forked child has a copy of its
  // parent's queue, but not its thread.
  bool threadIsElsewhereLocked() const { return thread.joinable() && threadProcess.load() != ::getpid(); }

  // mutex held. In a forked child the queue starts over: what its parent's thread had still to run
  // is the parent's work, neither counted nor run here, and the child's own tasks get a thread of
  // the child.
  void leaveTheParentsThreadLocked(std::deque<std::function<void()>>& parentsTasks) {
    if (!threadIsElsewhereLocked()) return;
    keepUnjoined(std::move(thread));
    // The copy of the condition variable may count the parent's thread among its waiters, and a
    // wake-up would wait for ever for it to take its turn: the child's thread waits on a new one.
    new (&cv) std::condition_variable;
    threadId.store({});
    parentsTasks.swap(tasks);
    busy = false;
  }

  // A thread of the parent is neither joined nor detached in the child: the child's C library
  // reuses the parent's thread records for the threads the child starts, so the handle may name one.
  static void keepUnjoined(std::thread parents) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::thread>;  // immortal: destroying one would end the process
    std::lock_guard lock(mutex);
    kept->push_back(std::move(parents));
  }

  // mutex held.
  void startThreadLocked(const std::shared_ptr<Core>& self) {
    if (thread.joinable()) return;
    threadProcess.store(::getpid());
    thread = std::thread([self] {
      self->threadId.store(std::this_thread::get_id());
      self->run();
    });
    // Linux thread names hold 15 characters; keep the distinctive end of the label.
    std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
    pthread_setname_np(thread.native_handle(), name.c_str());
  }

  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        if (tasks.empty() && std::exchange(busy, false)) BusyQueues::shared().change(-1);
        cv.wait(lock, [this] { return stopping || !tasks.empty(); });
        if (tasks.empty()) return;  // stopping, and everything queued has run
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      runReported(task);
      task = nullptr;  // what the task held goes while the queue still counts as busy
    }
  }

  // A task that throws must neither end the process (an exception leaving a thread's function
  // terminates it) nor pass unseen: it is named on the console and the queue goes on.
  void runReported(const std::function<void()>& task) {
    try {
      task();
    } catch (const std::exception& error) {
      consolePrint("⚠️ A task on " + label + " failed: " + error.what());
    } catch (...) {
      consolePrint("⚠️ A task on " + label + " failed");
    }
  }

  static void enqueue(const std::shared_ptr<Core>& core, std::function<void()> fn) {
    std::deque<std::function<void()>> parentsTasks;  // what they hold goes outside the lock
    {
      std::lock_guard lock(core->mutex);
      core->leaveTheParentsThreadLocked(parentsTasks);
      // A queue on its way out still runs what its own tasks add while it drains; work handed in
      // from elsewhere by then has no thread left to run it.
      if (core->stopping && std::this_thread::get_id() != core->threadId.load()) return;
      core->tasks.push_back(std::move(fn));
      if (!std::exchange(core->busy, true)) BusyQueues::shared().change(1);
      if (!core->stopping) core->startThreadLocked(core);
    }
    core->cv.notify_one();
  }
};

SerialQueue::SerialQueue(std::string label) : core_(std::make_shared<Core>(std::move(label))) {}

SerialQueue::~SerialQueue() {
  std::thread thread;
  std::deque<std::function<void()>> parentsTasks;
  {
    std::lock_guard lock(core_->mutex);
    core_->leaveTheParentsThreadLocked(parentsTasks);
    core_->stopping = true;
    thread = std::move(core_->thread);
  }
  core_->cv.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();  // the thread holds the core and ends after this task
  else
    thread.join();
}

const std::string& SerialQueue::label() const {
  return core_->label;
}

void SerialQueue::async(std::function<void()> fn) {
  Core::enqueue(core_, std::move(fn));
}

bool SerialQueue::waitForQueued(std::chrono::steady_clock::time_point deadline) {
  assertNotOnQueue();
  // Shared with the marker task, which may still run after a wait that gave up.
  struct Marker {
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false;
  };
  auto marker = std::make_shared<Marker>();
  async([marker] {
    {
      std::lock_guard lock(marker->mutex);
      marker->reached = true;
    }
    marker->cv.notify_all();
  });
  std::unique_lock lock(marker->mutex);
  const auto reached = [&] { return marker->reached; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    marker->cv.wait(lock, reached);
    return true;
  }
  return marker->cv.wait_until(lock, deadline, reached);
}

TimerToken SerialQueue::asyncAfter(double seconds, std::function<void()> fn) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto onMain = mainQueue().postAfter(
      seconds, [weak = std::weak_ptr<Core>(core_), cancelled, fn = std::move(fn)]() mutable {
        auto core = weak.lock();
        if (!core || cancelled->load()) return;
        Core::enqueue(core, [cancelled, fn = std::move(fn)] {
          if (!cancelled->load()) fn();
        });
      });
  return TimerToken(cancelled, std::move(onMain));
}

bool SerialQueue::waitUntilAllIdle(std::chrono::steady_clock::time_point deadline) {
  auto& busy = BusyQueues::shared();
  std::unique_lock lock(busy.mutex);
  return busy.idle.wait_until(lock, deadline, [&] { return busy.count <= 0; });
}

bool SerialQueue::isCurrent() const {
  // In a forked child a thread of its own may have the id its parent's thread of the queue had.
  return std::this_thread::get_id() == core_->threadId.load() && core_->threadProcess.load() == ::getpid();
}

bool SerialQueue::hasThread() const {
  std::lock_guard lock(core_->mutex);
  return core_->thread.joinable() && !core_->threadIsElsewhereLocked();
}

void SerialQueue::assertNotOnQueue() const {
  if (isCurrent()) {
    std::fprintf(stderr, "brevants: sync onto the current queue %s\n", core_->label.c_str());
    std::abort();
  }
}

}  // namespace brevants
