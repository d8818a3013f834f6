/*
 * Holds secrets in a map keyed by (service, account), with switches that make the store interface
 * fail on demand. Interface calls test the switches before they touch the map, and successful
 * replaces and removes are logged. The test-side calls go straight to the map, so a test can seed
 * or inspect items whatever the switches say. A separate helper searches a directory tree for
 * files that hold a given text.
 */
#include "support/InMemorySecretStore.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace brevants::testing {

std::expected<std::optional<std::string>, std::string> InMemorySecretStore::read(const std::string& service,
                                                                                 const std::string& account) {
  std::lock_guard lock(mutex_);
  // Tested first, so an absent service hides the read failure when both are set.
  if (!available_) return std::unexpected("No Secret Service is available.");
  if (failReads_) return std::unexpected("The Secret Service did not answer.");
  auto it = items_.find({service, account});
  // A missing item is a success holding an empty optional, which callers can tell apart from the
  // errors above.
  if (it == items_.end()) return std::optional<std::string>();
  return it->second;
}

std::expected<void, std::string> InMemorySecretStore::replace(const std::string& service,
                                                              const std::string& account,
                                                              const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (!available_) return std::unexpected("No Secret Service is available.");
  // Refused before the log and the map are touched: the old secret stays and no entry appears.
  if (failWrites_) return std::unexpected("The Secret Service refused to store the item.");
  log_.push_back("replace " + service + "/" + account);
  items_[{service, account}] = secret;
  return {};
}

std::expected<void, std::string> InMemorySecretStore::remove(const std::string& service,
                                                             const std::string& account) {
  std::lock_guard lock(mutex_);
  if (!available_) return std::unexpected("No Secret Service is available.");
  if (failRemoves_) return std::unexpected("The Secret Service refused to delete the item.");
  // Logged even when no such item exists; the erase then does nothing and the call still succeeds.
  log_.push_back("remove " + service + "/" + account);
  items_.erase({service, account});
  return {};
}

std::vector<std::string> InMemorySecretStore::accounts(const std::string& service) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // With no error to return, an absent service looks the same as one without items. The
  // read-failure switch has no effect here.
  if (!available_) return out;
  for (auto& [key, secret] : items_)
    if (key.first == service) out.push_back(key.second);
  return out;
}

void InMemorySecretStore::put(const std::string& service, const std::string& account,
                              const std::string& secret) {
  std::lock_guard lock(mutex_);
  items_[{service, account}] = secret;
}

std::optional<std::string> InMemorySecretStore::peek(const std::string& service,
                                                     const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

bool InMemorySecretStore::contains(const std::string& service, const std::string& account) const {
  // Takes no lock itself: peek() locks the mutex, which is not recursive.
  return peek(service, account).has_value();
}

std::vector<std::pair<std::string, std::string>> InMemorySecretStore::items() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [key, secret] : items_) out.push_back(key);
  return out;
}

void InMemorySecretStore::putEntries(const std::string& service, const std::string& account,
                                     const std::map<std::string, std::string>& entries) {
  // Uses put(), not replace(), so it works while writes are set to fail and leaves no log entry.
  // An entry a with value 1 is stored as {"a":"1"}.
  put(service, account, nlohmann::json(entries).dump());
}

std::optional<std::map<std::string, std::string>> InMemorySecretStore::peekEntries(
    const std::string& service, const std::string& account) const {
  auto data = peek(service, account);
  if (!data) return std::nullopt;
  // Throws if the data is not JSON or if a value in the object is not a string.
  return nlohmann::json::parse(*data).get<std::map<std::string, std::string>>();
}

void InMemorySecretStore::setAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

void InMemorySecretStore::setFailWrites(bool fail) {
  std::lock_guard lock(mutex_);
  failWrites_ = fail;
}

void InMemorySecretStore::setFailRemoves(bool fail) {
  std::lock_guard lock(mutex_);
  failRemoves_ = fail;
}

void InMemorySecretStore::setFailReads(bool fail) {
  std::lock_guard lock(mutex_);
  failReads_ = fail;
}

std::vector<std::string> InMemorySecretStore::writeLog() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void InMemorySecretStore::clearWriteLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& root,
                                                   const std::string& text) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // The error_code forms keep the walk from throwing. A root that cannot be opened gives an empty
  // result, and a failed step ends the walk with the matches found so far.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // An error here skips only this entry, since increment(ec) resets ec before the loop tests it.
    if (!it->is_regular_file(ec)) continue;
    const auto& file = it->path();
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration. The whole file
    // is read at once, so a match may span lines.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos) out.push_back(file);
  }
  return out;
}

}  // namespace brevants::testing
