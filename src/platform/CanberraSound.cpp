#include <canberra.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "AppIdentity.h"
#include "platform/Clock.h"
#include "platform/Sound.h"
#include "platform/SoundDeviceBackoff.h"

namespace brevants {

namespace {

// libcanberra plays freedesktop event sounds through the desktop's sound server. Without one
// (no server, no audio device) opening or playing fails, which is reported as "not played", as is
// a sound the desktop's sound theme lacks. Its context is made and used on the sound queue only
// (SoundQueue), since each call may take a while.
class CanberraSound final : public SoundPlayer {
 public:
  bool playNamed(const std::string& macName) override {
    auto name = freedesktopSoundForName(macName);
    return name && playEvent(*name);
  }

  bool playSystemSound(int soundId) override { return playEvent(freedesktopSoundForId(soundId)); }

  bool playFile(const std::string& path) override {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::lock_guard lock(mutex_);
    if (!mayTry()) return false;
    // The file is there: when it is not found, the device is not.
    return played(ca_context_play(context_, kPlayId, CA_PROP_MEDIA_FILENAME, path.c_str(),
                                  CA_PROP_CANBERRA_VOLUME, "0.0", nullptr),
                  [] { return true; });
  }

  void stopAll() override {
    std::lock_guard lock(mutex_);
    if (context_) ca_context_cancel(context_, kPlayId);
  }

 private:
  static constexpr uint32_t kPlayId = 1;

  bool playEvent(const std::string& eventId) {
    std::lock_guard lock(mutex_);
    if (!mayTry()) return false;
    // Volume 0 dB is full volume; the event is not cached so a changed theme is picked up.
    return played(
        ca_context_play(context_, kPlayId, CA_PROP_EVENT_ID, eventId.c_str(), CA_PROP_CANBERRA_VOLUME, "0.0",
                        CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr),
        [&] { return soundThemesHave(eventId); });
  }

  // mutex_ held. Whether the device may be tried now, with the context open.
  bool mayTry() {
    if (!backoff_.mayTry(now())) return false;
    const int opened = open();
    if (opened != CA_SUCCESS) backoff_.failed(now(), ca_strerror(opened));
    return opened == CA_SUCCESS;
  }

  // mutex_ held. Only a failure of the device leaves it alone for a while: a sound the theme lacks
  // or a file that cannot be read says nothing about it, and the sounds after it still play.
  bool played(int result, const std::function<bool()>& soundIsThere) {
    if (result == CA_SUCCESS)
      backoff_.succeeded();
    else if (isDeviceFailure(result, soundIsThere))
      backoff_.failed(now(), ca_strerror(result));
    return result == CA_SUCCESS;
  }

  static bool isDeviceFailure(int result, const std::function<bool()>& soundIsThere) {
    switch (result) {
      case CA_ERROR_NOTFOUND:
        // Also what the ALSA backend reports for a missing sound card.
        return soundIsThere();
      case CA_ERROR_CORRUPT:
      case CA_ERROR_TOOBIG:
      case CA_ERROR_INVALID:
      case CA_ERROR_DISABLED:  // the desktop turned event sounds off
      case CA_ERROR_CANCELED:
        return false;
      default:
        return true;
    }
  }

  // Opens the context on first use and again after a failure, so a sound server that starts
  // later is found.
  int open() {
    if (opened_) return CA_SUCCESS;
    if (!context_) {
      if (const int made = ca_context_create(&context_); made != CA_SUCCESS) {
        context_ = nullptr;
        return made;
      }
      ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, identity::kProductName,
                              CA_PROP_APPLICATION_ID, identity::kBundleId, nullptr);
    }
    const int result = ca_context_open(context_);
    opened_ = result == CA_SUCCESS;
    return result;
  }

  std::mutex mutex_;
  SoundDeviceBackoff backoff_{"Sounds"};
  ca_context* context_ = nullptr;
  bool opened_ = false;
};

}  // namespace

SoundPlayer& canberraSoundPlayer() {
  static auto* player = new CanberraSound;  // immortal, like every process-wide service
  return *player;
}

}  // namespace brevants
