#include "alerts/DeviceNotifier.h"

namespace brevants {

DeviceNotifier& DeviceNotifier::shared() {
  static auto* notifier = new DeviceNotifier;
  return *notifier;
}

NotificationPresentationOptions DeviceNotifier::willPresentNotification() const {
  // A notification is shown in full even while the application is in front; the badge is left
  // alone because nothing here counts unread items.
  return {.banner = true, .list = true, .sound = true, .badge = false};
}

}  // namespace brevants
