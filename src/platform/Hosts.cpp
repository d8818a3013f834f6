/*
 * Picks service addresses from the environment and splits URLs into the parts a connection needs.
 * The getters look the variable up on each call and hand its text on unchecked; accepting or
 * refusing a URL is the parser's work. The yes-or-no check runs that same parse and drops the
 * parts, so the two cannot disagree. A refusal carries no reason.
 */
#include "platform/Hosts.h"

#include "platform/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace brevants::hosts {

namespace {

// A variable set to an empty string counts as unset and gives the fallback.
std::string fromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(fallback);
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 2;  // "127." holds the first part and its dot
  for (size_t i = 4; i < host.size(); ++i) {
    if (host[i] == '.') {
      if (host[i - 1] == '.') return false;
      ++parts;
    } else if (!std::isdigit(static_cast<unsigned char>(host[i]))) {
      return false;
    }
  }
  return parts == 4 && host.back() != '.';
}

}  // namespace

std::string marketDataURL() {
  return fromEnvironment("BREVANTS_MARKET_DATA_URL", "https://data.alpaca.markets");
}
std::string marketStreamURL() {
  return fromEnvironment("BREVANTS_MARKET_STREAM_URL", "wss://stream.data.alpaca.markets");
}
std::string phoneRelayURL() {
  return fromEnvironment("BREVANTS_PHONE_RELAY_URL", "");
}
std::string analyticsURL() {
  return fromEnvironment("BREVANTS_ANALYTICS_URL", "https://api.mixpanel.com");
}
std::string analyticsToken() {
  return fromEnvironment("BREVANTS_ANALYTICS_TOKEN", "");
}

bool isAllowedServiceURL(const std::string& url) {
  return parseServiceURL(url).has_value();
}

std::optional<ServiceAddress> parseServiceURL(const std::string& url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  ServiceAddress address;
  address.scheme = asciiLowercased(url.substr(0, schemeEnd));
  address.secure = address.scheme == "https" || address.scheme == "wss";
  if (!address.secure && address.scheme != "http" && address.scheme != "ws") return std::nullopt;
  // Spaces and control characters, line breaks included, are refused anywhere in the URL, so none
  // can end up in the host or target.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  const std::string rest = url.substr(schemeEnd + 3);
  const auto authorityEnd = rest.find_first_of("/?#");
  const std::string authority = rest.substr(0, authorityEnd);
  // Credentials in the address would be sent to whoever the rest of it names.
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  std::string portText;
  // An IPv6 host is full of colons, so its closing bracket, not the first colon, marks where the
  // port may begin.
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      portText = authority.substr(close + 2);
    }
  } else {
    const auto colon = authority.find(':');
    address.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (address.host.empty()) return std::nullopt;
  if (!portText.empty()) {
    // The length and digit checks come first because std::stoi throws on text it cannot convert or
    // hold; "99999" passes both and fails the range.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit) ||
        std::stoi(portText) > 65535)
      return std::nullopt;
    address.port = portText;
  } else {
    address.port = address.secure ? "443" : "80";
  }
  address.target = authorityEnd == std::string::npos ? "/" : rest.substr(authorityEnd);
  // The slash goes in before the fragment is cut, so "?a=1" becomes "/?a=1" and a bare "#top" ends
  // as "/" rather than empty.
  if (address.target.front() != '/') address.target.insert(0, "/");
  if (const auto hash = address.target.find('#'); hash != std::string::npos) address.target.resize(hash);
  if (!address.secure && !isLoopbackHost(asciiLowercased(address.host))) return std::nullopt;
  return address;
}

}  // namespace brevants::hosts
