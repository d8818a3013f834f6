// Reading a trading setting on a worker thread while the main thread assigns it, and the batch
// write of every "trading_" key.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "platform/JsonFilePreferences.h"
#include "platform/MainQueue.h"
#include "settings/TradingSettingsStore.h"
#include "storage/UserDefaultsManager.h"

namespace brevants {
namespace {

// The benchmark's main queue: the thread that made it is the main thread; scheduled work (the
// cloud flush, which has no cloud here) is dropped.
class BenchMainQueue final : public MainQueue {
 public:
  void post(std::function<void()>) override {}
  TimerToken postAfter(double, std::function<void()>) override {
    return TimerToken(std::make_shared<std::atomic<bool>>(false));
  }
  TimerToken repeat(double, std::function<void()>) override {
    return TimerToken(std::make_shared<std::atomic<bool>>(false));
  }
  bool isMainThread() const override { return std::this_thread::get_id() == main.load(); }
  std::atomic<std::thread::id> main{std::this_thread::get_id()};
};

class InMemory final : public Preferences {
 public:
  std::optional<PlistValue> object(const std::string& key) const override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<PlistValue>(it->second);
  }
  void set(const std::string& key, std::optional<PlistValue> value) override { setMany({{key, value}}); }
  void setMany(const PlistDictionary& values) override {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : values)
      if (v) values_[k] = *v;
  }
  std::map<std::string, PlistValue> dictionaryRepresentation() const override { return values_; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PlistValue> values_;
};

BenchMainQueue& benchQueue() {
  static auto* queue = [] {
    auto* q = new BenchMainQueue();
    installMainQueue(q);
    return q;
  }();
  return *queue;
}

// A store whose "main thread" keeps assigning two settings, flat out (pause 0) or with a pause
// between assignments (a user dragging a slider assigns about every 16 ms).
struct ContendedStore {
  explicit ContendedStore(std::chrono::microseconds pause) {
    benchQueue();
    store = std::make_unique<TradingSettingsStore>(&prefs, &manager, false);
    writer = std::thread([this, pause] {
      benchQueue().main = std::this_thread::get_id();
      store->isBulkApplying = true;  // assignments stay in memory: the most writes per second
      const GranularitySet a{"1h", "5m"}, b{"3m", "10m", "15m"};
      for (uint64_t i = 0; !done.load(std::memory_order_relaxed); ++i) {
        store->volumeMultiplier.set(i % 2 ? 1.5 : 2.5);
        store->enabledGranularities.set(i % 2 ? a : b);
        writes.fetch_add(1, std::memory_order_relaxed);
        if (pause.count()) std::this_thread::sleep_for(pause);
      }
    });
  }
  ~ContendedStore() {
    done = true;
    writer.join();
  }
  InMemory prefs;
  UserDefaultsManager manager{&prefs, nullptr};
  std::unique_ptr<TradingSettingsStore> store;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> writes{0};
  std::thread writer;
};

void BM_ReadScalarSettingWhileMainWrites(benchmark::State& state) {
  ContendedStore contended(std::chrono::microseconds(state.range(0)));
  const auto& setting = contended.store->volumeMultiplier;
  for (auto _ : state) benchmark::DoNotOptimize(setting.get());
  state.counters["main_writes"] = static_cast<double>(contended.writes.load());
}
BENCHMARK(BM_ReadScalarSettingWhileMainWrites)->Arg(0)->Arg(1000)->UseRealTime();

void BM_ReadGranularitySetWhileMainWrites(benchmark::State& state) {
  ContendedStore contended(std::chrono::microseconds(state.range(0)));
  const auto& setting = contended.store->enabledGranularities;
  for (auto _ : state) {
    auto current = setting.pointer();
    benchmark::DoNotOptimize(current->size());
  }
  state.counters["main_writes"] = static_cast<double>(contended.writes.load());
}
BENCHMARK(BM_ReadGranularitySetWhileMainWrites)->Arg(0)->Arg(1000)->UseRealTime();

void BM_PersistAllToPreferencesFile(benchmark::State& state) {
  benchQueue().main = std::this_thread::get_id();
  const auto dir = std::filesystem::temp_directory_path() / ("brevants-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    JsonFilePreferences file(dir / "preferences.json");
    UserDefaultsManager manager(&file, nullptr);
    TradingSettingsStore store(&file, &manager, false);
    for (auto _ : state) store.persistAll();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PersistAllToPreferencesFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brevants
