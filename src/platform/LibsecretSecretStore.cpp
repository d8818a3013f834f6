#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/SecretStore.h"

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

// A Secret Service that waits for an unlock prompt nobody answers must not hold the caller: each
// call is cancelled after this long.
constexpr auto kCallTimeout = std::chrono::seconds(10);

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
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

const std::string kNoService = "No Secret Service is available on this computer (no session bus).";

std::string takeError(GError* error, const char* what) {
  std::string text =
      fmt::format("The Secret Service could not {}: {}", what, error ? error->message : "unknown error");
  if (error) g_error_free(error);
  return text;
}

class LibsecretSecretStore final : public SecretStore {
 public:
  std::optional<std::string> read(const std::string& service, const std::string& account) override {
    if (!sessionBusConfigured()) return std::nullopt;
    CallDeadline deadline;
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(genericPasswordSchema(), deadline.cancellable(), &error, "service",
                                           service.c_str(), "account", account.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::string secret(data ? data : "", data ? length : 0);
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

  std::vector<std::string> accounts(const std::string& service) override {
    std::vector<std::string> out;
    if (!sessionBusConfigured()) return out;
    CallDeadline deadline;
    GError* error = nullptr;
    GList* items =
        secret_password_search_sync(genericPasswordSchema(), SECRET_SEARCH_ALL, deadline.cancellable(),
                                    &error, "service", service.c_str(), nullptr);
    if (error) g_error_free(error);
    for (GList* it = items; it; it = it->next) {
      GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
      if (!attributes) continue;
      if (auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account")))
        out.emplace_back(account);
      g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }
};

}  // namespace

SecretStore& libsecretSecretStore() {
  static auto* store = new LibsecretSecretStore;
  return *store;
}

}  // namespace brevants
