#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Speech.h"

namespace brevants {

// The sentences of one voice, handed to the speech device one at a time in arrival order. Every
// voice of the application speaks through the one device, which plays what it is handed in turn,
// so two voices never talk over each other. Sentences may come from any thread; the device
// reports on the main queue.
class SpeechQueue {
 public:
  // Builds the utterance of a sentence when its turn comes.
  using MakeUtterance = std::function<Utterance(std::string sentence)>;
  // Asked when a sentence's turn comes; false drops it unspoken (what it announces is over).
  using StillWanted = std::function<bool()>;

  SpeechQueue(std::function<SpeechSynthesizer&()> device, MakeUtterance makeUtterance);
  ~SpeechQueue();
  SpeechQueue(const SpeechQueue&) = delete;
  SpeechQueue& operator=(const SpeechQueue&) = delete;

  // Queues the sentence; speaks it at once when nothing of this voice is being spoken.
  void enqueue(std::string sentence);
  // The same, for a sentence that may go stale while it waits; `onDropped` runs (outside the
  // lock) when its turn comes after waiting and it is no longer wanted.
  void enqueue(std::string sentence, StillWanted stillWanted, std::function<void()> onDropped);
  // Hands the oldest waiting sentence to the device, or notes that nothing is being spoken.
  void speakNext();

  size_t waitingCount() const;
  // A sentence has been handed over and has neither finished nor been cancelled.
  bool isSpeaking() const;

 private:
  void speechEnded(SpeechOutcome outcome);

  std::function<SpeechSynthesizer&()> device_;
  MakeUtterance makeUtterance_;
  mutable std::mutex lock_;  // guards queue_ and isSpeaking_
  struct Waiting {
    std::string sentence;
    StillWanted stillWanted;  // empty: always wanted
    std::function<void()> onDropped;
  };
  std::deque<Waiting> queue_;
  bool isSpeaking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A word spelled for speech: every character its own item, punctuation included, joined by ". "
// ("AAPL" → "A. A. P. L"); a character is one UTF-8 sequence.
std::string spelledLetters(std::string_view word);

}  // namespace brevants
