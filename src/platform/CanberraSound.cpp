#include <canberra.h>

#include <filesystem>
#include <mutex>

#include "AppIdentity.h"
#include "platform/Sound.h"

namespace brevants {

namespace {

// libcanberra plays freedesktop event sounds through the desktop's sound server. Without one
// (no server, no audio device) opening or playing fails, which is reported as "not played".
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
    if (!open()) return false;
    return ca_context_play(context_, kPlayId, CA_PROP_MEDIA_FILENAME, path.c_str(), CA_PROP_CANBERRA_VOLUME,
                           "0.0", nullptr) == CA_SUCCESS;
  }

  void stopAll() override {
    std::lock_guard lock(mutex_);
    if (context_) ca_context_cancel(context_, kPlayId);
  }

 private:
  static constexpr uint32_t kPlayId = 1;

  bool playEvent(const std::string& eventId) {
    std::lock_guard lock(mutex_);
    if (!open()) return false;
    // Volume 0 dB is full volume; the event is not cached so a changed theme is picked up.
    return ca_context_play(context_, kPlayId, CA_PROP_EVENT_ID, eventId.c_str(), CA_PROP_CANBERRA_VOLUME,
                           "0.0", CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr) == CA_SUCCESS;
  }

  // Opens the context on first use and again after a failure, so a sound server that starts
  // later is found.
  bool open() {
    if (opened_) return true;
    if (!context_) {
      if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return false;
      }
      ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, identity::kProductName,
                              CA_PROP_APPLICATION_ID, identity::kBundleId, nullptr);
    }
    opened_ = ca_context_open(context_) == CA_SUCCESS;
    return opened_;
  }

  std::mutex mutex_;
  ca_context* context_ = nullptr;
  bool opened_ = false;
};

}  // namespace

SoundPlayer& canberraSoundPlayer() {
  static auto* player = new CanberraSound;  // immortal, like every process-wide service
  return *player;
}

}  // namespace brevants
