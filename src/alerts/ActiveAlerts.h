#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "alerts/Brevant.h"
#include "platform/Published.h"

namespace brevants {

// The alerts shown until their dismissal time, newest first. A storm can keep tens of thousands
// of them active, so what the main thread does per alert never walks the list: look-ups go by id
// and by card, expiry goes in dismissal-time order, and observers are told what came and went
// instead of being handed the whole list.
//
// Main thread only, like a published field.
class ActiveAlerts {
 public:
  // What one change did. Observers are called synchronously after each change.
  struct Change {
    // True when the whole list was replaced (`set`): an observer rebuilds from the list itself,
    // and `added`/`removed` are empty.
    bool reset = false;
    // Alerts that became active, oldest first (the last one is now the newest of the list).
    std::vector<Brevant> added;
    // Ids that stopped being active (dismissed or expired), in the order they went.
    std::vector<std::string> removed;
  };
  using Observer = std::function<void(const Change&)>;

  class const_iterator {
   public:
    using Inner = std::map<uint64_t, Brevant, std::greater<>>::const_iterator;
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Brevant;
    using difference_type = std::ptrdiff_t;
    using pointer = const Brevant*;
    using reference = const Brevant&;
    const_iterator() = default;
    explicit const_iterator(Inner inner) : inner_(inner) {}
    reference operator*() const { return inner_->second; }
    pointer operator->() const { return &inner_->second; }
    const_iterator& operator++() {
      ++inner_;
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++inner_;
      return old;
    }
    const_iterator& operator--() {
      --inner_;
      return *this;
    }
    const_iterator operator--(int) {
      auto old = *this;
      --inner_;
      return old;
    }
    bool operator==(const const_iterator&) const = default;
    // The alert's place in the order alerts became active: larger is newer.
    uint64_t sequence() const { return inner_->first; }

   private:
    Inner inner_;
  };

  ActiveAlerts() = default;
  ActiveAlerts(const ActiveAlerts&) = delete;
  ActiveAlerts& operator=(const ActiveAlerts&) = delete;

  // Reads as a published field does (`feed.active.get().size()`).
  const ActiveAlerts& get() const { return *this; }

  size_t size() const;
  bool empty() const;
  // Newest first.
  const_iterator begin() const;
  const_iterator end() const;
  const Brevant& front() const;  // the newest; not on an empty list
  const Brevant& back() const;   // the oldest; not on an empty list

  const Brevant* find(std::string_view id) const;
  bool contains(std::string_view id) const;
  // The alert's place in the order alerts became active (larger is newer); nullopt when the id
  // is not active.
  std::optional<uint64_t> sequenceOf(std::string_view id) const;
  // The newest active alert of a card ("AAPL_5m"), or nullptr.
  const Brevant* newestOfCard(std::string_view cardKey) const;
  // How many alerts of the card are active.
  size_t countOfCard(std::string_view cardKey) const;
  // The earliest dismissal time among the active alerts.
  std::optional<Date> nextDismissal() const;

  // Adds `alert` as the newest; false (and nothing changes) when its id is already active.
  bool add(Brevant alert);
  // False when the id was not active.
  bool remove(std::string_view id);
  // Removes every alert whose dismissal time is at or before `t`, earliest first; the number
  // removed. One change for all of them.
  size_t removeDismissedBy(Date t);
  // Replaces the whole list (newest first); an id listed twice keeps its first (newest) entry.
  void set(std::vector<Brevant> newestFirst);
  // A copy, newest first (tests and tools; never per alert).
  std::vector<Brevant> toVector() const;

  [[nodiscard]] Subscription subscribe(Observer observer);

 private:
  // Looks texts up by std::string_view without making a std::string.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <typename V>
  using ByText = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

  void notify(const Change& change);
  // Enters `alert` as the newest into every index.
  const Brevant& insert(Brevant alert);
  // Takes the alert of `sequence` out of every index; returns it.
  Brevant erase(uint64_t sequence);

  uint64_t nextSequence_ = 1;
  std::map<uint64_t, Brevant, std::greater<>> bySequence_;  // newest first
  ByText<uint64_t> sequenceOfId_;
  std::set<std::pair<Date, uint64_t>> byDismissal_;
  ByText<std::set<uint64_t, std::greater<>>> sequencesOfCard_;  // newest first
  uint64_t nextObserverId_ = 1;
  std::shared_ptr<std::map<uint64_t, Observer>> observers_ = std::make_shared<std::map<uint64_t, Observer>>();
};

}  // namespace brevants
