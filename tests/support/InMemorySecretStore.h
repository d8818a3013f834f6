#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SecretStore.h"

namespace brevants::testing {

// A secret store in memory, with switches for an absent Secret Service and failing writes, and a
// log of the writes so tests can tell one replace from a delete followed by an add.
class InMemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(const std::string& service,
                                                              const std::string& account) override;
  std::expected<void, std::string> replace(const std::string& service, const std::string& account,
                                           const std::string& secret) override;
  std::expected<void, std::string> remove(const std::string& service, const std::string& account) override;
  std::vector<std::string> accounts(const std::string& service) override;

  // Test side: direct access that bypasses the switches and the log.
  void put(const std::string& service, const std::string& account, const std::string& secret);
  std::optional<std::string> peek(const std::string& service, const std::string& account) const;
  bool contains(const std::string& service, const std::string& account) const;
  std::vector<std::pair<std::string, std::string>> items() const;  // (service, account)
  // Writes the entries as the vault's JSON object.
  void putEntries(const std::string& service, const std::string& account,
                  const std::map<std::string, std::string>& entries);
  // The item's data read as a JSON object of texts (the vault's format); nothing without an item.
  std::optional<std::map<std::string, std::string>> peekEntries(const std::string& service,
                                                                const std::string& account) const;

  // No Secret Service: reads find nothing, writes fail.
  void setAvailable(bool available);
  // Every replace (and remove) fails while set, with the store otherwise reachable.
  void setFailWrites(bool fail);
  void setFailRemoves(bool fail);
  // Every read fails (a Secret Service that does not answer in time) while writes still work.
  void setFailReads(bool fail);

  // "replace service/account" or "remove service/account", in order.
  std::vector<std::string> writeLog() const;
  void clearWriteLog();

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  bool available_ = true;
  bool failWrites_ = false;
  bool failRemoves_ = false;
  bool failReads_ = false;
  std::vector<std::string> log_;
};

// The files below `root` (a TempHome's root) whose bytes contain `text`: a secret must never be
// among them.
std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& root,
                                                   const std::string& text);

}  // namespace brevants::testing
