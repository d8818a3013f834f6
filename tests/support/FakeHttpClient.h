#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/HttpClient.h"

namespace brevants::testing {

// Answers requests with a scripted function and keeps every request it saw.
class FakeHttpClient final : public HttpClient {
 public:
  using Responder = std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)>;

  explicit FakeHttpClient(Responder responder = {});
  void setResponder(Responder responder);
  std::vector<HttpRequest> requests() const;

  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) override;

  static HttpResponse ok(std::string body) { return HttpResponse{200, std::move(body), {}}; }

 private:
  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<HttpRequest> requests_;
};

// Pauses without waiting; records each pause (seconds) in order.
class RecordingSleeper final : public Sleeper {
 public:
  void sleepFor(double seconds) override;
  std::vector<double> pauses() const;

 private:
  mutable std::mutex mutex_;
  std::vector<double> pauses_;
};

// Installs a fake for the scope of a test and restores the process's own after it.
class ScopedHttpClient {
 public:
  explicit ScopedHttpClient(HttpClient& client) { installHttpClient(&client); }
  ~ScopedHttpClient() { installHttpClient(nullptr); }
};

class ScopedSleeper {
 public:
  explicit ScopedSleeper(Sleeper& sleeper) { installSleeper(&sleeper); }
  ~ScopedSleeper() { installSleeper(nullptr); }
};

}  // namespace brevants::testing
