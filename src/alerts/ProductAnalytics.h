#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "backtest/BacktestRunLogPayload.h"
#include "platform/HttpClient.h"

namespace brevants {

class SerialQueue;
class WorkerPool;

// The process-wide account mode: "Backtest" until the start-up sequence sets
// "Alpaca IEX (websocket alerts)". Analytics sends it and the backtest run log records it.
std::string accountMode();
void setAccountMode(std::string mode);

std::string appVersionString();  // "?" when the build has none
std::string appBuildString();

// Usage events to the analytics service, fire and forget. With a blank project token nothing at
// all is sent.
class ProductAnalytics {
 public:
  using Properties = nlohmann::ordered_json;  // an object; key order as built

  struct Config {
    std::string projectToken;
    std::string baseURL;     // "https://api.mixpanel.com"
    std::string distinctId;  // stable per installation
    std::string hostName;    // the profile's "$name"
    std::function<std::string()> productName;
  };

  // The requests run on `pool`; nullptr: the global utility pool.
  ProductAnalytics(Config config, HttpClient& http, WorkerPool* pool = nullptr);
  ~ProductAnalytics();
  ProductAnalytics(const ProductAnalytics&) = delete;
  ProductAnalytics& operator=(const ProductAnalytics&) = delete;

  // Token and host from the environment, the installation's id from the preferences.
  static ProductAnalytics& shared();

  // Main thread.
  void trackAppLaunched();
  void trackBacktestRunCompleted(const BacktestRunLogPayload& payload);
  void track(const std::string& event, Properties properties);
  void identifyOnce();

  bool isEnabled() const;  // the token is not blank
  bool profileSent() const { return profileSent_; }

  // The properties of "backtest_run_completed", in their order.
  Properties backtestRunProperties(const BacktestRunLogPayload& payload) const;

  // Waits until every request handed over so far has been sent (tests, shutdown).
  void flush();

 private:
  void postTrack(Properties properties, const std::string& event);
  void postEngage(Properties set);
  void post(const std::string& path, nlohmann::ordered_json body, bool acceptHeader);

  Config config_;
  HttpClient& http_;
  WorkerPool* pool_;  // nullptr: the global one
  bool profileSent_ = false;
  std::unique_ptr<SerialQueue> queue_;
  struct InFlight;
  std::shared_ptr<InFlight> inFlight_;
};

// The installation's analytics id: made once (an upper-case UUID) and kept in the preferences.
std::string analyticsDistinctId();

}  // namespace brevants
