#pragma once

#include <optional>
#include <string>

namespace brevants::hosts {

// Service addresses: production defaults, overridable through the environment so that tests and
// a hand-run against loopback servers can point the application elsewhere.
std::string marketDataURL();    // BREVANTS_MARKET_DATA_URL, default https://data.alpaca.markets
std::string marketStreamURL();  // BREVANTS_MARKET_STREAM_URL, default wss://stream.data.alpaca.markets
std::string phoneRelayURL();    // BREVANTS_PHONE_RELAY_URL, default empty (not set up)
std::string analyticsURL();     // BREVANTS_ANALYTICS_URL, default https://api.mixpanel.com
std::string analyticsToken();   // BREVANTS_ANALYTICS_TOKEN, default empty (analytics off)

// Plain http:// and ws:// are allowed only towards loopback hosts.
bool isAllowedServiceURL(const std::string& url);

// The parts of an allowed service URL that a connection needs; nothing for any other URL.
struct ServiceAddress {
  std::string scheme;  // lower case: http, https, ws, wss
  std::string host;    // without brackets for IPv6
  std::string port;    // the scheme's default when the URL names none
  std::string target;  // path and query, "/" at least
  bool secure = false;
};
std::optional<ServiceAddress> parseServiceURL(const std::string& url);

}  // namespace brevants::hosts
