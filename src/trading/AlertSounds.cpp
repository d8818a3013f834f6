#include "trading/AlertSounds.h"

#include "platform/Console.h"
#include "platform/MainQueue.h"
#include "platform/Resources.h"

namespace brevants {

namespace {
constexpr int kAlertFallbackSound = 1050;
constexpr int kTradeEntryFallbackSound = 1057;
}  // namespace

std::optional<std::filesystem::path> alertSoundFile() {
  return applicationResource("alert.wav");
}

void playAlertSoundFile() {
  playAlertSoundFile(soundPlayer(), alertSoundFile());
}

void playAlertSoundFile(SoundPlayer& player, const std::optional<std::filesystem::path>& file) {
  if (!file) {
    player.playSystemSound(kAlertFallbackSound);
    return;
  }
  // The player keeps the sound going until the whole file has played.
  if (!player.playFile(file->string())) {
    consolePrint("❌ Failed to play alert sound: could not play " + file->string());
    player.playSystemSound(kAlertFallbackSound);
  }
}

void playTradeEntrySound() {
  playTradeEntrySound(soundPlayer());
}

void playTradeEntrySound(SoundPlayer& player) {
  runOnMain([&player] {
    if (!player.playNamed("Glass")) player.playSystemSound(kTradeEntryFallbackSound);
  });
}

MarketAlertSound& MarketAlertSound::shared() {
  static auto* sound = new MarketAlertSound;
  return *sound;
}

void MarketAlertSound::stop() {
  if (!isLooping) return;
  if (player) player->stopAll();
  player = nullptr;
  isLooping = false;
  consolePrint("🔕 Alert stopped");
}

}  // namespace brevants
