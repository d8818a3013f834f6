#pragma once

// Where the user's files live: the XDG base folders, with the fallbacks the XDG rules give.

#include <filesystem>
#include <optional>

namespace brevants {

// $HOME, else the password database's home, else (a stripped service account) the temporary
// folder, so the files stay somewhere private to the run.
std::filesystem::path homeFolder();

// $XDG_CONFIG_HOME, else $HOME/.config. A relative value is invalid by the XDG rules and ignored.
std::filesystem::path configHome();

// $XDG_DATA_HOME, else $HOME/.local/share. A relative value is ignored as above.
std::filesystem::path dataHome();

// $XDG_RUNTIME_DIR: the user's private folder for sockets and the like, which lives as long as
// the login. None when unset or not absolute; the XDG rules give it no fallback.
std::optional<std::filesystem::path> runtimeFolder();

}  // namespace brevants
