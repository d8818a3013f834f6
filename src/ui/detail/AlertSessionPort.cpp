#include "ui/detail/AlertSessionPort.h"

#include "alerts/AlertSessionCoordinator.h"

namespace brevants {

AlertSessionPort AlertSessionPort::of(AlertSessionCoordinator& session) {
  return {&session.isRunning,
          [&session](const std::string& symbol, const std::string& granularity, int64_t count) {
            return session.candles(symbol, granularity, count);
          }};
}

AlertSessionPort AlertSessionPort::shared() {
  return of(AlertSessionCoordinator::shared());
}

}  // namespace brevants
