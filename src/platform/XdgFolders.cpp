/*
 * Resolves per-user folders from environment variables. The config and data folders fall back to a
 * path below the home folder, while the runtime folder has no fallback. The environment is read
 * again on each call, and no folder is created or checked for existence.
 */
#include "platform/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace brevants {

namespace fs = std::filesystem;

namespace {

fs::path baseFolder(const char* variable, const fs::path& fallbackBelowHome) {
  // An empty or relative value counts as unset.
  if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute())
    return value;
  return homeFolder() / fallbackBelowHome;
}

}  // namespace

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // The entry lies in static storage that a later lookup may overwrite, so its path is copied out
  // at once.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return entry->pw_dir;
  return fs::temp_directory_path();
}

fs::path configHome() {
  return baseFolder("XDG_CONFIG_HOME", ".config");
}

fs::path dataHome() {
  return baseFolder("XDG_DATA_HOME", fs::path(".local") / "share");
}

std::optional<fs::path> runtimeFolder() {
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && *value && fs::path(value).is_absolute())
    return value;
  return std::nullopt;
}

}  // namespace brevants
