// The process-wide instances, wired to the credentials store and the service hosts. Kept apart
// from the clients so that tests, which build private instances, link without the store.
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/AlpacaWarmup.h"
#include "marketdata/AlpacaWebSocketClient.h"
#include "platform/Hosts.h"

namespace brevants {

namespace {

std::string streamSocketURL() {
  std::string base = hosts::marketStreamURL();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/v2/iex";
}

}  // namespace

AlpacaWebSocketClient& AlpacaWebSocketClient::shared() {
  static auto* client = new AlpacaWebSocketClient(
      Dependencies{nullptr, [] { return AlpacaCredentialsStore::shared().keys(); }, streamSocketURL});
  return *client;
}

AlpacaWarmup::Environment AlpacaWarmup::defaultEnvironment() {
  return Environment{nullptr, [] { return AlpacaCredentialsStore::shared().keys(); }, hosts::marketDataURL(),
                     60};
}

void AlpacaWarmup::loadRecentBars(const std::vector<std::string>& symbols, double days, Completion completion,
                                  std::stop_token stop) {
  loadRecentBars(defaultEnvironment(), symbols, days, std::move(completion), std::move(stop));
}

}  // namespace brevants
