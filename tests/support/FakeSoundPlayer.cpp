/*
 * Logs sound requests and the thread each arrived on, under one mutex, instead of playing
 * anything. The readers and clear() wait for the shared SoundQueue first, so sounds queued earlier
 * are already in the log. They wait before locking, because a queued play call needs the same
 * mutex to finish.
 */
#include "support/FakeSoundPlayer.h"

#include "platform/SoundQueue.h"

namespace brevants::testing {

FakeSoundPlayer::~FakeSoundPlayer() {
  SoundQueue::shared().release(*this);
}

bool FakeSoundPlayer::playNamed(const std::string& macName) {
  std::lock_guard lock(mutex_);
  threads_.push_back(std::this_thread::get_id());
  // The thread is already logged, so a missing name lengthens threads_ but not played_.
  if (missing_.contains(macName)) return false;
  played_.push_back("named:" + macName);
  return true;
}

bool FakeSoundPlayer::playSystemSound(int soundId) {
  record("system:" + std::to_string(soundId));
  return true;
}

bool FakeSoundPlayer::playFile(const std::string& path) {
  record("file:" + path);
  return true;
}

void FakeSoundPlayer::record(const std::string& sound) {
  std::lock_guard lock(mutex_);
  threads_.push_back(std::this_thread::get_id());
  played_.push_back(sound);
}

void FakeSoundPlayer::stopAll() {
  std::lock_guard lock(mutex_);
  threads_.push_back(std::this_thread::get_id());
  ++stops_;
}

void FakeSoundPlayer::setMissing(const std::string& macName) {
  std::lock_guard lock(mutex_);
  missing_.insert(macName);
}

std::vector<std::string> FakeSoundPlayer::played() const {
  SoundQueue::shared().waitUntilPlayed();
  std::lock_guard lock(mutex_);
  return played_;
}

std::vector<std::thread::id> FakeSoundPlayer::threads() const {
  SoundQueue::shared().waitUntilPlayed();
  std::lock_guard lock(mutex_);
  return threads_;
}

int FakeSoundPlayer::stopCount() const {
  SoundQueue::shared().waitUntilPlayed();
  std::lock_guard lock(mutex_);
  return stops_;
}

void FakeSoundPlayer::clear() {
  SoundQueue::shared().waitUntilPlayed();
  std::lock_guard lock(mutex_);
  // Missing names and the stop count survive a clear.
  played_.clear();
  threads_.clear();
}

}  // namespace brevants::testing
