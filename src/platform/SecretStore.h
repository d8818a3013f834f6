#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brevants {

// Generic password items keyed by (service, account), as the desktop's secret store keeps them.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The item's data; nullopt when there is no such item; an error when the Secret Service cannot
  // be reached or refuses, so callers never take an unreadable store for an empty one.
  virtual std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                                      const std::string& account) = 0;
  // Creates or replaces the item in one operation.
  virtual std::expected<void, std::string> replace(const std::string& service, const std::string& account,
                                                   const std::string& secret) = 0;
  virtual std::expected<void, std::string> remove(const std::string& service, const std::string& account) = 0;
  // The accounts of every item of the service.
  virtual std::vector<std::string> accounts(const std::string& service) = 0;
};

SecretStore& secretStore();
void installSecretStore(SecretStore* store);  // not owned; nullptr restores the libsecret adapter

// The production adapter over the desktop's Secret Service (libsecret). With no session bus or no
// Secret Service, reads find nothing and writes fail, quickly: it never waits for a desktop.
SecretStore& libsecretSecretStore();

}  // namespace brevants
