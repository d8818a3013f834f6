#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/SecretStore.h"
#include "platform/XdgFolders.h"

namespace brevants {

namespace {

// Generic-password items: one schema with the two attributes, matched by attributes alone so
// that items written by other programs with the same attributes are found too.
const SecretSchema* genericPasswordSchema() {
  static const SecretSchema schema = {"com.brevants.app.GenericPassword",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// A Secret Service that waits for an unlock prompt nobody answers must not hold the caller for
// ever; this leaves a person at the desktop the usual D-Bus reply time to type the password.
constexpr auto kCallTimeout = std::chrono::seconds(25);

// Cancels the call it guards when it outlives the timeout.
class CallDeadline {
 public:
  CallDeadline() : cancellable_(g_cancellable_new()) {
    watchdog_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, kCallTimeout, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    cv_.notify_one();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  std::thread watchdog_;
};

// Without a session bus address (or the per-user bus socket) GLib would try to autolaunch a bus
// through X11; a headless machine has none, so the store is simply unavailable.
bool sessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const auto runtime = runtimeFolder();
  std::error_code ec;
  return runtime && std::filesystem::exists(*runtime / "bus", ec);
}

constexpr const char* kNoService = "No Secret Service is available on this computer (no session bus).";

std::string takeError(GError* error, const char* what) {
  std::string text =
      fmt::format("The Secret Service could not {}: {}", what, error ? error->message : "unknown error");
  if (error) g_error_free(error);
  return text;
}

class LibsecretSecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& account) override {
    if (!sessionBusConfigured()) return std::unexpected(kNoService);
    CallDeadline deadline;
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(genericPasswordSchema(), deadline.cancellable(), &error, "service",
                                           service.c_str(), "account", account.c_str(), nullptr);
    if (error) return std::unexpected(takeError(error, "read the item"));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::optional<std::string> secret(std::in_place, data ? data : "", data ? length : 0);
    secret_value_unref(value);
    return secret;
  }

  std::expected<void, std::string> replace(const std::string& service, const std::string& account,
                                           const std::string& secret) override {
    if (!sessionBusConfigured()) return std::unexpected(kNoService);
    CallDeadline deadline;
    GError* error = nullptr;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = fmt::format("{} ({})", service, account);
    // Storing an item whose attributes equal an existing item's replaces it in one step, so the
    // old secret stays until the new one is in place.
    gboolean stored = secret_password_store_binary_sync(
        genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, deadline.cancellable(),
        &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    if (!stored || error) return std::unexpected(takeError(error, "store the item"));
    return {};
  }

  std::expected<void, std::string> remove(const std::string& service, const std::string& account) override {
    if (!sessionBusConfigured()) return std::unexpected(kNoService);
    CallDeadline deadline;
    GError* error = nullptr;
    // FALSE without an error only means there was nothing to delete.
    secret_password_clear_sync(genericPasswordSchema(), deadline.cancellable(), &error, "service",
                               service.c_str(), "account", account.c_str(), nullptr);
    if (error) return std::unexpected(takeError(error, "delete the item"));
    return {};
  }

  // Asks the Secret Service for the items' paths and reads their attributes: libsecret's own
  // search builds an item proxy per result whose set-up outlives the call and leaks.
  std::vector<std::string> accounts(const std::string& service) override {
    std::vector<std::string> out;
    if (!sessionBusConfigured()) return out;
    CallDeadline deadline;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus) {
      if (error) g_error_free(error);
      return out;
    }
    GVariantBuilder query;
    g_variant_builder_init(&query, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&query, "{ss}", "service", service.c_str());
    GVariant* found = callSecretService(bus, kServicePath, kServiceInterface, "SearchItems",
                                        g_variant_new("(a{ss})", &query), "(aoao)", deadline.cancellable());
    if (found) {
      GVariantIter* unlocked = nullptr;
      GVariantIter* locked = nullptr;
      g_variant_get(found, "(aoao)", &unlocked, &locked);
      for (GVariantIter* paths : {unlocked, locked}) {
        const gchar* path = nullptr;
        while (g_variant_iter_next(paths, "&o", &path))
          if (auto account = itemAccount(bus, path, deadline.cancellable()))
            out.push_back(std::move(*account));
        g_variant_iter_free(paths);
      }
      g_variant_unref(found);
    }
    g_object_unref(bus);
    return out;
  }

 private:
  static constexpr const char* kServiceName = "org.freedesktop.secrets";
  static constexpr const char* kServicePath = "/org/freedesktop/secrets";
  static constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

  static GVariant* callSecretService(GDBusConnection* bus, const char* path, const char* interface,
                                     const char* method, GVariant* arguments, const char* replyType,
                                     GCancellable* cancellable) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kServiceName, path, interface, method, arguments,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1,
                                                  cancellable, &error);
    if (error) g_error_free(error);
    return reply;
  }

  static std::optional<std::string> itemAccount(GDBusConnection* bus, const char* path,
                                                GCancellable* cancellable) {
    GVariant* reply = callSecretService(bus, path, "org.freedesktop.DBus.Properties", "Get",
                                        g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"),
                                        "(v)", cancellable);
    if (!reply) return std::nullopt;
    GVariant* attributes = nullptr;
    g_variant_get(reply, "(v)", &attributes);
    std::optional<std::string> account;
    const gchar* value = nullptr;
    if (g_variant_is_of_type(attributes, G_VARIANT_TYPE("a{ss}")) &&
        g_variant_lookup(attributes, "account", "&s", &value))
      account = value;
    g_variant_unref(attributes);
    g_variant_unref(reply);
    return account;
  }
};

}  // namespace

SecretStore& libsecretSecretStore() {
  static auto* store = new LibsecretSecretStore;
  return *store;
}

}  // namespace brevants
