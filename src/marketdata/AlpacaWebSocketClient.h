#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/AlpacaStreamBar.h"
#include "marketdata/AlpacaStreamState.h"
#include "platform/CoalescedPost.h"
#include "platform/Date.h"
#include "platform/MainQueue.h"
#include "platform/Published.h"
#include "platform/SerialQueue.h"

namespace brevants {

class WebSocketConnection;
class WebSocketFactory;

// The one connection to Alpaca's real-time IEX stream: authenticates, subscribes to bars and
// updated bars of up to 30 symbols, hands every bar to the installed handler and reconnects with
// a growing delay while it is wanted.
class AlpacaWebSocketClient {
 public:
  using BarHandler = std::function<void(const AlpacaStreamBar&)>;
  // Key id and secret key, read afresh each time they are needed; empty texts mean no keys.
  using KeysReader = std::function<AlpacaKeys()>;

  struct Dependencies {
    WebSocketFactory* factory = nullptr;  // nullptr: the process's factory
    KeysReader keys;
    std::function<std::string()> streamURL;  // the full socket URL, "/v2/iex" included
  };

  static constexpr int kMaxSymbols = 30;
  static constexpr int kGoingAwayCloseCode = 1001;
  static constexpr double kAuthenticationDelay = 0.15;
  // A subscribed stream that brings nothing for a minute bar's interval plus half a minute,
  // while the US market is open, is taken for dead (a NAT timeout or a sleep leaves the socket
  // "open" with nothing arriving) and is replaced.
  static constexpr double kSilenceLimit = 90;
  // A connection has proved healthy, and the back-off starts again, once a bar arrived on it or
  // it stayed up this long after its subscription without an error.
  static constexpr double kProvenHealthyAfter = 60;

  static AlpacaWebSocketClient& shared();

  explicit AlpacaWebSocketClient(Dependencies dependencies);
  ~AlpacaWebSocketClient();
  AlpacaWebSocketClient(const AlpacaWebSocketClient&) = delete;
  AlpacaWebSocketClient& operator=(const AlpacaWebSocketClient&) = delete;

  // Upper-cases, de-duplicates and sorts the symbols here, then opens (or replaces) the
  // connection on the client queue. Returns at once.
  void connect(const std::vector<std::string>& symbols);
  // Stops wanting the stream, closes the connection with 1001 and publishes `disconnected`.
  void disconnect();
  // The bar handler runs on the delivery queue, once per bar, in frame order. nullptr removes it.
  void setOnBar(BarHandler handler);

  // Written on the main thread only.
  Published<AlpacaStreamState> state;
  Published<std::optional<Date>> lastBarAt;
  Published<int64_t> barsReceived{0};

  // The delay before reconnect attempt `attempt` (1, 2, …): 2, 4, 8, 16, 30, 30, … seconds.
  static double reconnectDelay(int64_t attempt);

  // For tests: waits until the client and delivery queues have run what was queued so far.
  void drainQueues();
  // The same until `deadline` at the most (a connection may take its close grace to end):
  // whether both queues had run it all.
  bool drainQueuesUntil(std::chrono::steady_clock::time_point deadline);
  std::vector<std::string> symbols() const;

 private:
  struct Life {};
  // The bars received since the main thread last took the count, and the newest one's time.
  struct BarTally {
    int64_t count = 0;
    Date newest;
  };

  // Not wanted any more: closes the connection with 1001 and stops every pending step.
  void stopWanting();
  void openSocket();
  void sendAuth(uint64_t generation);
  void sendSubscribe(uint64_t generation);
  void handleFrame(uint64_t generation, const std::string& bytes);
  void fail(uint64_t generation, const std::string& message);
  void armWatchdog(uint64_t generation, double seconds);
  void checkSilence(uint64_t generation);
  void publishState(AlpacaStreamState newState);
  void recordBar(Date timestamp);
  void applyBarTally(const BarTally& tally);
  void sendOnCurrent(uint64_t generation, std::string text);
  WebSocketFactory& factory() const;

  Dependencies deps_;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();

  mutable std::mutex mutex_;  // guards everything below up to the queues
  std::shared_ptr<WebSocketConnection> task_;
  uint64_t generation_ = 0;  // identifies the current connection; reports of older ones are ignored
  std::vector<std::string> symbols_;
  bool wantsRunning_ = false;
  bool ending_ = false;  // the client is being destroyed: nothing starts the stream again
  int64_t reconnectAttempt_ = 0;
  BarHandler onBar_;
  TimerToken reconnectTimer_;
  TimerToken authTimer_;
  TimerToken watchdogTimer_;
  Date lastMessageAt_;        // the current connection's last frame (or its subscription)
  Date subscribedAt_;         // when the current connection's subscription was confirmed
  bool onProbation_ = false;  // subscribed, but not yet proved healthy

  CoalescedPost<BarTally> barTally_{[this](BarTally tally) { applyBarTally(tally); }};

  // Declared last so they stop (and finish their work) before the fields above go away.
  SerialQueue delivery_{"com.brevants.alpaca.ws.delivery"};
  SerialQueue queue_{"com.brevants.alpaca.ws"};
};

}  // namespace brevants
