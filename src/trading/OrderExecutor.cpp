#include "trading/OrderExecutor.h"

namespace brevants {

OrderExecutorFactory& orderExecutorFactory() {
  static auto* factory = new OrderExecutorFactory(makeNoOrderExecutor);
  return *factory;
}

std::shared_ptr<OrderExecutor> makeNoOrderExecutor(const std::string&, const std::string&) {
  return nullptr;
}

}  // namespace brevants
