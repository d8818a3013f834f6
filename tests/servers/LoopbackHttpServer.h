#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevants::testing {

// One HTTP/1.1 request as a loopback server received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of a header, matched without regard to case; absent when missing.
  std::optional<std::string> header(const std::string& name) const;
};

struct CannedResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
};

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port: one request per connection,
// answered by the handler on the server's own thread.
class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const;
  std::string baseURL() const;  // "http://127.0.0.1:<port>"
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback address where nothing listens: the port of a server that has been stopped.
std::string unreachableLoopbackURL();

}  // namespace brevants::testing
