#pragma once

#include <functional>
#include <memory>
#include <string>

namespace brevants {

// One WebSocket connection. Callbacks arrive on the connection's own thread.
class WebSocketConnection {
 public:
  struct Handlers {
    std::function<void()> onOpen;
    std::function<void(std::string text)> onText;
    std::function<void(std::string bytes)> onBinary;
    // The connection failed or the peer closed it; `message` says why. Called at most once,
    // and not after the owner's own close().
    std::function<void(std::string message)> onFailure;
  };
  virtual ~WebSocketConnection() = default;
  virtual void sendText(std::string text, std::function<void(bool ok, std::string error)> completion) = 0;
  virtual void close(int code) = 0;
};

class WebSocketFactory {
 public:
  virtual ~WebSocketFactory() = default;
  // Starts connecting at once; ws:// is accepted only for loopback hosts.
  virtual std::shared_ptr<WebSocketConnection> connect(const std::string& url,
                                                       WebSocketConnection::Handlers handlers) = 0;
};

WebSocketFactory& webSocketFactory();
void installWebSocketFactory(WebSocketFactory* factory);  // not owned; nullptr restores Beast

}  // namespace brevants
