/*
 * Builds the port as two pointers into a session coordinator and a callback that forwards to it,
 * so the coordinator must outlive the port and its copies.
 */
#include "ui/detail/AlertSessionPort.h"

#include "alerts/AlertSessionCoordinator.h"

namespace brevants {

AlertSessionPort AlertSessionPort::of(AlertSessionCoordinator& session) {
  return {&session.isRunning, &session.chartCandles,
          [&session](const std::string& symbol, const std::string& granularity, int64_t count) {
            return session.followCandles(symbol, granularity, count);
          }};
}

AlertSessionPort AlertSessionPort::shared() {
  return of(AlertSessionCoordinator::shared());
}

}  // namespace brevants
