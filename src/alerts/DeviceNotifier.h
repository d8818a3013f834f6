#pragma once

namespace brevants {

// How a notification arriving while the application is in front is shown.
struct NotificationPresentationOptions {
  bool banner = false;
  bool list = false;
  bool sound = false;
  bool badge = false;
  bool operator==(const NotificationPresentationOptions&) const = default;
};

// The application's answer to the notification centre. Nothing in the application asks for
// notification permission or posts a notification; this only says how one would be presented.
class DeviceNotifier {
 public:
  static DeviceNotifier& shared();

  // Banner, list and sound (no badge), whatever the notification; safe on any thread.
  NotificationPresentationOptions willPresentNotification() const;

  bool didRequestAuth() const { return didRequestAuth_; }

 private:
  DeviceNotifier() = default;
  bool didRequestAuth_ = false;
};

}  // namespace brevants
