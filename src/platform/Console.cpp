/*
 * Prints whole lines to standard output or to an installed sink, one at a time under a shared
 * mutex. Gated lines first pass a process-wide flag, while a per-thread count tells whether the
 * calling thread itself replays.
 */
#include "platform/Console.h"

#include <cstdio>
#include <mutex>

namespace brevants {

std::atomic<bool> isReplayingCardBacktest{false};

namespace {
// A count rather than a flag: with nested marks the thread stays marked until the last one ends.
thread_local int replaysOnThisThread = 0;

std::mutex& sinkMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::function<void(std::string_view)>& sink() {
  static auto* s = new std::function<void(std::string_view)>;
  return *s;
}
}  // namespace

void consolePrint(std::string_view line) {
  std::lock_guard lock(sinkMutex());
  if (sink()) {
    // Runs with the mutex held, so a sink must not call consolePrint or installConsoleSink, which
    // lock it again.
    sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void installConsoleSink(std::function<void(std::string_view)> fn) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(fn);
}

bool isReplayingCardBacktestOnThisThread() {
  return replaysOnThisThread > 0;
}

ReplayingThreadMark::ReplayingThreadMark() {
  ++replaysOnThisThread;
}

ReplayingThreadMark::~ReplayingThreadMark() {
  --replaysOnThisThread;
}

bool consoleSilent() {
  return isReplayingCardBacktest.load(std::memory_order_relaxed);
}

void gatedPrint(std::string_view line) {
  if (consoleSilent()) return;
  consolePrint(line);
}

}  // namespace brevants
