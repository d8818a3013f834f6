#pragma once

#include <chrono>

namespace brevants {

// The end of the process's background work, before main() returns or exit() destroys what its
// tasks use: every transfer and pause is told to stop, the global pools drop what has not
// started, and the wait lasts until no pool task runs and no queue holds a task, or `deadline`
// passes. Whether everything came to rest. Main thread, once the event loop has ended.
bool endBackgroundWork(std::chrono::steady_clock::time_point deadline);

}  // namespace brevants
