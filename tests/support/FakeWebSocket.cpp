/*
 * Plays both ends of a socket in memory: the test pushes frames or a failure into the client's
 * handlers, and the client's sends and close are recorded for the test to read. The factory keeps
 * a shared pointer to each connection it hands out, so a test can still inspect one after the
 * client lets go. Closing or failing a connection is permanent and silences further deliveries.
 */
#include "support/FakeWebSocket.h"

#include <utility>

namespace brevants::testing {

FakeWebSocketConnection::FakeWebSocketConnection(std::string url, Handlers handlers)
    : url_(std::move(url)), handlers_(std::move(handlers)) {}

void FakeWebSocketConnection::deliverText(const std::string& text) {
  std::lock_guard lock(mutex_);
  // The handler runs with the mutex held. The mutex is recursive, so the handler may call
  // sendText() or close() on this same thread.
  if (!closed_ && !failed_ && handlers_.onText) handlers_.onText(text);
}

void FakeWebSocketConnection::deliverBinary(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  if (!closed_ && !failed_ && handlers_.onBinary) handlers_.onBinary(bytes);
}

void FakeWebSocketConnection::fail(const std::string& message) {
  std::lock_guard lock(mutex_);
  // The failure handler runs at most once, and not at all after a close.
  if (closed_ || failed_) return;
  failed_ = true;
  if (handlers_.onFailure) handlers_.onFailure(message);
}

void FakeWebSocketConnection::failNextSend(std::string error) {
  std::lock_guard lock(mutex_);
  nextSendError_ = std::move(error);
}

std::vector<std::string> FakeWebSocketConnection::sentTexts() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

bool FakeWebSocketConnection::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

int FakeWebSocketConnection::closeCode() const {
  std::lock_guard lock(mutex_);
  return closeCode_;
}

void FakeWebSocketConnection::sendText(std::string text, std::function<void(bool, std::string)> completion) {
  std::lock_guard lock(mutex_);
  if (!nextSendError_.empty()) {
    // Cleared before the completion runs, so a retry from inside it succeeds. The failed text is
    // not added to sent_.
    auto error = std::exchange(nextSendError_, std::string());
    if (completion) completion(false, error);
    return;
  }
  sent_.push_back(std::move(text));
  if (completion) completion(true, {});
}

void FakeWebSocketConnection::whenClosed(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  whenClosed_ = std::move(fn);
}

void FakeWebSocketConnection::close(int code) {
  std::function<void()> closing;
  {
    std::lock_guard lock(mutex_);
    // A repeated close keeps the first code and does not run the callback again.
    if (closed_) return;
    closed_ = true;
    closeCode_ = code;
    // Moved out so that close() releases its own lock before calling it; the callback may block
    // for a while.
    closing = std::move(whenClosed_);
  }
  if (closing) closing();
}

std::shared_ptr<WebSocketConnection> FakeWebSocketFactory::connect(const std::string& url,
                                                                   WebSocketConnection::Handlers handlers) {
  auto connection = std::make_shared<FakeWebSocketConnection>(url, std::move(handlers));
  std::lock_guard lock(mutex_);
  connections_.push_back(connection);
  return connection;
}

std::vector<std::shared_ptr<FakeWebSocketConnection>> FakeWebSocketFactory::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::shared_ptr<FakeWebSocketConnection> FakeWebSocketFactory::last() const {
  std::lock_guard lock(mutex_);
  return connections_.empty() ? nullptr : connections_.back();
}

size_t FakeWebSocketFactory::count() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

}  // namespace brevants::testing
