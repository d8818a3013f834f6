#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Published.h"
#include "platform/SerialQueue.h"
#include "platform/TaskStop.h"
#include "platform/WorkerPool.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::testMainQueue;

TEST(ManualMainQueue, TimersRunOnVirtualTimeInOrder) {
  auto& q = testMainQueue();
  std::vector<int> order;
  const Date start = q.now();
  q.postAfter(2, [&] { order.push_back(2); });
  q.postAfter(1, [&] { order.push_back(1); });
  auto cancelled = q.postAfter(1.5, [&] { order.push_back(99); });
  cancelled.cancel();
  int ticks = 0;
  auto rep = q.repeat(0.5, [&] { ++ticks; });
  q.post([&] { order.push_back(0); });
  q.runDue();
  EXPECT_EQ(order, std::vector<int>{0});
  q.advance(2);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ticks, 4);
  rep.cancel();
  q.advance(5);
  EXPECT_EQ(ticks, 4);
  EXPECT_DOUBLE_EQ(q.now().secondsSince(start), 7);
}

// A test that starts at its own date after another moved the clock on still runs what was posted
// before: set back, pending tasks keep their delay.
TEST(ManualMainQueue, SetBackThePendingTasksKeepTheirDelay) {
  auto& q = testMainQueue();
  const Date start = q.now();
  q.advance(3600);
  std::vector<int> order;
  q.post([&] { order.push_back(0); });
  auto later = q.postAfter(10, [&] { order.push_back(10); });
  q.setNow(start);
  q.runDue();
  EXPECT_EQ(order, std::vector<int>{0});
  q.advance(10);
  EXPECT_EQ(order, (std::vector<int>{0, 10}));
}

TEST(SerialQueue, RunsInOrderAndSyncReturns) {
  SerialQueue queue("com.brevants.test");
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) queue.async([&, i] { seen.push_back(i); });
  int n = queue.sync([&] { return int(seen.size()); });
  EXPECT_EQ(n, 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(SerialQueue, ATaskThatThrowsIsNamedAndTheQueueGoesOn) {
  testing::ConsoleCapture console;
  SerialQueue queue("com.brevants.throws");
  queue.async([] { throw std::runtime_error("bad bytes"); });
  queue.async([] { throw 7; });
  EXPECT_EQ(queue.sync([] { return 1; }), 1);
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"⚠️ A task on com.brevants.throws failed: bad bytes",
                                      "⚠️ A task on com.brevants.throws failed"}));
}

TEST(SerialQueue, AsyncAfterFollowsTheMainQueueClock) {
  SerialQueue queue("com.brevants.test2");
  std::atomic<bool> ran{false};
  queue.asyncAfter(3, [&] { ran = true; });
  testMainQueue().advance(2.9);
  queue.sync([] {});
  EXPECT_FALSE(ran);
  testMainQueue().advance(0.2);
  queue.sync([] {});
  EXPECT_TRUE(ran);
}

TEST(SerialQueue, StartsItsThreadWithItsFirstTask) {
  SerialQueue queue("com.brevants.lazy");
  EXPECT_FALSE(queue.hasThread());
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
  EXPECT_TRUE(queue.hasThread());
}

// A cancelled timer leaves nothing scheduled on the main queue and lets go of what its task held;
// a timer whose queue is gone runs nothing.
TEST(SerialQueue, ACancelledOrOrphanedTimerNeitherFiresNorHoldsItsTarget) {
  auto& main = testMainQueue();
  main.runDue();
  const int pendingBefore = main.pendingTimers();
  SerialQueue queue("com.brevants.test3");
  std::atomic<int> ran{0};
  auto target = std::make_shared<int>(1);
  const std::weak_ptr<int> watched = target;
  auto token = queue.asyncAfter(5, [&ran, target] { ran += *target; });
  target.reset();
  EXPECT_EQ(main.pendingTimers(), pendingBefore + 1);
  token.cancel();
  EXPECT_FALSE(token);
  EXPECT_EQ(main.pendingTimers(), pendingBefore);
  main.runDue();
  EXPECT_TRUE(watched.expired());

  {
    SerialQueue gone("com.brevants.gone");
    gone.asyncAfter(1, [&ran] { ran += 100; });
  }
  main.advance(6);
  queue.sync([] {});
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(main.pendingTimers(), pendingBefore);
}

TEST(WorkerPool, ResultsComeBackOnTheMainQueue) {
  std::atomic<int> sum{0};
  int delivered = 0;
  for (int i = 1; i <= 10; ++i)
    WorkerPool::global().async([&, i] {
      sum += i;
      mainQueue().post([&] { ++delivered; });
    });
  EXPECT_TRUE(testMainQueue().pumpUntil([&] { return delivered == 10; }));
  EXPECT_EQ(sum, 55);
}

// At the end of the process a pool's running task sees its stop and ends within the wait; a task
// that had not started is dropped, and one handed over afterwards never runs.
TEST(WorkerPool, StopEndsTheRunningTaskAndDropsTheRest) {
  WorkerPool pool(1);
  std::atomic<bool> started{false}, sawStop{false}, laterRan{false};
  pool.async([&] {
    started.store(true);
    // A pause as long as a page's timeout, cut short by the stop.
    sawStop.store(!systemSleeper().sleepUnlessStopped(60, {}) && shouldStop({}));
  });
  pool.async([&] { laterRan.store(true); });
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return started.load(); }));
  EXPECT_TRUE(pool.stopAndWait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_TRUE(sawStop.load());
  pool.async([&] { laterRan.store(true); });
  EXPECT_TRUE(pool.stopAndWait(std::chrono::steady_clock::now()));
  EXPECT_FALSE(laterRan.load());
  // Another thread's work is not this pool's to stop.
  EXPECT_FALSE(shouldStop({}));
}

// A task a stopped pool never runs is settled in its place by its owner's step, on the thread that
// refuses or drops it and before that call returns, whichever way the pool stops; one that ran is
// not. The pool's one thread is held by a first task until the stop, so the second one waits its
// turn.
TEST(WorkerPool, ATaskNeverRunIsSettledInsteadOnceWhateverStoppedThePool) {
  enum class Stop { beforeTheTask, whileItWaits, byTheDestructor };
  for (const Stop stop : {Stop::beforeTheTask, Stop::whileItWaits, Stop::byTheDestructor}) {
    SCOPED_TRACE(static_cast<int>(stop));
    std::atomic<int> ran{0}, settled{0};
    std::atomic<bool> holding{false};
    {
      WorkerPool pool(1);
      pool.async(
          [&] {
            holding.store(true);
            (void)systemSleeper().sleepUnlessStopped(600, {});
            ++ran;
          },
          [&] { ++settled; });
      ASSERT_TRUE(testMainQueue().pumpUntil([&] { return holding.load(); }));
      if (stop == Stop::beforeTheTask) (void)pool.stopAndWait(std::chrono::steady_clock::now());
      pool.async([&] { ++ran; }, [&] { ++settled; });
      if (stop == Stop::whileItWaits) {
        EXPECT_TRUE(pool.stopAndWait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
      }
      EXPECT_EQ(settled.load(), stop == Stop::byTheDestructor ? 0 : 1);
    }
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(settled.load(), 1);
  }
}

TEST(SerialQueue, TheProcessWaitsUntilNoQueueHoldsATask) {
  SerialQueue queue("com.brevants.test.idle");
  std::atomic<bool> release{false};
  queue.async([&] {
    while (!release.load()) std::this_thread::yield();
  });
  EXPECT_FALSE(SerialQueue::waitUntilAllIdle(std::chrono::steady_clock::now()));
  release.store(true);
  EXPECT_TRUE(SerialQueue::waitUntilAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
}

// A forked child has a copy of the queues of its parent, but not their threads: one the parent
// keeps busy, one whose thread waits for work. The child's own tasks run all the same, what the
// parent had queued is left to the parent, and the child's end waits for nothing of its parent's.
TEST(SerialQueue, AForkedChildRunsItsOwnTasksAndWaitsForNoneOfItsParents) {
  auto busy = std::make_unique<SerialQueue>("com.brevants.test.fork.busy");
  auto idle = std::make_unique<SerialQueue>("com.brevants.test.fork.idle");
  std::promise<void> holding, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> parentsTaskRan{false};
  busy->async([&holding, released] {
    holding.set_value();
    released.wait();
  });
  busy->async([&] { parentsTaskRan.store(true); });
  holding.get_future().wait();
  idle->sync([] {});

  EXPECT_EXIT(
      {
        std::atomic<int> childsTasksRan{0};
        for (auto* queue : {busy.get(), idle.get()}) queue->async([&] { ++childsTasksRan; });
        std::string faults;
        if (!SerialQueue::waitUntilAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)))
          faults += "the child's end waited for a queue; ";
        if (childsTasksRan.load() != 2)
          faults += std::to_string(childsTasksRan.load()) + " of the child's 2 tasks ran; ";
        if (parentsTaskRan.load()) faults += "the parent's queued task ran in the child; ";
        if (!faults.empty()) {
          std::fputs(faults.c_str(), stderr);
          std::_Exit(1);
        }
        // Each lets go of its thread of the parent instead of joining it.
        busy.reset();
        idle.reset();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  release.set_value();
  EXPECT_TRUE(busy->waitForQueued(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_TRUE(parentsTaskRan.load());
}

TEST(Published, ObserversSeeEverySetUntilUnsubscribed) {
  Published<int> value(1);
  std::vector<int> seen;
  {
    auto sub = value.subscribe([&](const int& v) { seen.push_back(v); });
    value.set(2);
    value.set(2);
    value.modify([](int& v) { v += 1; });
  }
  value.set(9);
  EXPECT_EQ(seen, (std::vector<int>{2, 2, 3}));
  EXPECT_EQ(value.get(), 9);
}

}  // namespace
}  // namespace brevants
