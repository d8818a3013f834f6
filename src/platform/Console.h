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

// True while any card backtest replays history; silences gatedPrint. It is process-wide, so it
// decides nothing: what a replay decides (trade size, capital cap, split check, audit records)
// follows the replaying thread below, so that one card's replay never changes another card's trading.
extern std::atomic<bool> isReplayingCardBacktest;

// Whether the calling thread replays a card backtest now.
bool isReplayingCardBacktestOnThisThread();
// Marks the calling thread as replaying a card backtest for as long as it lives; made and dropped
// on the same thread.
class ReplayingThreadMark {
 public:
  ReplayingThreadMark();
  ~ReplayingThreadMark();
  ReplayingThreadMark(const ReplayingThreadMark&) = delete;
  ReplayingThreadMark& operator=(const ReplayingThreadMark&) = delete;
};

// The console print of the detectors, the preferences manager and the trading code.
void gatedPrint(std::string_view line);
// Any thread: whether gatedPrint prints nothing now, so a caller can skip building its line.
bool consoleSilent();

}  // namespace brevants
