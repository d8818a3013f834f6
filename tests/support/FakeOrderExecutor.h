#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trading/OrderExecutor.h"

namespace brevants::testing {

// A broker for tests: every request is recorded, every answer is scripted in order. Unscripted
// requests answer as a broker that knows nothing (placement and close fail, a check reports
// "no state", no exposure). Completions run at once on the caller's thread unless held; held
// completions run on the thread that calls deliverPending(), so a test chooses where broker
// answers arrive. Thread-safe.
class FakeOrderExecutor final : public OrderExecutor {
 public:
  struct PlaceCall {
    std::string action;
    std::optional<double> entryPrice;
    int64_t notionalUSD = 0;
    double takeProfitDelta = 0;
    double stopLossDelta = 0;
    bool operator==(const PlaceCall&) const = default;
  };
  struct CheckCall {
    int64_t parentId = 0;
    int64_t takeProfitId = 0;
    int64_t stopLossId = 0;
    std::optional<double> entryPrice;
    std::optional<double> takeProfitPrice;
    bool operator==(const CheckCall&) const = default;
  };
  struct CloseCall {
    int64_t parentId = 0;
    int64_t takeProfitId = 0;
    int64_t stopLossId = 0;
    bool isLong = true;
    double quantity = 0;
    bool operator==(const CloseCall&) const = default;
  };
  struct MarkCall {
    int64_t parentId = 0;
    int64_t takeProfitId = 0;
    int64_t stopLossId = 0;
    bool operator==(const MarkCall&) const = default;
  };

  // ---- scripting ----
  void scriptPlacement(bool success, std::optional<BracketPlacement> placement);
  void scriptCheck(BracketCheckResult result);
  void scriptClose(bool success, std::optional<double> fillPrice);
  void scriptExposure(std::optional<WorkingExposure> exposure);
  void setWorkingBracketKeys(std::vector<std::string> keys);
  // While set, asking for the working brackets throws, as a broker that cannot be reached.
  void failWorkingBracketKeys(bool fail);
  void holdCompletions(bool hold);
  // Runs the held completions in request order; returns how many ran.
  size_t deliverPending();
  size_t pendingCount() const;

  // ---- what was asked ----
  std::vector<PlaceCall> placeCalls() const;
  std::vector<CheckCall> checkCalls() const;
  std::vector<CloseCall> closeCalls() const;
  std::vector<MarkCall> markCalls() const;
  int64_t exposureRequests() const;
  int64_t workingKeyRequests() const;

  // ---- OrderExecutor ----
  void placeBracketOrder(const std::string& action, std::optional<double> entryPrice, int64_t notionalUSD,
                         double takeProfitDelta, double stopLossDelta, PlaceCompletion completion) override;
  void checkBracket(int64_t parentId, int64_t takeProfitId, int64_t stopLossId,
                    std::optional<double> entryPrice, std::optional<double> takeProfitPrice,
                    CheckCompletion completion) override;
  void closePosition(int64_t parentId, int64_t takeProfitId, int64_t stopLossId, bool isLong, double quantity,
                     CloseCompletion completion) override;
  void fetchWorkingExposures(ExposureCompletion completion) override;
  std::vector<std::string> workingBracketKeys() override;
  void markBracketClosed(int64_t parentId, int64_t takeProfitId, int64_t stopLossId) override;

 private:
  void answer(std::function<void()> completion);

  mutable std::mutex mutex_;
  std::deque<std::pair<bool, std::optional<BracketPlacement>>> placements_;
  std::deque<BracketCheckResult> checks_;
  std::deque<std::pair<bool, std::optional<double>>> closes_;
  std::deque<std::optional<WorkingExposure>> exposures_;
  std::vector<std::string> workingKeys_;
  bool failWorkingKeys_ = false;
  bool hold_ = false;
  std::deque<std::function<void()>> pending_;
  std::vector<PlaceCall> placeCalls_;
  std::vector<CheckCall> checkCalls_;
  std::vector<CloseCall> closeCalls_;
  std::vector<MarkCall> markCalls_;
  int64_t exposureRequests_ = 0;
  int64_t workingKeyRequests_ = 0;
};

// Installs an order-executor factory for a test's duration, counting its calls, and puts the
// previous factory back when it goes.
class ScopedOrderExecutorFactory {
 public:
  explicit ScopedOrderExecutorFactory(OrderExecutorFactory factory)
      : previous_(orderExecutorFactory()), calls_(std::make_shared<std::atomic<int64_t>>(0)) {
    orderExecutorFactory() = [factory = std::move(factory), calls = calls_](const std::string& symbol,
                                                                            const std::string& granularity) {
      calls->fetch_add(1);
      return factory ? factory(symbol, granularity) : nullptr;
    };
  }
  // Every card gets the same executor.
  explicit ScopedOrderExecutorFactory(std::shared_ptr<OrderExecutor> executor)
      : ScopedOrderExecutorFactory(
            OrderExecutorFactory([executor](const std::string&, const std::string&) { return executor; })) {}
  ~ScopedOrderExecutorFactory() { orderExecutorFactory() = std::move(previous_); }
  ScopedOrderExecutorFactory(const ScopedOrderExecutorFactory&) = delete;
  ScopedOrderExecutorFactory& operator=(const ScopedOrderExecutorFactory&) = delete;

  int64_t calls() const { return calls_->load(); }

 private:
  OrderExecutorFactory previous_;
  std::shared_ptr<std::atomic<int64_t>> calls_;
};

}  // namespace brevants::testing
