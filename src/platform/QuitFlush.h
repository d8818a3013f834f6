#pragma once

#include <functional>
#include <memory>

namespace brevants {

// Work that must reach the disk before the process ends: the stores that hold writes back (the
// preferences' end-of-turn write, the activity log's debounced save, the audit queue) register it
// here. It runs when the application quits (window close, logout), when the process is stopped by
// SIGTERM, SIGINT (Ctrl-C) or SIGHUP (its terminal closed), and at exit(). A signal the process
// already handles or ignores its own way is left alone. From the first registration on, a write
// past the file-size limit fails (EFBIG) instead of ending the process by SIGXFSZ. At exit() the
// work of the pools and queues is first stopped and waited for (3 s at the most); work still
// running then is left running, and the process ends after the flushes with exit()'s status,
// destroying nothing that work may use.

// Any thread. `flush` runs on whichever thread quits (for a signal a thread of ours), so it may wait
// for a queue of its own but never for the main thread. A flush registered before a fork does not
// run in the child, whose copy of that store has no threads.
void addQuitFlush(std::function<void()> flush);
// The same for a store that may go first: its flush is dropped once `owner` has expired.
void addQuitFlush(std::weak_ptr<void> owner, std::function<void()> flush);

// Runs every registered flush, in registration order. Any thread; nothing of it waits for the main
// thread.
void runQuitFlushes();

// True once the flushes of a quit signal or of the process's exit have begun: the process ends
// right after them, so what a store is handed once its flush has run would never be written.
// Any thread.
bool processIsEnding();

}  // namespace brevants
