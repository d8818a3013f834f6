/*
 * Maps the bundle name to a product kind, then the kind to its relay endpoint, bot name and
 * display name. An unrecognised name becomes `other`, for which the endpoint and bot name are
 * empty.
 */
#include "alerts/AppFlavor.h"

#include <algorithm>
#include <cctype>

#include "platform/AsciiCase.h"
#include "platform/Hosts.h"
#include "storage/ProductIdentity.h"

namespace brevants {

AppFlavor appFlavorForBundleName(std::string_view bundleName) {
  // The whole name has to match after lower-casing; a name with a suffix or a space added falls
  // through to `other`.
  const std::string lower = asciiLowercased(bundleName);
  if (lower == "brevants") return AppFlavor::alerts;
  if (lower == "korvane") return AppFlavor::liveBot;
  if (lower == "ostrel") return AppFlavor::backtester;
  return AppFlavor::other;
}

AppFlavor currentAppFlavor() {
  return appFlavorForBundleName(bundleAppName());
}

std::string relayEndpoint(AppFlavor flavor) {
  // Only this product's endpoint is configured in this build; the siblings' stay unset.
  return flavor == AppFlavor::alerts ? hosts::phoneRelayURL() : std::string();
}

std::string_view telegramBotUserName(AppFlavor flavor) {
  switch (flavor) {
    case AppFlavor::alerts:
      return "BrevantsAppBot";
    case AppFlavor::liveBot:
      return "KorvaneAppBot";
    case AppFlavor::backtester:
      return "OstrelAppBot";
    case AppFlavor::other:
      return "";
  }
  // Reached just for a value outside the enumerators. The switch has no default, which lets the
  // compiler warn when a new kind is not handled.
  return "";
}

std::string_view testMessageProductName(AppFlavor flavor) {
  switch (flavor) {
    case AppFlavor::alerts:
      return "Brevants";
    case AppFlavor::liveBot:
      return "Korvane";
    case AppFlavor::backtester:
      return "Ostrel";
    case AppFlavor::other:
      return "this app";
  }
  return "this app";
}

}  // namespace brevants
