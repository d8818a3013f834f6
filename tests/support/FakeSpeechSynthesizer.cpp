/*
 * Keeps each utterance for inspection and queues its callback until finish() or stopSpeaking()
 * ends it, oldest first. The utterance log is not trimmed, so texts() still lists ended utterances
 * while waiting() counts the open ones.
 */
#include "support/FakeSpeechSynthesizer.h"

namespace brevants::testing {

void FakeSpeechSynthesizer::speak(Utterance utterance, std::function<void(SpeechOutcome)> done) {
  std::lock_guard lock(mutex_);
  utterances_.push_back(std::move(utterance));
  pending_.push_back(std::move(done));
}

void FakeSpeechSynthesizer::stopSpeaking() {
  // An utterance that a callback hands over during this loop is cancelled too.
  while (finish(SpeechOutcome::cancelled)) {
  }
}

bool FakeSpeechSynthesizer::isSpeaking() const {
  std::lock_guard lock(mutex_);
  return !pending_.empty();
}

bool FakeSpeechSynthesizer::finish(SpeechOutcome outcome) {
  std::function<void(SpeechOutcome)> done;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return false;
    done = std::move(pending_.front());
    pending_.pop_front();
  }
  // Called outside the lock: the listener may hand over the next utterance at once.
  if (done) done(outcome);
  // True even for an empty callback: an utterance was still ended.
  return true;
}

std::vector<Utterance> FakeSpeechSynthesizer::utterances() const {
  std::lock_guard lock(mutex_);
  return utterances_;
}

std::vector<std::string> FakeSpeechSynthesizer::texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& u : utterances_) out.push_back(u.text);
  return out;
}

size_t FakeSpeechSynthesizer::waiting() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace brevants::testing
