/*
 * Copies each request into a mutex-guarded list on the server's thread and answers it with one
 * fixed success body; requests() copies the list out.
 */
#include "servers/FakeAnalyticsEndpoint.h"

namespace brevants::testing {

FakeAnalyticsEndpoint::FakeAnalyticsEndpoint()
    : server_([this](const RecordedRequest& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        return CannedResponse{200, R"({"status":1,"error":null})"};
      }) {}

std::vector<RecordedRequest> FakeAnalyticsEndpoint::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace brevants::testing
