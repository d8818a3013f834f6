#pragma once

#include <filesystem>
#include <string_view>

namespace brevants {

// $XDG_DATA_HOME/<appFolderName>/<component> ($HOME/.local/share when the variable is unset or
// not absolute). Nothing is created: every writer creates its folder before writing.
std::filesystem::path appSupportURL(std::string_view component);
// The application folder itself: the data folder one running process owns.
std::filesystem::path appFolder();

}  // namespace brevants
