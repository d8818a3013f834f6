#include "platform/SpeechQueue.h"

namespace brevants {

SpeechQueue::SpeechQueue(std::function<SpeechSynthesizer&()> device, MakeUtterance makeUtterance)
    : device_(std::move(device)), makeUtterance_(std::move(makeUtterance)) {}

SpeechQueue::~SpeechQueue() = default;

void SpeechQueue::enqueue(std::string sentence) {
  enqueue(std::move(sentence), {}, {});
}

void SpeechQueue::enqueue(std::string sentence, StillWanted stillWanted, std::function<void()> onDropped) {
  bool wasSpeaking;
  {
    std::lock_guard lock(lock_);
    wasSpeaking = isSpeaking_;
    // Only a sentence that has to wait can go stale: one spoken at once is always spoken.
    if (!wasSpeaking && queue_.empty()) stillWanted = {};
    queue_.push_back({std::move(sentence), std::move(stillWanted), std::move(onDropped)});
    // Taken here, under the same lock: a sentence arriving from another thread before this one
    // reaches the device then waits, rather than being handed over beside it.
    isSpeaking_ = true;
  }
  if (!wasSpeaking) speakNext();
}

void SpeechQueue::speakNext() {
  std::string sentence;
  for (;;) {
    Waiting next;
    {
      std::lock_guard lock(lock_);
      if (queue_.empty()) {
        isSpeaking_ = false;
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
      isSpeaking_ = true;
    }
    // The test runs outside the lock: it may read state guarded elsewhere.
    if (!next.stillWanted || next.stillWanted()) {
      sentence = std::move(next.sentence);
      break;
    }
    if (next.onDropped) next.onDropped();
  }
  // The utterance is built and handed over after the lock is released.
  std::weak_ptr<bool> alive = alive_;
  device_().speak(makeUtterance_(std::move(sentence)), [this, alive](SpeechOutcome outcome) {
    if (alive.lock()) speechEnded(outcome);
  });
}

void SpeechQueue::speechEnded(SpeechOutcome outcome) {
  if (outcome == SpeechOutcome::cancelled) {
    // A cancel leaves the waiting sentences for the next enqueue to start.
    std::lock_guard lock(lock_);
    isSpeaking_ = false;
    return;
  }
  // Spoken, or could not be played (no audio device): either way the sentence is over and the
  // next one may go, so sentences never pile up behind a silent device.
  speakNext();
}

size_t SpeechQueue::waitingCount() const {
  std::lock_guard lock(lock_);
  return queue_.size();
}

bool SpeechQueue::isSpeaking() const {
  std::lock_guard lock(lock_);
  return isSpeaking_;
}

std::string spelledLetters(std::string_view word) {
  std::string out;
  for (size_t i = 0; i < word.size();) {
    size_t len = 1;
    while (i + len < word.size() && (static_cast<unsigned char>(word[i + len]) & 0xC0) == 0x80) ++len;
    if (!out.empty()) out += ". ";
    out.append(word.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace brevants
