#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brevants {

// A file the application ships with (its alert sound). An installed program finds them in
// <prefix>/share/brevants beside <prefix>/bin; a program run from the build tree finds the ones the
// build made. Absent when neither place holds the file.
std::optional<std::filesystem::path> applicationResource(std::string_view fileName);

}  // namespace brevants
