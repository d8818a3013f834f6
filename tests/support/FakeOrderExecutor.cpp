/*
 * Plays a broker's side from queues of scripted replies. A request is recorded and takes the next
 * reply from its own queue under the lock, then hands its completion to answer(), which runs it at
 * once or parks it until deliverPending(). Working bracket keys stand apart: they are returned
 * directly and stay the same until the test sets them again.
 */
#include "support/FakeOrderExecutor.h"

#include <stdexcept>

namespace brevants::testing {

void FakeOrderExecutor::scriptPlacement(bool success, std::optional<BracketPlacement> placement) {
  std::lock_guard lock(mutex_);
  placements_.emplace_back(success, std::move(placement));
}

void FakeOrderExecutor::scriptCheck(BracketCheckResult result) {
  std::lock_guard lock(mutex_);
  checks_.push_back(std::move(result));
}

void FakeOrderExecutor::scriptClose(bool success, std::optional<double> fillPrice) {
  std::lock_guard lock(mutex_);
  closes_.emplace_back(success, fillPrice);
}

void FakeOrderExecutor::scriptExposure(std::optional<WorkingExposure> exposure) {
  std::lock_guard lock(mutex_);
  exposures_.push_back(std::move(exposure));
}

void FakeOrderExecutor::setWorkingBracketKeys(std::vector<std::string> keys) {
  std::lock_guard lock(mutex_);
  workingKeys_ = std::move(keys);
}

void FakeOrderExecutor::failWorkingBracketKeys(bool fail) {
  std::lock_guard lock(mutex_);
  failWorkingKeys_ = fail;
}

// Turning the hold off does not run what is already parked; that still needs deliverPending(), and
// later answers would overtake it.
void FakeOrderExecutor::holdCompletions(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

size_t FakeOrderExecutor::deliverPending() {
  std::deque<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    // Swapping the queue out lets completions run unlocked. If one makes a new request while the
    // hold is on, its answer joins the fresh queue and waits for the next call, so it is not in
    // the returned count.
    due.swap(pending_);
  }
  for (auto& completion : due) completion();
  return due.size();
}

size_t FakeOrderExecutor::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::vector<FakeOrderExecutor::PlaceCall> FakeOrderExecutor::placeCalls() const {
  std::lock_guard lock(mutex_);
  return placeCalls_;
}

std::vector<FakeOrderExecutor::CheckCall> FakeOrderExecutor::checkCalls() const {
  std::lock_guard lock(mutex_);
  return checkCalls_;
}

std::vector<FakeOrderExecutor::CloseCall> FakeOrderExecutor::closeCalls() const {
  std::lock_guard lock(mutex_);
  return closeCalls_;
}

std::vector<FakeOrderExecutor::MarkCall> FakeOrderExecutor::markCalls() const {
  std::lock_guard lock(mutex_);
  return markCalls_;
}

int64_t FakeOrderExecutor::exposureRequests() const {
  std::lock_guard lock(mutex_);
  return exposureRequests_;
}

int64_t FakeOrderExecutor::workingKeyRequests() const {
  std::lock_guard lock(mutex_);
  return workingKeyRequests_;
}

// Called without the lock held: a completion may call back into the executor.
void FakeOrderExecutor::answer(std::function<void()> completion) {
  {
    std::lock_guard lock(mutex_);
    if (hold_) {
      pending_.push_back(std::move(completion));
      return;
    }
  }
  completion();
}

void FakeOrderExecutor::placeBracketOrder(const std::string& action, std::optional<double> entryPrice,
                                          int64_t notionalUSD, double takeProfitDelta, double stopLossDelta,
                                          PlaceCompletion completion) {
  // With no scripted reply left, the placement is reported as failed and without a bracket.
  std::pair<bool, std::optional<BracketPlacement>> reply{false, std::nullopt};
  {
    std::lock_guard lock(mutex_);
    placeCalls_.push_back({action, entryPrice, notionalUSD, takeProfitDelta, stopLossDelta});
    // The reply is chosen when the request is made, not when it is delivered, so held answers
    // still match the order of the calls.
    if (!placements_.empty()) {
      reply = std::move(placements_.front());
      placements_.pop_front();
    }
  }
  answer([completion = std::move(completion), reply = std::move(reply)] {
    completion(reply.first, reply.second);
  });
}

void FakeOrderExecutor::checkBracket(int64_t parentId, int64_t takeProfitId, int64_t stopLossId,
                                     std::optional<double> entryPrice, std::optional<double> takeProfitPrice,
                                     CheckCompletion completion) {
  // An unscripted check reports noExecutor, so a test that expects a fill or a working bracket
  // must script it.
  BracketCheckResult reply = BracketCheckResult::noExecutor();
  {
    std::lock_guard lock(mutex_);
    checkCalls_.push_back({parentId, takeProfitId, stopLossId, entryPrice, takeProfitPrice});
    if (!checks_.empty()) {
      reply = std::move(checks_.front());
      checks_.pop_front();
    }
  }
  answer([completion = std::move(completion), reply = std::move(reply)] { completion(reply); });
}

void FakeOrderExecutor::closePosition(int64_t parentId, int64_t takeProfitId, int64_t stopLossId, bool isLong,
                                      double quantity, CloseCompletion completion) {
  // An unscripted close reports failure with no fill price.
  std::pair<bool, std::optional<double>> reply{false, std::nullopt};
  {
    std::lock_guard lock(mutex_);
    closeCalls_.push_back({parentId, takeProfitId, stopLossId, isLong, quantity});
    if (!closes_.empty()) {
      reply = closes_.front();
      closes_.pop_front();
    }
  }
  answer([completion = std::move(completion), reply] { completion(reply.first, reply.second); });
}

void FakeOrderExecutor::fetchWorkingExposures(ExposureCompletion completion) {
  // An empty script and a scripted nullopt look the same to the caller; exposureRequests() still
  // counts both.
  std::optional<WorkingExposure> reply;
  {
    std::lock_guard lock(mutex_);
    ++exposureRequests_;
    if (!exposures_.empty()) {
      reply = std::move(exposures_.front());
      exposures_.pop_front();
    }
  }
  answer([completion = std::move(completion), reply = std::move(reply)] { completion(reply); });
}

// Answers on the calling thread and ignores holdCompletions(), as there is no completion to park.
std::vector<std::string> FakeOrderExecutor::workingBracketKeys() {
  std::lock_guard lock(mutex_);
  // Counted before the throw, so failed requests show up in workingKeyRequests() too.
  ++workingKeyRequests_;
  if (failWorkingKeys_) throw std::runtime_error("working brackets unavailable");
  return workingKeys_;
}

// Only records the call: the bracket's key stays in workingBracketKeys() until the test replaces
// the list.
void FakeOrderExecutor::markBracketClosed(int64_t parentId, int64_t takeProfitId, int64_t stopLossId) {
  std::lock_guard lock(mutex_);
  markCalls_.push_back({parentId, takeProfitId, stopLossId});
}

}  // namespace brevants::testing
