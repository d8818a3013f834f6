/*
 * Sends an HTTP request through libcurl and returns either the response or an error with a kind
 * and a text. The URL and the headers are checked before an easy handle is made; send then sets
 * the handle up and lets perform drive it. Meanwhile the two append callbacks fill the body and
 * headers of the response on the calling thread. Curl's result code decides the outcome: a stop or
 * a failed transfer becomes an error, while a completed exchange is a response whatever its HTTP
 * status, 404 included.
 */
#include <curl/curl.h>

#include <cmath>
#include <string>

#include "platform/Hosts.h"
#include "platform/HttpClient.h"
#include "platform/TaskStop.h"

namespace brevants {

namespace {

// Looks for the bytes 0 to 31 and 127: a line break inside a header would end it and begin
// another. Reading bytes as unsigned keeps those of 128 and above, as in UTF-8 text, from turning
// negative and counting as control characters.
bool hasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  // Curl takes a count other than the one it passed as a write error and ends the transfer.
  return size * count;
}

size_t appendHeader(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A new status line starts the headers of another response (after a 100 Continue).
  if (line.rfind("HTTP/", 0) == 0) headers->clear();
  // A line without a colon, such as the blank one that ends the headers, adds nothing.
  // "Content-Type: text/html" is split at its first colon, and the value loses its leading blanks.
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    headers->emplace_back(line.substr(0, colon), first == std::string::npos ? "" : value.substr(first));
  }
  return size * count;
}

HttpError::Kind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Kind::timedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpError::Kind::cannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return HttpError::Kind::tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError::Kind::invalidRequest;
    default:
      return HttpError::Kind::other;
  }
}

std::string describe(CURLcode code, const char* detail) {
  if (code == CURLE_OPERATION_TIMEDOUT) return "The request timed out.";
  if (code == CURLE_COULDNT_CONNECT) return "Could not connect to the server.";
  if (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE)
    return "The network connection was lost.";
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) text += std::string(" (") + detail + ")";
  return text;
}

// The libcurl adapter: one easy handle per request; TLS always verified; only http and https;
// plain http only towards loopback; redirects are not followed.
class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) override {
    if (!hosts::isAllowedServiceURL(request.url) || request.url.rfind("ws", 0) == 0)
      return std::unexpected(HttpError{HttpError::Kind::invalidRequest, "unsupported URL"});
    for (const auto& [name, value] : request.headers)
      if (name.empty() || hasControlCharacter(name) || hasControlCharacter(value) ||
          name.find(':') != std::string::npos)
        return std::unexpected(HttpError{HttpError::Kind::invalidRequest, "invalid header"});

    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected(HttpError{HttpError::Kind::other, "could not start a request"});
    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = nullptr;
    for (const auto& [name, value] : request.headers)
      headerList = curl_slist_append(headerList, (name + ": " + value).c_str());

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals, which would act on the whole process while other threads run.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = testCertificateAuthorityFile();
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // Without this curl would wait for the body that a HEAD response may announce but never
    // carries.
    if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
      // Curl keeps only the pointer, so the request body must stay alive and unchanged until
      // perform returns. The explicit size lets a body contain zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    // Rounded up because curl reads 0 as no limit: 0.0004 seconds gives 1 ms, not 0. Zero,
    // negative and non-finite timeouts become 60 seconds.
    const long timeoutMs = std::isfinite(request.timeoutSeconds) && request.timeoutSeconds > 0
                               ? long(std::ceil(request.timeoutSeconds * 1000))
                               : 60000L;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

    const CURLcode code = perform(curl, request.stop);
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // Curl does not copy the header list, so it is freed only after the transfer.
    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
    // Stops are split off here because kindOf would report them as other.
    if (code == CURLE_ABORTED_BY_CALLBACK)
      return std::unexpected(HttpError{HttpError::Kind::cancelled, "The request was cancelled."});
    if (code != CURLE_OK) return std::unexpected(HttpError{kindOf(code), describe(code, errorBuffer)});
    return response;
  }

 private:
  // How long a transfer may go on after its stop before it is abandoned.
  static constexpr int kStopCheckMilliseconds = 20;

  // The transfer runs on a multi handle that wakes at least every few milliseconds, so a stop
  // abandons it promptly even while the server sends nothing. CURLE_ABORTED_BY_CALLBACK reports
  // a stopped transfer.
  static CURLcode perform(CURL* curl, const std::stop_token& stop) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    CURLcode result = CURLE_OK;
    for (;;) {
      // Checked before the first curl_multi_perform, so a request whose stop already holds sends
      // nothing.
      if (shouldStop(stop)) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int left = 0;
        // Stands only if curl has no completion message for this handle; otherwise the result in
        // the message replaces it.
        result = CURLE_GOT_NOTHING;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
          if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
        break;
      }
      // Returns early when a socket is ready, otherwise after about 20 ms, so a silent server
      // cannot hold up the next stop check for longer.
      if (curl_multi_poll(multi, nullptr, 0, kStopCheckMilliseconds, nullptr) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
    }
    // The easy handle must leave the multi handle before send cleans it up.
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
  }
};

}  // namespace

HttpClient& curlHttpClient() {
  // Built on the first call, which also runs curl_global_init once, and never destroyed, so the
  // reference stays valid until the process ends.
  static auto* client = new CurlHttpClient;
  return *client;
}

}  // namespace brevants
