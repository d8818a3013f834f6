/*
 * Holds the active alerts in one map that owns them, keyed by a rising sequence number, and three
 * indexes that lead from id, dismissal time and card to that number. insert and erase touch all
 * four together, so a number found in an index can be looked up in the map without a check. Each
 * public change first brings the indexes into agreement and then calls notify once, so observers
 * see a finished list.
 */
#include "alerts/ActiveAlerts.h"

#include <cassert>
#include <unordered_set>

#include "signals/Granularity.h"

namespace brevants {

size_t ActiveAlerts::size() const {
  return bySequence_.size();
}

bool ActiveAlerts::empty() const {
  return bySequence_.empty();
}

ActiveAlerts::const_iterator ActiveAlerts::begin() const {
  return const_iterator(bySequence_.begin());
}

ActiveAlerts::const_iterator ActiveAlerts::end() const {
  return const_iterator(bySequence_.end());
}

const Brevant& ActiveAlerts::front() const {
  assert(!empty());
  return bySequence_.begin()->second;
}

const Brevant& ActiveAlerts::back() const {
  assert(!empty());
  return std::prev(bySequence_.end())->second;
}

const Brevant* ActiveAlerts::find(std::string_view id) const {
  auto it = sequenceOfId_.find(id);
  return it == sequenceOfId_.end() ? nullptr : &bySequence_.at(it->second);
}

bool ActiveAlerts::contains(std::string_view id) const {
  return sequenceOfId_.contains(id);
}

std::optional<uint64_t> ActiveAlerts::sequenceOf(std::string_view id) const {
  auto it = sequenceOfId_.find(id);
  if (it == sequenceOfId_.end()) return std::nullopt;
  return it->second;
}

// The card's sequences are sorted largest first, so the first one is the newest alert.
const Brevant* ActiveAlerts::newestOfCard(std::string_view key) const {
  auto it = sequencesOfCard_.find(key);
  if (it == sequencesOfCard_.end() || it->second.empty()) return nullptr;
  return &bySequence_.at(*it->second.begin());
}

size_t ActiveAlerts::countOfCard(std::string_view key) const {
  auto it = sequencesOfCard_.find(key);
  return it == sequencesOfCard_.end() ? 0 : it->second.size();
}

std::optional<Date> ActiveAlerts::nextDismissal() const {
  if (byDismissal_.empty()) return std::nullopt;
  return byDismissal_.begin()->first;
}

bool ActiveAlerts::add(Brevant alert) {
  // Must come before insert: emplace would keep the old sequence for a repeated id while the other
  // indexes took a second entry.
  if (contains(alert.id)) return false;
  Change change;
  change.added.push_back(insert(std::move(alert)));
  notify(change);
  return true;
}

// The id must not be active yet. The alert is moved into the owning map last, because the lines
// before still read its fields. The returned reference points into a map node, so later inserts
// leave it valid.
const Brevant& ActiveAlerts::insert(Brevant alert) {
  const uint64_t sequence = nextSequence_++;
  sequenceOfId_.emplace(alert.id, sequence);
  byDismissal_.emplace(alert.dismissAt, sequence);
  sequencesOfCard_[cardKey(alert.symbol, alert.granularity)].insert(sequence);
  return bySequence_.emplace(sequence, std::move(alert)).first->second;
}

// The sequence must be active, since an empty node has no alert to read. Extracting the node keeps
// the alert alive while its id, dismissal time and card serve as keys to clear the other indexes.
Brevant ActiveAlerts::erase(uint64_t sequence) {
  auto node = bySequence_.extract(sequence);
  Brevant& alert = node.mapped();
  sequenceOfId_.erase(alert.id);
  byDismissal_.erase({alert.dismissAt, sequence});
  if (auto card = sequencesOfCard_.find(cardKey(alert.symbol, alert.granularity));
      card != sequencesOfCard_.end()) {
    card->second.erase(sequence);
    // A card's entry goes with its last alert, so the index holds just the cards that have active
    // alerts.
    if (card->second.empty()) sequencesOfCard_.erase(card);
  }
  return std::move(alert);
}

bool ActiveAlerts::remove(std::string_view id) {
  auto it = sequenceOfId_.find(id);
  if (it == sequenceOfId_.end()) return false;
  Change change;
  change.removed.push_back(erase(it->second).id);
  notify(change);
  return true;
}

size_t ActiveAlerts::removeDismissedBy(Date t) {
  Change change;
  // Entries sort by time and then sequence, so alerts due at the same moment leave oldest first.
  // The loop stops at the first one still to come.
  while (!byDismissal_.empty() && byDismissal_.begin()->first <= t)
    change.removed.push_back(erase(byDismissal_.begin()->second).id);
  if (change.removed.empty()) return 0;
  notify(change);
  return change.removed.size();
}

void ActiveAlerts::set(std::vector<Brevant> newestFirst) {
  // The sequence counter is not reset, so alerts of the new list get larger numbers than those of
  // the old one.
  bySequence_.clear();
  sequenceOfId_.clear();
  byDismissal_.clear();
  sequencesOfCard_.clear();
  // The newest entry of an id wins; the oldest alert takes the smallest sequence.
  std::unordered_set<std::string_view> seen;
  // The id views in the set and these pointers refer into newestFirst, so no alert may be moved
  // until the duplicates are sorted out.
  std::vector<Brevant*> kept;
  kept.reserve(newestFirst.size());
  for (Brevant& alert : newestFirst)
    if (seen.insert(alert.id).second) kept.push_back(&alert);
  // Runs backwards so the newest gets the largest number: from A, B, A the first A and B are kept,
  // then B goes in before A.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) insert(std::move(**it));
  Change change;
  change.reset = true;
  notify(change);
}

std::vector<Brevant> ActiveAlerts::toVector() const {
  return {begin(), end()};
}

Subscription ActiveAlerts::subscribe(Observer observer) {
  const uint64_t id = nextObserverId_++;
  (*observers_)[id] = std::move(observer);
  // A weak reference lets a subscription outlive the list: ending it then does nothing.
  std::weak_ptr<std::map<uint64_t, Observer>> weak = observers_;
  return Subscription([weak, id] {
    if (auto observers = weak.lock()) observers->erase(id);
  });
}

void ActiveAlerts::notify(const Change& change) {
  // Copied so an observer may unsubscribe (or subscribe) while being called.
  auto snapshot = *observers_;
  // The check skips an observer that an earlier one has just unsubscribed; one added during the
  // calls first hears of the next change.
  for (auto& [id, fn] : snapshot)
    if (observers_->contains(id)) fn(change);
}

}  // namespace brevants
