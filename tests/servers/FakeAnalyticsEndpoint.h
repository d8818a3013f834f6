#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "servers/LoopbackHttpServer.h"

namespace brevants::testing {

// The analytics service's HTTP API on loopback: records every request and answers as the
// service's verbose mode does.
class FakeAnalyticsEndpoint {
 public:
  FakeAnalyticsEndpoint();

  std::string baseURL() const { return server_.baseURL(); }
  std::vector<RecordedRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  LoopbackHttpServer server_;  // last: it records until it is destroyed
};

}  // namespace brevants::testing
