#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace brevants {

// The one console sink: a line goes to standard output unless a test installed a capture.
void consolePrint(std::string_view line);
// Tests capture the console; pass an empty function to restore standard output.
void installConsoleSink(std::function<void(std::string_view)> sink);

// True while a card backtest replays history; silences gatedPrint (and the order audit log).
extern std::atomic<bool> isReplayingCardBacktest;

// The console print of the detectors, the preferences manager and the trading code.
void gatedPrint(std::string_view line);
// Any thread: whether gatedPrint prints nothing now, so a caller can skip building its line.
bool consoleSilent();

}  // namespace brevants
