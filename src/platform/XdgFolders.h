#pragma once

// Where the user's files live: the XDG base folders, with the fallbacks the XDG rules give.

#include <filesystem>

namespace brevants {

// $HOME, else the password database's home, else (a stripped service account) the temporary
// folder, so the files stay somewhere private to the run.
std::filesystem::path homeFolder();

// $XDG_CONFIG_HOME, else $HOME/.config. A relative value is invalid by the XDG rules and ignored.
std::filesystem::path configHome();

// $XDG_DATA_HOME, else $HOME/.local/share. A relative value is ignored as above.
std::filesystem::path dataHome();

}  // namespace brevants
