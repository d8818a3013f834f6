#include "platform/JsonFilePreferences.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Format.h"

namespace brevants {

namespace fs = std::filesystem;

fs::path JsonFilePreferences::defaultPath() {
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME");
      config && *config && fs::path(config).is_absolute())
    return fs::path(config) / "Brevants" / "preferences.json";
  fs::path home;
  if (const char* env = std::getenv("HOME"); env && *env)
    home = env;
  else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
    home = entry->pw_dir;
  else
    home = fs::temp_directory_path();
  return home / ".config" / "Brevants" / "preferences.json";
}

JsonFilePreferences::JsonFilePreferences(fs::path path) : path_(std::move(path)) {
  if (!files::exists(path_)) return;
  std::optional<std::string> text;
  std::error_code ec;
  if (fs::is_regular_file(path_, ec)) {
    try {
      text = files::read(path_);
    } catch (const std::exception&) {
      // An I/O error counts as an unreadable file.
    }
  }
  auto parsed = text ? nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false) : nlohmann::json();
  if (!text || parsed.is_discarded() || !parsed.is_object()) {
    // Never overwrite what the user had: keep it beside the fresh file.
    movedAside_ = files::moveAside(path_);
    consolePrint(fmt::format("⚠️ Preferences file could not be read; kept as {}",
                             movedAside_ ? movedAside_->string() : path_.string()));
    return;
  }
  for (auto& [key, value] : parsed.items())
    if (!value.is_null()) values_.emplace(key, std::move(value));
}

std::optional<PlistValue> JsonFilePreferences::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void JsonFilePreferences::set(const std::string& key, std::optional<PlistValue> value) {
  std::lock_guard lock(mutex_);
  applyPreferenceChange(values_, key, std::move(value));
  persistLocked();
}

void JsonFilePreferences::setMany(const PlistDictionary& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : values) applyPreferenceChange(values_, key, value);
  persistLocked();
}

std::map<std::string, PlistValue> JsonFilePreferences::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void JsonFilePreferences::persistLocked() {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : values_) object[key] = value;
  // Text that is not valid UTF-8 is written with replacement characters rather than aborting.
  auto text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto written = files::writeAtomically(path_, text); !written)
    consolePrint(fmt::format("⚠️ Could not save preferences: {}", written.error()));
}

}  // namespace brevants
