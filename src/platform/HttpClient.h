#pragma once

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevants {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double timeoutSeconds = 60;
  // The transfer is abandoned promptly once `shouldStop(stop)` holds (its owner's stop, the pool
  // task's, the process's end).
  std::stop_token stop;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A transport failure: nothing usable came back (refused, timed out, TLS failure, bad URL, stopped).
struct HttpError {
  enum class Kind { invalidRequest, timedOut, cannotConnect, tls, cancelled, other } kind = Kind::other;
  std::string message;
};

// Blocking requests, made from worker threads.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual std::expected<HttpResponse, HttpError> send(const HttpRequest& request) = 0;
};

HttpClient& httpClient();
void installHttpClient(HttpClient* client);  // not owned; nullptr restores the libcurl adapter

// Tests only: trust the PEM certificates of this file in place of the system's store, for HTTPS
// and WSS alike. Empty restores the system store. Nothing in the application calls it.
void setTestCertificateAuthorityFile(std::string path);
std::string testCertificateAuthorityFile();

// Percent-encodes a query value (RFC 3986 unreserved characters stay).
std::string percentEncode(std::string_view value);

}  // namespace brevants
