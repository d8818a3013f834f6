#include "platform/Sound.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/XdgFolders.h"

namespace brevants {

SoundPlayer& canberraSoundPlayer();  // CanberraSound.cpp

namespace {

std::atomic<SoundPlayer*> installedPlayer{nullptr};

// The macOS system sounds and the freedesktop event sounds that stand in for them. Each keeps
// the mood of the original: a warning for Funk, a soft chime for Glass, an error for Basso.
constexpr std::pair<std::string_view, std::string_view> kNamedSounds[] = {
    {"Basso", "dialog-error"},
    {"Blow", "window-attention"},
    {"Bottle", "message"},
    {"Frog", "window-question"},
    {"Funk", "dialog-warning"},
    {"Glass", "message-new-instant"},
    {"Hero", "complete"},
    {"Morse", "phone-outgoing-busy"},
    {"Ping", "dialog-information"},
    {"Pop", "device-added"},
    {"Purr", "service-login"},
    {"Sosumi", "suspend-error"},
    {"Submarine", "alarm-clock-elapsed"},
    {"Tink", "audio-volume-change"},
};

// Numbered system sounds: the alert feed's long (1054) and short (1053) sounds, the live error
// alert's stand-in when its own sound cannot play (1050), the trade-entry chime's (1057), and the
// user's preferred alert (kSystemSoundID_UserPreferredAlert, 0x1000).
constexpr std::pair<int, std::string_view> kNumberedSounds[] = {
    {1050, "dialog-warning"},  // a warning, for a failure that blocks a live card
    {1053, "bell"},
    {1054, "message"},
    // Another chime than Glass's: a stand-in that is the same sound is missing whenever it is.
    {1057, "complete"},
    {0x1000, "bell"},
};

}  // namespace

std::optional<std::string> freedesktopSoundForName(const std::string& macName) {
  for (auto& [mac, freedesktop] : kNamedSounds)
    if (mac == macName) return std::string(freedesktop);
  return std::nullopt;
}

std::string freedesktopSoundForId(int soundId) {
  for (auto& [id, freedesktop] : kNumberedSounds)
    if (id == soundId) return std::string(freedesktop);
  return "bell";
}

bool soundThemesHave(const std::string& eventId) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (std::string name = eventId; !name.empty();) {
    names.push_back(name);
    const auto dash = name.rfind('-');
    if (dash == std::string::npos || dash == 0) break;
    name.resize(dash);
  }
  // The folders the sound library reads: the user's data folder, then the system's ones.
  std::vector<fs::path> folders{dataHome() / "sounds"};
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  for (std::string_view rest = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";;) {
    const auto colon = rest.find(':');
    if (const fs::path folder(rest.substr(0, colon)); folder.is_absolute())
      folders.push_back(folder / "sounds");
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  constexpr std::string_view kKinds[] = {".oga", ".ogg", ".wav"};
  for (const auto& folder : folders) {
    std::error_code ec;
    // <theme>/<output profile>/<language>/<name>.<kind>, each level but the name's optional.
    fs::recursive_directory_iterator it(
        folder,
        fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it.depth() >= 3) it.disable_recursion_pending();
      const fs::path& path = it->path();
      if (std::find(std::begin(kKinds), std::end(kKinds), path.extension().string()) != std::end(kKinds) &&
          std::find(names.begin(), names.end(), path.stem().string()) != names.end())
        return true;
    }
  }
  return false;
}

SoundPlayer& soundPlayer() {
  if (auto* player = installedPlayer.load()) return *player;
  return canberraSoundPlayer();
}

SoundPlayer* installSoundPlayer(SoundPlayer* player) {
  return installedPlayer.exchange(player);
}

}  // namespace brevants
