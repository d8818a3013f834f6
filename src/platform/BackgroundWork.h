#pragma once

#include <chrono>

namespace brevants {

// The end of the process's background work, before main() returns or exit() destroys what its
// tasks use: every transfer and pause is told to stop, the global pools drop what has not
// started, and the wait lasts until no pool task runs and no queue holds a task, or `deadline`
// passes. Whether everything came to rest. Main thread, once the event loop has ended, or the
// thread that calls exit().
bool endBackgroundWork(std::chrono::steady_clock::time_point deadline);

// For an end whose wait ran out: says that work still runs, on the console.
void sayWorkOutlivedTheEnd();

// For an end whose wait ran out, once what must reach the disk is written: the process ends with
// `status` without the exit() that would destroy what the work still running may use.
[[noreturn]] void endWithoutExit(int status);

}  // namespace brevants
