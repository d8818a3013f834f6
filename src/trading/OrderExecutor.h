#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevants {

// What the broker answers to a bracket that it accepted: the three order ids that name the
// position, and what it knows of the entry fill.
struct BracketPlacement {
  int64_t parentId = 0;
  int64_t takeProfitId = 0;
  int64_t stopLossId = 0;
  double fillPrice = 0;      // the parent order's average fill; used when > 0
  double shareQuantity = 0;  // used when ≥ 1; the trade manager sizes the position otherwise
  double fallbackPrice = 0;  // the entry price when the fill price is not > 0

  bool operator==(const BracketPlacement&) const = default;
};

// The state of one bracket at the broker.
struct BracketCheckResult {
  enum class State { open, hold, closed, error };

  State state = State::error;
  // "TP", "SL", "TIME", "CANCELLED", "UNKNOWN" or a code of the broker's own; absent reads as
  // "UNKNOWN".
  std::optional<std::string> closeType;
  std::optional<double> fillPrice;
  std::optional<double> positionAvgCost;
  std::optional<double> positionQty;
  std::optional<double> parentFilledQty;
  std::optional<double> parentAvgPrice;
  // The first line of the broker's status text; "INACTIVE=" in it marks an inactive exit order.
  std::string rawFirstLine;

  bool operator==(const BracketCheckResult&) const = default;

  std::string effectiveCloseType() const { return closeType.value_or("UNKNOWN"); }
  bool reportsInactiveExitOrder() const { return rawFirstLine.find("INACTIVE=") != std::string::npos; }
  // What the trade manager tells itself when no executor is installed.
  static BracketCheckResult noExecutor() {
    return BracketCheckResult{State::error, {}, {}, {}, {}, {}, {}, "STATUS=ERROR"};
  }
};

// One broker position of the executor's symbol with its working bracket.
struct WorkingExposure {
  std::string side;  // "short" in any case for a short; anything else is a long
  double qty = 0;
  double avgCost = 0;
  int64_t parentId = 0;
  int64_t tpId = 0;
  int64_t slId = 0;
  std::optional<double> tpPrice;

  bool operator==(const WorkingExposure&) const = default;
  bool isShort() const;
};

// The broker behind the trade manager's bracket orders, one per card. A product installs it
// through `orderExecutorFactory`; this product installs none, so every live broker path reports
// that no executor is configured. Every operation may be called from any thread and every
// completion may arrive on any thread, once per request; callers hop to the main queue before
// they touch their own state.
class OrderExecutor {
 public:
  virtual ~OrderExecutor() = default;

  using PlaceCompletion = std::function<void(bool success, std::optional<BracketPlacement> placement)>;
  using CheckCompletion = std::function<void(BracketCheckResult result)>;
  using CloseCompletion = std::function<void(bool success, std::optional<double> fillPrice)>;
  using ExposureCompletion = std::function<void(std::optional<WorkingExposure> exposure)>;

  // action "BUY" (long) or "SELL" (short); notionalUSD is money, the executor sizes the order.
  // Success with a placement means the bracket exists under those ids; anything else means
  // nothing was placed.
  virtual void placeBracketOrder(const std::string& action, std::optional<double> entryPrice,
                                 int64_t notionalUSD, double takeProfitDelta, double stopLossDelta,
                                 PlaceCompletion completion) = 0;
  virtual void checkBracket(int64_t parentId, int64_t takeProfitId, int64_t stopLossId,
                            std::optional<double> entryPrice, std::optional<double> takeProfitPrice,
                            CheckCompletion completion) = 0;
  // Flattens the bracket's position; success means it is closed.
  virtual void closePosition(int64_t parentId, int64_t takeProfitId, int64_t stopLossId, bool isLong,
                             double quantity, CloseCompletion completion) = 0;
  virtual void fetchWorkingExposures(ExposureCompletion completion) = 0;
  // Synchronous: the position keys of the brackets the broker still works.
  virtual std::vector<std::string> workingBracketKeys() = 0;
  virtual void markBracketClosed(int64_t parentId, int64_t takeProfitId, int64_t stopLossId) = 0;
};

using OrderExecutorFactory =
    std::function<std::shared_ptr<OrderExecutor>(const std::string& symbol, const std::string& granularity)>;

// Set once on the main thread at start-up, read afterwards without a lock. Its default makes no
// executor.
OrderExecutorFactory& orderExecutorFactory();
// The factory of this product: there is no executor.
std::shared_ptr<OrderExecutor> makeNoOrderExecutor(const std::string& symbol, const std::string& granularity);

}  // namespace brevants
