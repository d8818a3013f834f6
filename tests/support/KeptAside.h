#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace brevants::testing {

// The copies kept aside beside `file` ("<name>.unreadable-…"), by name.
inline std::vector<std::filesystem::path> keptAsideCopies(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : files::list(file.parent_path()))
    if (entry.name.starts_with(file.filename().string() + ".unreadable-"))
      kept.push_back(file.parent_path() / entry.name);
  return kept;
}

}  // namespace brevants::testing
