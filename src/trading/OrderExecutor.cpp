/*
 * Supplies the default executor factory, which returns null, and reads a position's side
 * regardless of letter case.
 */
#include "trading/OrderExecutor.h"

#include "platform/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace brevants {

bool WorkingExposure::isShort() const {
  static constexpr std::string_view kShort = "short";
  // Sizes are compared first, so the walk cannot run past the end of kShort.
  return side.size() == kShort.size() && std::equal(side.begin(), side.end(), kShort.begin(),
                                                    [](char a, char b) { return asciiLower(a) == b; });
}

OrderExecutorFactory& orderExecutorFactory() {
  static auto* factory = new OrderExecutorFactory(makeNoOrderExecutor);
  return *factory;
}

std::shared_ptr<OrderExecutor> makeNoOrderExecutor(const std::string&, const std::string&) {
  return nullptr;
}

}  // namespace brevants
