/*
 * Records each request, then answers it from the test's responder, or with a cannotConnect error
 * when none is set; the sleeper likewise records pauses and returns at once.
 */
#include "support/FakeHttpClient.h"

namespace brevants::testing {

FakeHttpClient::FakeHttpClient(Responder responder) : responder_(std::move(responder)) {}

void FakeHttpClient::setResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::expected<HttpResponse, HttpError> FakeHttpClient::send(const HttpRequest& request) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // The responder is copied so that it runs unlocked and may itself call requests() or
    // setResponder().
    responder = responder_;
  }
  if (!responder) return std::unexpected(HttpError{HttpError::Kind::cannotConnect, "no responder"});
  return responder(request);
}

void RecordingSleeper::sleepFor(double seconds) {
  std::lock_guard lock(mutex_);
  pauses_.push_back(seconds);
}

std::vector<double> RecordingSleeper::pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

}  // namespace brevants::testing
