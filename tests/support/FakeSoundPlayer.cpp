#include "support/FakeSoundPlayer.h"

namespace brevants::testing {

bool FakeSoundPlayer::playNamed(const std::string& macName) {
  std::lock_guard lock(mutex_);
  if (missing_.contains(macName)) return false;
  played_.push_back("named:" + macName);
  return true;
}

bool FakeSoundPlayer::playSystemSound(int soundId) {
  std::lock_guard lock(mutex_);
  played_.push_back("system:" + std::to_string(soundId));
  return true;
}

bool FakeSoundPlayer::playFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  played_.push_back("file:" + path);
  return true;
}

void FakeSoundPlayer::stopAll() {
  std::lock_guard lock(mutex_);
  ++stops_;
}

void FakeSoundPlayer::setMissing(const std::string& macName) {
  std::lock_guard lock(mutex_);
  missing_.insert(macName);
}

std::vector<std::string> FakeSoundPlayer::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

int FakeSoundPlayer::stopCount() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

void FakeSoundPlayer::clear() {
  std::lock_guard lock(mutex_);
  played_.clear();
}

}  // namespace brevants::testing
