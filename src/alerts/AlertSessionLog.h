#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alerts/Brevant.h"

namespace brevants {

// The session triage log: one plain-text file per alert session under "SessionLogs", every line
// also echoed to the console. Each entry point copies its arguments, queues one job on the log's
// own serial queue ("com.brevants.sessionlog") and returns; all state and file writing live there.
namespace AlertSessionLog {

// `granularities` is the settings' ordered list, read by the caller on the main thread.
void sessionStarted(std::vector<std::string> symbols, std::vector<std::string> granularities);
// Only the number of warmup bars per symbol is logged. With an error the counts are ignored.
void warmupFinished(std::vector<std::pair<std::string, int64_t>> barCounts, std::optional<std::string> error);
void websocketSubscribed(int64_t symbolCount);
void websocketError(std::string message);
void barReceived(std::string symbol, bool isUpdate);
// Whether the line was taken: once a quit signal's flush has written the log, nothing more is.
bool alertFired(Brevant alert);
// A spoken alert skipped because it was over when its turn came; the end triage counts them.
void voiceSkipped();
// A session has stopped, and its end follows behind the alerts of the bars still on their way
// (sessionEnded). Should the process end first (a quit signal, exit()), the log's last flush writes
// that end with these depths: a stopped session's log is ended once, whichever comes first.
void sessionStopped(std::map<std::string, int64_t> seriesDepths);
void sessionEnded(std::map<std::string, int64_t> seriesDepths);

// Waits until every job queued so far has run (tests and benchmarks only).
void waitUntilIdle();
// The same until `deadline` at the most, for the end of the process: whether every job had run.
bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
// The file the current session writes, if one is open (tests only; read on the log queue).
std::optional<std::string> currentFilePath();

}  // namespace AlertSessionLog

}  // namespace brevants
