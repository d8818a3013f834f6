/*
 * Lets the alert benchmarks run the alert code without a run loop, audible sound or stored
 * settings, and generates the market data they feed it. Work posted from any thread waits in a
 * locked queue until the benchmark drains it, which lets a benchmark keep main-thread work inside
 * or outside its timing. The queue has to be installed by the thread that will drain it, before
 * other threads start to use it. Generated bars form a chain in which each one opens at the
 * previous close, so streamed bars can continue a warm-up series if the caller carries the last
 * price over.
 */
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "alerts/AlertSettings.h"
#include "marketdata/AlpacaStreamBar.h"
#include "platform/MainQueue.h"
#include "platform/SoundQueue.h"
#include "signals/Candlestick.h"

namespace brevants::bench {

// The benchmark's main thread as the main queue: posted tasks run when the benchmark says;
// timers never fire, so only the measured work runs.
class BenchMainQueue final : public MainQueue {
 public:
  // The calling thread becomes the main thread that isMainThread compares against. The id is
  // stored without the lock, so this belongs before any worker starts.
  void install() {
    thread_ = std::this_thread::get_id();
    installMainQueue(this);
  }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(fn));
  }
  TimerToken postAfter(double, std::function<void()>) override { return token(); }
  TimerToken repeat(double, std::function<void()>) override { return token(); }
  bool isMainThread() const override { return std::this_thread::get_id() == thread_; }
  // Runs tasks in posting order until the queue is empty, including those posted by the tasks it
  // runs. A task that always posts itself again would keep this from returning.
  void runAll() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        // The task is moved out and the lock released before the call; a task that posts would
        // otherwise lock the same non-recursive mutex twice.
        fn = std::move(tasks_.front());
        tasks_.pop_front();
      }
      fn();
    }
  }

 private:
  // The callback is dropped, but each caller still gets a token with a flag of its own.
  static TimerToken token() { return TimerToken(std::make_shared<std::atomic<bool>>(false)); }
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id thread_;
};

// Every pattern in both directions, the volume filter on: the most work a bar can cause.
class BenchAlertSettings final : public AlertSettings {
 public:
  std::set<int64_t> enabledPatterns() const override { return patterns; }
  bool allowShorts() const override { return true; }
  IndicatorGateOffsets gateOffsets() const override { return {}; }
  bool volumeFilterEnabled() const override { return volumeFilter; }
  double volumeMultiplier() const override { return 1.2; }
  std::vector<std::string> orderedEnabledGranularities() const override { return granularities; }
  std::vector<std::string> granularities{"1m"};
  std::set<int64_t> patterns;  // none named: all 23
  bool volumeFilter = true;
};

class SilentSoundPlayer final : public SoundPlayer {
 public:
  SilentSoundPlayer() = default;
  // Sounds are played on the sound queue: none handed to it may reach a player that is gone.
  ~SilentSoundPlayer() override { SoundQueue::shared().release(*this); }
  SilentSoundPlayer(const SilentSoundPlayer&) = delete;
  SilentSoundPlayer& operator=(const SilentSoundPlayer&) = delete;
  bool playNamed(const std::string&) override { return true; }
  bool playSystemSound(int) override { return true; }
  bool playFile(const std::string&) override { return true; }
  void stopAll() override {}
};

inline std::vector<std::string> symbols(int count) {
  std::vector<std::string> out;
  // Two letters count in base 26: 0 is SAA, 25 is SAZ, 26 is SBA and 29 is SBD. Names stay within
  // A to Z up to a count of 676.
  for (int i = 0; i < count; ++i) out.push_back(fmt::format("S{}{}", char('A' + i / 26), char('A' + i % 26)));
  return out;
}

// The price is both input and output: the bar opens at it and leaves its close there for the next
// call. The close never drops below 1, and the wicks only widen the range, so high and low enclose
// the body.
inline AlpacaStreamBar randomBar(const std::string& symbol, Date minute, double& price, std::mt19937& rng) {
  std::uniform_real_distribution<double> step(-0.5, 0.5), wick(0, 0.3), volume(100, 1000);
  const double open = price, close = std::max(1.0, open + step(rng));
  price = close;
  return AlpacaStreamBar{
      symbol, open, std::max(open, close) + wick(rng), std::min(open, close) - wick(rng), close, volume(rng),
      minute, false};
}

// Seeding from the symbol's hash gives each symbol a repeatable walk. Candle i starts i minutes
// after the start, so the bar that continues the series belongs at start plus count minutes.
inline std::vector<Candlestick> randomWalk(const std::string& symbol, Date start, size_t count) {
  std::mt19937 rng(uint32_t(std::hash<std::string>{}(symbol)));
  std::uniform_real_distribution<double> step(-0.5, 0.5), wick(0, 0.3), volume(100, 1000);
  std::vector<Candlestick> candles;
  double price = 100;
  for (size_t i = 0; i < count; ++i) {
    const double open = price, close = std::max(1.0, open + step(rng));
    candles.emplace_back(open, std::max(open, close) + wick(rng), std::min(open, close) - wick(rng), close,
                         start.adding(60.0 * double(i)), volume(rng));
    price = close;
  }
  return candles;
}

// Each call creates a new folder, so a caller that needs the same one twice must keep the result.
// mkdtemp writes the chosen name over the X characters, hence the modifiable string.
inline std::filesystem::path temporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brevants-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

}  // namespace brevants::bench
