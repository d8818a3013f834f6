#pragma once

#include <string>
#include <string_view>

namespace brevants {

// The product kind of the running build. The code base also builds the live-trading and the
// backtesting products; the kind picks the phone relay endpoint, the Telegram bot and the
// product name in the phone test message.
enum class AppFlavor { alerts, liveBot, backtester, other };

// The kind for a bundle name, compared lower-cased: "brevants", "korvane", "ostrel".
AppFlavor appFlavorForBundleName(std::string_view bundleName);
// The kind of this build, from its product name.
AppFlavor currentAppFlavor();

// The relay endpoint text of the kind (configuration; empty when not set up).
std::string relayEndpoint(AppFlavor flavor);
std::string_view telegramBotUserName(AppFlavor flavor);  // empty for `other`
std::string_view testMessageProductName(AppFlavor flavor);

}  // namespace brevants
