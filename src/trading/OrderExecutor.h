#pragma once

#include <functional>
#include <memory>
#include <string>

namespace brevants {

// The broker behind the trade manager's bracket orders. This product places no orders and
// installs none; the trade manager and the card bots read the hook and find nothing.
class OrderExecutor {
 public:
  virtual ~OrderExecutor() = default;
};

using OrderExecutorFactory =
    std::function<std::shared_ptr<OrderExecutor>(const std::string& symbol, const std::string& granularity)>;

// Set once on the main thread at start-up, read afterwards without a lock.
OrderExecutorFactory& orderExecutorFactory();
// The factory of this product: there is no executor.
std::shared_ptr<OrderExecutor> makeNoOrderExecutor(const std::string& symbol, const std::string& granularity);

}  // namespace brevants
