/*
 * Plays two short sounds through the shared sound queue, each with a numbered system sound to fall
 * back on, and silences a looping alert. The work is handed over as a closure that the queue runs
 * with the player, so callers do not wait on the file lookup.
 */
#include "trading/AlertSounds.h"

#include "platform/Console.h"
#include "platform/Resources.h"
#include "platform/SoundQueue.h"

namespace brevants {

namespace {
constexpr int kAlertFallbackSound = 1050;
constexpr int kTradeEntryFallbackSound = 1057;
}  // namespace

std::optional<std::filesystem::path> alertSoundFile() {
  return applicationResource("alert.wav");
}

void playAlertSoundFile() {
  // Finding the file and playing it are both left to the sound queue.
  SoundQueue::shared().play(soundPlayer(),
                            [](SoundPlayer& player) { playAlertSoundFile(player, alertSoundFile()); });
}

// Both a missing file and a failed play end in the system sound, but only the failed play is
// printed.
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
  SoundQueue::shared().play(player, [](SoundPlayer& queued) {
    if (!queued.playNamed("Glass")) queued.playSystemSound(kTradeEntryFallbackSound);
  });
}

MarketAlertSound& MarketAlertSound::shared() {
  static auto* sound = new MarketAlertSound;
  return *sound;
}

// Does nothing unless a loop is flagged, and clears player only after the stop has been handed to
// the queue.
void MarketAlertSound::stop() {
  if (!isLooping) return;
  if (player) SoundQueue::shared().play(*player, [](SoundPlayer& queued) { queued.stopAll(); });
  player = nullptr;
  isLooping = false;
  consolePrint("🔕 Alert stopped");
}

}  // namespace brevants
