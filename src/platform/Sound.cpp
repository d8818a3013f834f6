#include "platform/Sound.h"

#include <atomic>
#include <string_view>
#include <utility>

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
    {1057, "message-new-instant"},  // the Glass chime's stand-in, so the fallback keeps its mood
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

SoundPlayer& soundPlayer() {
  if (auto* player = installedPlayer.load()) return *player;
  return canberraSoundPlayer();
}

SoundPlayer* installSoundPlayer(SoundPlayer* player) {
  return installedPlayer.exchange(player);
}

}  // namespace brevants
