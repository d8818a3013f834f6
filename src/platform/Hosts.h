#pragma once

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

}  // namespace brevants::hosts
