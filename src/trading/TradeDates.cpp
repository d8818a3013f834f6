/*
 * Holds the trade dates in one vector behind a mutex; `all` returns a copy, so a caller walks it
 * without the lock.
 */
#include "trading/TradeDates.h"

namespace brevants {

TradeDateList& TradeDateList::shared() {
  // Allocated once and never deleted, so it outlives static destruction.
  static auto* list = new TradeDateList();
  return *list;
}

void TradeDateList::append(TradeDates dates) {
  std::lock_guard lock(mutex_);
  dates_.push_back(std::move(dates));
}

std::vector<TradeDates> TradeDateList::all() const {
  std::lock_guard lock(mutex_);
  return dates_;
}

void TradeDateList::clear() {
  std::lock_guard lock(mutex_);
  dates_.clear();
}

void TradeDateList::assign(std::vector<TradeDates> dates) {
  std::lock_guard lock(mutex_);
  dates_ = std::move(dates);
}

}  // namespace brevants
