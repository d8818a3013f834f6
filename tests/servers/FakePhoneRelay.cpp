/*
 * Plays the relay from state that the setters change and handle() reads on the server's thread,
 * all under one mutex. handle() records the request first, then tries the forced failure, the body
 * check and the route, in that order. The accessors return copies, so a test can read them while
 * requests still arrive.
 */
#include "servers/FakePhoneRelay.h"

namespace brevants::testing {

namespace {

CannedResponse json(int status, const nlohmann::json& body) {
  return CannedResponse{status, body.dump()};
}

}  // namespace

FakePhoneRelay::FakePhoneRelay()
    : server_([this](const RecordedRequest& request) { return handle(request); }) {}

void FakePhoneRelay::link(const std::string& code, const std::string& name) {
  std::lock_guard lock(mutex_);
  linked_[code] = name;
}

void FakePhoneRelay::linkAfterStatusChecks(const std::string& code, const std::string& name, int checks) {
  std::lock_guard lock(mutex_);
  pendingLink_ = {code, name};
  linkAfterChecks_ = checks;
}

void FakePhoneRelay::forget(const std::string& code) {
  std::lock_guard lock(mutex_);
  linked_.erase(code);
}

void FakePhoneRelay::setRateLimited(bool limited) {
  std::lock_guard lock(mutex_);
  rateLimited_ = limited;
}

void FakePhoneRelay::setFailure(std::optional<int> status, std::string body) {
  std::lock_guard lock(mutex_);
  failureStatus_ = status;
  failureBody_ = std::move(body);
}

void FakePhoneRelay::setStatusReply(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  statusReply_ = std::move(body);
}

std::vector<FakePhoneRelay::Message> FakePhoneRelay::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::vector<RecordedRequest> FakePhoneRelay::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakePhoneRelay::paths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : requests_) out.push_back(r.target);
  return out;
}

int FakePhoneRelay::statusChecks() const {
  std::lock_guard lock(mutex_);
  return statusChecks_;
}

CannedResponse FakePhoneRelay::handle(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  // Comes before parsing, so a forced failure answers malformed bodies too and leaves links,
  // status counts and deliveries untouched.
  if (failureStatus_) return CannedResponse{*failureStatus_, failureBody_};
  // The false argument turns a parse error into a discarded value, which is_object() rejects, so
  // bad JSON gets a 400 instead of an exception.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (request.method != "POST" || !body.is_object() || !body.contains("code") || !body["code"].is_string())
    return json(400, {{"error", "bad_request"}});
  const std::string code = body["code"];

  if (request.target == "/status") {
    ++statusChecks_;
    // The counter has already grown and covers the status requests of all codes. With checks at 2
    // and no earlier request, the first reply says unlinked and the second links the code and
    // reports it at once.
    if (pendingLink_ && pendingLink_->first == code && statusChecks_ >= linkAfterChecks_) {
      linked_[code] = pendingLink_->second;
      pendingLink_.reset();
    }
    // A canned reply hides the link state, but the count and any pending link have already been
    // updated.
    if (statusReply_) return CannedResponse{200, *statusReply_};
    auto it = linked_.find(code);
    if (it == linked_.end()) return json(200, {{"linked", false}});
    return json(200, {{"linked", true}, {"name", it->second}});
  }
  if (request.target == "/send") {
    // An unlinked code gets 403 even while rate limiting is on.
    if (!linked_.contains(code)) return json(403, {{"error", "not_linked"}});
    if (rateLimited_) return json(429, {{"error", "rate_limited"}});
    delivered_.push_back({code, body.value("text", "")});
    return json(200, {{"ok", true}});
  }
  if (request.target == "/unlink") {
    linked_.erase(code);
    return json(200, {{"ok", true}});
  }
  return json(404, {{"error", "not_found"}});
}

}  // namespace brevants::testing
