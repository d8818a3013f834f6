#include "platform/ProcessActivity.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace brevants {

namespace {

// Holds the systemd-logind inhibitor open; closing the descriptor releases it.
class InhibitorToken final : public ProcessActivity::Token {
 public:
  explicit InhibitorToken(int fd) : fd_(fd) {}
  ~InhibitorToken() override {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

// Where there is no system bus or no logind, the activity is a token that holds nothing.
class EmptyToken final : public ProcessActivity::Token {};

// Keeps the session from going idle through logind's "idle" inhibitor (org.freedesktop.login1
// Manager.Inhibit), the Linux counterpart of a user-initiated activity.
class LogindProcessActivity final : public ProcessActivity {
 public:
  std::unique_ptr<Token> begin(const std::string& reason) override {
    std::lock_guard lock(mutex_);
    if (int fd = inhibit(reason); fd >= 0) return std::make_unique<InhibitorToken>(fd);
    return std::make_unique<EmptyToken>();
  }

 private:
  int inhibit(const std::string& reason) {
    if (busMissing_) return -1;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
      // No system bus in this session (containers, test machines): stop asking.
      busMissing_ = true;
      g_clear_error(&error);
      return -1;
    }
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle", "Brevants", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, /*timeout_msec=*/2000, nullptr, &fds, nullptr, &error);
    int fd = -1;
    if (reply && fds) {
      gint32 index = -1;
      g_variant_get(reply, "(h)", &index);
      fd = g_unix_fd_list_get(fds, index, nullptr);  // a duplicate that we own
    }
    if (reply) g_variant_unref(reply);
    if (fds) g_object_unref(fds);
    g_clear_error(&error);
    g_object_unref(bus);
    return fd;
  }

  std::mutex mutex_;
  bool busMissing_ = false;
};

std::atomic<ProcessActivity*>& installed() {
  static std::atomic<ProcessActivity*> activity{nullptr};
  return activity;
}

}  // namespace

ProcessActivity& processActivity() {
  if (auto* activity = installed().load()) return *activity;
  static auto* logind = new LogindProcessActivity;
  return *logind;
}

void installProcessActivity(ProcessActivity* activity) {
  installed().store(activity);
}

}  // namespace brevants
