#pragma once

#include <filesystem>
#include <mutex>

#include "platform/Preferences.h"

namespace brevants {

// The preferences of the application: one JSON object in a file, rewritten whole and atomically
// on every change (once per batch). Integers and doubles keep their kinds. A file that cannot be
// read as a JSON object is moved aside next to itself with a time stamp before anything is
// written, and the store starts empty, so each reader falls back to its defaults. A JSON null
// counts as no value. Thread-safe.
class JsonFilePreferences final : public Preferences {
 public:
  // $XDG_CONFIG_HOME/Brevants/preferences.json ($HOME/.config when the variable is unset).
  static std::filesystem::path defaultPath();

  explicit JsonFilePreferences(std::filesystem::path path);

  std::optional<PlistValue> object(const std::string& key) const override;
  void set(const std::string& key, std::optional<PlistValue> value) override;
  void setMany(const PlistDictionary& values) override;
  std::map<std::string, PlistValue> dictionaryRepresentation() const override;

  const std::filesystem::path& path() const { return path_; }
  // Where an unreadable file was kept, when one was found at start.
  const std::optional<std::filesystem::path>& movedAsidePath() const { return movedAside_; }

 private:
  void persistLocked();

  std::filesystem::path path_;
  std::optional<std::filesystem::path> movedAside_;
  mutable std::mutex mutex_;
  std::map<std::string, PlistValue> values_;
};

}  // namespace brevants
