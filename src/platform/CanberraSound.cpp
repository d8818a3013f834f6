#include <canberra.h>

#include <filesystem>
#include <mutex>

#include "AppIdentity.h"
#include "platform/Clock.h"
#include "platform/Sound.h"
#include "platform/SoundDeviceBackoff.h"

namespace brevants {

namespace {

// libcanberra plays freedesktop event sounds through the desktop's sound server. Without one
// (no server, no audio device) opening or playing fails, which is reported as "not played". Its
// context is made and used on the sound queue only (SoundQueue), since each call may take a while.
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
    return played(ca_context_play(context_, kPlayId, CA_PROP_MEDIA_FILENAME, path.c_str(),
                                  CA_PROP_CANBERRA_VOLUME, "0.0", nullptr));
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
    return played(ca_context_play(context_, kPlayId, CA_PROP_EVENT_ID, eventId.c_str(),
                                  CA_PROP_CANBERRA_VOLUME, "0.0", CA_PROP_CANBERRA_CACHE_CONTROL, "never",
                                  nullptr));
  }

  // mutex_ held. Whether the device may be tried now, with the context open.
  bool mayTry() {
    if (!backoff_.mayTry(now())) return false;
    const int opened = open();
    if (opened != CA_SUCCESS) backoff_.failed(now(), ca_strerror(opened));
    return opened == CA_SUCCESS;
  }

  // mutex_ held.
  bool played(int result) {
    if (result == CA_SUCCESS)
      backoff_.succeeded();
    else
      backoff_.failed(now(), ca_strerror(result));
    return result == CA_SUCCESS;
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
  SoundDeviceBackoff backoff_;
  ca_context* context_ = nullptr;
  bool opened_ = false;
};

}  // namespace

SoundPlayer& canberraSoundPlayer() {
  static auto* player = new CanberraSound;  // immortal, like every process-wide service
  return *player;
}

}  // namespace brevants
