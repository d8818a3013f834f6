#include "storage/AppFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "storage/ProductIdentity.h"

namespace brevants {

namespace fs = std::filesystem;

namespace {

fs::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return entry->pw_dir;
  // No home at all (a stripped service account): keep the files somewhere private to the run.
  return fs::temp_directory_path();
}

fs::path dataHome() {
  // Relative values are invalid by the XDG rules and are ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && fs::path(data).is_absolute())
    return data;
  return homeFolder() / ".local" / "share";
}

}  // namespace

fs::path appSupportURL(std::string_view component) {
  return dataHome() / appFolderName() / fs::path(std::string(component));
}

}  // namespace brevants
