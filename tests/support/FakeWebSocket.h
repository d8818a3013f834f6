#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WebSocket.h"

namespace brevants::testing {

// One scripted connection: the test plays the server by delivering frames and failures, and
// reads what the client sent. Deliveries after the client's close() are dropped, as the real
// adapter drops them.
class FakeWebSocketConnection final : public WebSocketConnection {
 public:
  FakeWebSocketConnection(std::string url, Handlers handlers);

  const std::string& url() const { return url_; }
  void deliverText(const std::string& text);
  void deliverBinary(const std::string& bytes);
  void fail(const std::string& message);
  // The next send completes with this error.
  void failNextSend(std::string error);
  // Runs on the closing thread when the client closes the connection (a test holds a queue until
  // then).
  void whenClosed(std::function<void()> fn);

  std::vector<std::string> sentTexts() const;
  bool isClosed() const;
  int closeCode() const;

  void sendText(std::string text, std::function<void(bool ok, std::string error)> completion) override;
  void close(int code) override;

 private:
  const std::string url_;
  Handlers handlers_;
  mutable std::recursive_mutex mutex_;
  std::vector<std::string> sent_;
  std::string nextSendError_;
  bool closed_ = false;
  bool failed_ = false;
  int closeCode_ = 0;
  std::function<void()> whenClosed_;
};

class FakeWebSocketFactory final : public WebSocketFactory {
 public:
  std::shared_ptr<WebSocketConnection> connect(const std::string& url,
                                               WebSocketConnection::Handlers handlers) override;
  std::vector<std::shared_ptr<FakeWebSocketConnection>> connections() const;
  std::shared_ptr<FakeWebSocketConnection> last() const;
  size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeWebSocketConnection>> connections_;
};

}  // namespace brevants::testing
