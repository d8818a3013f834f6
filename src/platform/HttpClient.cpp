/*
 * Holds the process-wide choice of HTTP client and the test certificate path, and encodes query
 * values.
 */
#include "platform/HttpClient.h"

#include <atomic>
#include <mutex>

namespace brevants {

HttpClient& curlHttpClient();  // CurlHttpClient.cpp

namespace {

std::atomic<HttpClient*> installedClient{nullptr};
std::mutex caMutex;
std::string& caFile() {
  // Never freed, so it can still be read while the process exits.
  static auto* path = new std::string;
  return *path;
}

}  // namespace

HttpClient& httpClient() {
  // Pairs with the release store in installHttpClient: a thread that sees the pointer also sees
  // the client as it was built before installing.
  HttpClient* client = installedClient.load(std::memory_order_acquire);
  return client ? *client : curlHttpClient();
}

void installHttpClient(HttpClient* client) {
  installedClient.store(client, std::memory_order_release);
}

void setTestCertificateAuthorityFile(std::string path) {
  std::lock_guard lock(caMutex);
  caFile() = std::move(path);
}

std::string testCertificateAuthorityFile() {
  std::lock_guard lock(caMutex);
  return caFile();
}

std::string percentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // Unsigned, so bytes from 0x80 up still give table indexes of 0 to 15; a space (0x20) becomes
  // "%20".
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace brevants
