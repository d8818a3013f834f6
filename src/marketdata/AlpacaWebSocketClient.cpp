#include "marketdata/AlpacaWebSocketClient.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "marketdata/AlpacaStreamFrame.h"
#include "marketdata/AlpacaSymbols.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/WebSocket.h"
#include "settings/NewYorkClock.h"

namespace brevants {

AlpacaWebSocketClient::AlpacaWebSocketClient(Dependencies dependencies) : deps_(std::move(dependencies)) {}

AlpacaWebSocketClient::~AlpacaWebSocketClient() {
  // The stop must hold for good before the drain: a connect still waiting on the queue would
  // otherwise open a connection during it, and that connection's frames and timers would hand work
  // to the queues after the drain, while the queues and the life token go.
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  stopWanting();
  drainQueues();
  life_.reset();
}

void AlpacaWebSocketClient::stopWanting() {
  std::shared_ptr<WebSocketConnection> task;
  {
    std::lock_guard lock(mutex_);
    wantsRunning_ = false;
    ++generation_;
    reconnectTimer_.cancel();
    authTimer_.cancel();
    watchdogTimer_.cancel();
    onProbation_ = false;
    task = std::move(task_);
  }
  if (task) task->close(kGoingAwayCloseCode);
}

WebSocketFactory& AlpacaWebSocketClient::factory() const {
  return deps_.factory ? *deps_.factory : webSocketFactory();
}

double AlpacaWebSocketClient::reconnectDelay(int64_t attempt) {
  return std::min(std::pow(2.0, double(std::min<int64_t>(attempt, 5))), 30.0);
}

void AlpacaWebSocketClient::connect(const std::vector<std::string>& symbols) {
  auto normalized = alpacaRequestSymbols(symbols);
  if (normalized.size() > size_t(kMaxSymbols)) normalized.resize(kMaxSymbols);
  queue_.async([this, normalized = std::move(normalized)]() mutable {
    {
      std::lock_guard lock(mutex_);
      if (ending_) return;
      wantsRunning_ = true;
      symbols_ = std::move(normalized);
      reconnectAttempt_ = 0;
      // A reconnect still waiting would only replace the connection opened now.
      reconnectTimer_.cancel();
    }
    openSocket();
  });
}

void AlpacaWebSocketClient::disconnect() {
  queue_.async([this] {
    stopWanting();
    publishState(AlpacaStreamState::disconnected());
  });
}

void AlpacaWebSocketClient::setOnBar(BarHandler handler) {
  std::lock_guard lock(mutex_);
  onBar_ = std::move(handler);
}

std::vector<std::string> AlpacaWebSocketClient::symbols() const {
  std::lock_guard lock(mutex_);
  return symbols_;
}

void AlpacaWebSocketClient::drainQueues() {
  drainQueuesUntil(std::chrono::steady_clock::time_point::max());
}

bool AlpacaWebSocketClient::drainQueuesUntil(std::chrono::steady_clock::time_point deadline) {
  // Twice round: work of one queue may post to the other.
  for (int round = 0; round < 2; ++round)
    for (SerialQueue* q : {&queue_, &delivery_})
      if (!q->isCurrent() && !q->waitForQueued(deadline)) return false;
  return true;
}

void AlpacaWebSocketClient::openSocket() {
  std::shared_ptr<WebSocketConnection> previous;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(task_);
    ++generation_;  // whatever the previous connection still reports is now stale
    watchdogTimer_.cancel();
    onProbation_ = false;
    if (!wantsRunning_) {
      if (previous) previous->close(kGoingAwayCloseCode);
      return;
    }
    generation = generation_;
  }
  if (previous) previous->close(kGoingAwayCloseCode);
  previous.reset();

  const AlpacaKeys keys = deps_.keys ? deps_.keys() : AlpacaKeys{};
  if (keys.keyID.empty() || keys.secretKey.empty()) {
    publishState(AlpacaStreamState::failed("Add Alpaca API keys first."));
    return;
  }
  publishState(AlpacaStreamState::connecting());

  WebSocketConnection::Handlers handlers;
  std::weak_ptr<Life> life = life_;
  auto onDelivery = [this, life](std::function<void()> work) {
    if (life.expired()) return;
    delivery_.async(std::move(work));
  };
  handlers.onText = [this, onDelivery, generation](std::string text) {
    onDelivery([this, generation, text = std::move(text)] { handleFrame(generation, text); });
  };
  handlers.onBinary = handlers.onText;
  handlers.onFailure = [this, onDelivery, generation](std::string message) {
    onDelivery([this, generation, message = std::move(message)] { fail(generation, message); });
  };
  // Building a connection loads the CA store and starts a thread: never under the lock, which
  // the delivery queue takes for every frame.
  auto connection = factory().connect(deps_.streamURL(), std::move(handlers));
  {
    std::lock_guard lock(mutex_);
    if (generation == generation_ && wantsRunning_) {
      task_ = std::move(connection);
      authTimer_ = queue_.asyncAfter(kAuthenticationDelay, [this, generation] { sendAuth(generation); });
      return;
    }
  }
  // Replaced, failed or no longer wanted while it was being built.
  if (connection) connection->close(kGoingAwayCloseCode);
}

void AlpacaWebSocketClient::sendAuth(uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !task_) return;
  }
  publishState(AlpacaStreamState::authenticating());
  const AlpacaKeys keys = deps_.keys ? deps_.keys() : AlpacaKeys{};
  const nlohmann::json message = {{"action", "auth"}, {"key", keys.keyID}, {"secret", keys.secretKey}};
  std::string text;
  try {
    text = message.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a key that is not UTF-8 cannot be encoded; nothing is sent
  }
  sendOnCurrent(generation, std::move(text));
}

void AlpacaWebSocketClient::sendSubscribe(uint64_t generation) {
  std::vector<std::string> symbols;
  {
    std::lock_guard lock(mutex_);
    symbols = symbols_;
  }
  const nlohmann::json message = {{"action", "subscribe"}, {"bars", symbols}, {"updatedBars", symbols}};
  sendOnCurrent(generation, message.dump());
}

void AlpacaWebSocketClient::sendOnCurrent(uint64_t generation, std::string text) {
  std::shared_ptr<WebSocketConnection> task;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    task = task_;
  }
  if (!task) return;
  std::weak_ptr<Life> life = life_;
  task->sendText(std::move(text), [this, life, generation](bool ok, std::string error) {
    if (ok || life.expired()) return;
    delivery_.async(
        [this, generation, error = std::move(error)] { fail(generation, "Send failed: " + error); });
  });
}

void AlpacaWebSocketClient::handleFrame(uint64_t generation, const std::string& bytes) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    lastMessageAt_ = now();
  }
  const auto messages = decodeAlpacaStreamFrame(bytes);
  if (!messages) return;
  for (const auto& message : *messages) {
    switch (message.kind) {
      case AlpacaStreamMessage::Kind::success:
        if (message.text == "authenticated") sendSubscribe(generation);
        break;
      case AlpacaStreamMessage::Kind::subscription: {
        int64_t count = 0;
        {
          std::lock_guard lock(mutex_);
          if (generation != generation_) break;
          // The back-off starts again only once this connection proves healthy: a server that
          // fails right after every subscription must not be reconnected every 2 seconds.
          onProbation_ = true;
          subscribedAt_ = lastMessageAt_;
          count = int64_t(symbols_.size());
          armWatchdog(generation, kSilenceLimit);
        }
        publishState(AlpacaStreamState::subscribed(count));
        break;
      }
      case AlpacaStreamMessage::Kind::error:
        fail(generation, "Alpaca " + std::to_string(message.code) + ": " + message.text);
        break;
      case AlpacaStreamMessage::Kind::bar: {
        recordBar(message.bar.timestamp);
        BarHandler handler;
        {
          std::lock_guard lock(mutex_);
          if (onProbation_ && generation == generation_) {
            onProbation_ = false;
            reconnectAttempt_ = 0;
          }
          handler = onBar_;
        }
        if (handler) handler(message.bar);
        break;
      }
    }
  }
}

void AlpacaWebSocketClient::fail(uint64_t generation, const std::string& message) {
  std::shared_ptr<WebSocketConnection> task;
  {
    std::lock_guard lock(mutex_);
    // A connection that has been replaced or closed no longer speaks for the client: its late
    // reports must not tear down the current connection or stack up reconnects.
    if (generation != generation_) return;
    ++generation_;
    task = std::move(task_);
    authTimer_.cancel();
    watchdogTimer_.cancel();
    if (onProbation_ && now().secondsSince(subscribedAt_) >= kProvenHealthyAfter) reconnectAttempt_ = 0;
    onProbation_ = false;
  }
  publishState(AlpacaStreamState::failed(message));
  if (task) task->close(kGoingAwayCloseCode);
  task.reset();

  std::lock_guard lock(mutex_);
  if (!wantsRunning_) return;
  ++reconnectAttempt_;
  reconnectTimer_.cancel();
  reconnectTimer_ = queue_.asyncAfter(reconnectDelay(reconnectAttempt_), [this] {
    {
      std::lock_guard lock(mutex_);
      if (!wantsRunning_) return;
    }
    openSocket();
  });
}

// Called with the lock held.
void AlpacaWebSocketClient::armWatchdog(uint64_t generation, double seconds) {
  watchdogTimer_.cancel();
  watchdogTimer_ = queue_.asyncAfter(seconds, [this, generation] { checkSilence(generation); });
}

void AlpacaWebSocketClient::checkSilence(uint64_t generation) {
  double silent = 0;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !wantsRunning_) return;
    const Date time = now();
    if (!isUSMarketOpen(time)) {
      armWatchdog(generation, kSilenceLimit);
      return;
    }
    // No bars are due while the market is closed: silence counts from today's open at most.
    const DateComponents day = newYorkTimeZone().components(time);
    const Date open = newYorkTimeZone().date(day.year, day.month, day.day, 9, 30);
    silent = time.secondsSince(std::max(lastMessageAt_, open));
    if (!(silent >= kSilenceLimit)) {
      armWatchdog(generation, std::clamp(kSilenceLimit - silent, 1.0, kSilenceLimit));
      return;
    }
  }
  fail(generation, fmt::format("Stream silent for {} s — reconnecting", int64_t(std::floor(silent))));
}

void AlpacaWebSocketClient::publishState(AlpacaStreamState newState) {
  std::weak_ptr<Life> life = life_;
  mainQueue().post([this, life, newState = std::move(newState)]() mutable {
    if (!life.expired()) state.set(std::move(newState));
  });
}

// Delivery queue. A flood of bars reaches the main thread as one count per main-queue turn.
void AlpacaWebSocketClient::recordBar(Date timestamp) {
  barTally_.modify([timestamp](BarTally& tally) {
    ++tally.count;
    tally.newest = timestamp;
  });
}

void AlpacaWebSocketClient::applyBarTally(const BarTally& tally) {
  if (tally.count == 0) return;
  barsReceived.set(barsReceived.get() + tally.count);
  lastBarAt.set(tally.newest);
}

}  // namespace brevants
