/*
 * Turns a set of named reasons into one held activity token. Changing the set and refreshing the
 * token happen under one lock, so no other caller sees a half-made change.
 */
#include "storage/ProcessActivityReasons.h"

#include <memory>
#include <mutex>

#include "platform/ProcessActivity.h"

namespace brevants {

namespace {

struct ActivityState {
  // Recursive because setProcessActivityReason calls refreshProcessActivity while holding it.
  std::recursive_mutex lock;
  std::set<std::string> reasons;
  std::unique_ptr<ProcessActivity::Token> token;
};

// Never deleted, so calls during static destruction at exit still find a live lock.
ActivityState& state() {
  static auto* s = new ActivityState;
  return *s;
}

}  // namespace

void setProcessActivityReason(const std::string& reason, bool active) {
  std::lock_guard guard(state().lock);
  // Reasons are not counted: one removal undoes any number of insertions of the same text.
  if (active)
    state().reasons.insert(reason);
  else
    state().reasons.erase(reason);
  refreshProcessActivity();
}

void refreshProcessActivity() {
  std::lock_guard guard(state().lock);
  auto& s = state();
  if (!s.reasons.empty() && !s.token) {
    std::string text = "Halvex ";
    bool first = true;
    for (const auto& reason : s.reasons) {  // a std::set iterates in ascending order
      if (!first) text += " + ";
      text += reason;
      first = false;
    }
    s.token = processActivity().begin(text);
  } else if (s.reasons.empty() && s.token) {
    s.token.reset();
  }
}

std::set<std::string> processActivityReasons() {
  std::lock_guard guard(state().lock);
  return state().reasons;
}

bool isProcessActivityHeld() {
  std::lock_guard guard(state().lock);
  return static_cast<bool>(state().token);
}

}  // namespace brevants
