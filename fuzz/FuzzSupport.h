// In-memory stand-ins for the platform services the fuzz targets' decoders sit behind.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"

namespace brevants::fuzzing {

class MemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& account) override {
    auto it = items.find({service, account});
    // A missing item is a successful read that holds no value, so callers can tell it from a
    // failed read.
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::expected<void, std::string> replace(const std::string& service, const std::string& account,
                                           const std::string& secret) override {
    // Adds the item when there is none, and overwrites it otherwise.
    items[{service, account}] = secret;
    return {};
  }
  std::expected<void, std::string> remove(const std::string& service, const std::string& account) override {
    // Removing an item that is not there succeeds too.
    items.erase({service, account});
    return {};
  }
  std::vector<std::string> accounts(const std::string& service) override {
    std::vector<std::string> out;
    // The map is ordered by service and then account, so the accounts come out sorted.
    for (const auto& [key, value] : items)
      if (key.first == service) out.push_back(key.second);
    return out;
  }
  std::map<std::pair<std::string, std::string>, std::string> items;
};

class MemoryPreferences final : public Preferences {
 public:
  std::optional<PlistValue> object(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& key, std::optional<PlistValue> value) override {
    // Single and batched changes go through the same helper, so both treat a value alike.
    applyPreferenceChange(values, key, std::move(value));
  }
  void setMany(const PlistDictionary& changes) override {
    for (const auto& [key, value] : changes) applyPreferenceChange(values, key, value);
  }
  // Returns a copy, which later changes do not touch.
  std::map<std::string, PlistValue> dictionaryRepresentation() const override { return values; }
  std::map<std::string, PlistValue> values;
};

class NoHttp final : public HttpClient {
 public:
  // Fails before returning, whatever the request, so code under test takes its offline path and
  // nothing reaches the network.
  std::expected<HttpResponse, HttpError> send(const HttpRequest&) override {
    return std::unexpected(HttpError{HttpError::Kind::cannotConnect, "offline"});
  }
};

}  // namespace brevants::fuzzing

#include "platform/MainQueue.h"

namespace brevants::fuzzing {

// Runs posted work at once and never fires timers: replies are handled on the calling thread.
class ImmediateMainQueue final : public MainQueue {
 public:
  // The work has finished by the time post returns, and work that posts more runs it nested on the
  // same stack.
  void post(std::function<void()> fn) override { fn(); }
  // The function is dropped uncalled, so delayed work never runs during an input.
  TimerToken postAfter(double, std::function<void()>) override { return {}; }
  TimerToken repeat(double, std::function<void()>) override { return {}; }
  bool isMainThread() const override { return true; }
};

}  // namespace brevants::fuzzing

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace brevants::fuzzing {

// A private folder in the temporary folder (TMPDIR), removed when the fuzzer exits.
inline std::filesystem::path privateFolder(const std::string& name) {
  // Static because the exit handler captures nothing; being set up before the handler is
  // registered, it is still alive when that runs.
  static std::filesystem::path made;
  std::string pattern = (std::filesystem::temp_directory_path() / ("brevants-fuzz-" + name + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) std::abort();
  made = pattern;
  static const pid_t owner = ::getpid();
  std::atexit([] {
    std::error_code ec;
    // A forked child inherits the handler, and without the process check its exit would delete the
    // folder under its parent. The error code keeps a failed removal from throwing during exit.
    if (::getpid() == owner) std::filesystem::remove_all(made, ec);
  });
  return made;
}

}  // namespace brevants::fuzzing
