#include "trading/SessionActivityStore.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/FailedSave.h"
#include "platform/Files.h"
#include "platform/KeepBeforeReplace.h"
#include "platform/Preferences.h"
#include "platform/QuitFlush.h"
#include "storage/AppFolder.h"
#include "trading/CardBacktestReplay.h"

namespace brevants {

namespace {

using json = nlohmann::json;

// Stable, ascending by time. A replay's events arrive nearly in order and are large, so the sort
// orders small (time, position) keys and moves each event once.
void sortByTime(std::vector<TradeActivityEvent>& events) {
  const auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
  if (std::is_sorted(events.begin(), events.end(), byTime)) return;
  std::vector<std::pair<Date, std::uint32_t>> keys;
  keys.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i)
    keys.emplace_back(events[i].time, static_cast<std::uint32_t>(i));
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TradeActivityEvent> sorted;
  sorted.reserve(events.size());
  for (const auto& [time, index] : keys) sorted.push_back(std::move(events[index]));
  events.swap(sorted);
}

// Adds one event where a stable sort by time would put it: after every event at its time. Events
// arrive nearly in order, so this is an append; a list found out of order is sorted once.
void insertByTime(std::vector<TradeActivityEvent>& events, TradeActivityEvent event) {
  const auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
  if (events.empty() || !(event.time < events.back().time)) {
    events.push_back(std::move(event));
    return;
  }
  if (!std::is_sorted(events.begin(), events.end(), byTime)) {
    events.push_back(std::move(event));
    sortByTime(events);
    return;
  }
  const auto at = std::upper_bound(events.begin(), events.end(), event,
                                   [](const auto& a, const auto& b) { return a.time < b.time; });
  events.insert(at, std::move(event));
}

// The stored form of the live list. A number JSON cannot carry (NaN, infinity) is left out where
// the field is optional and drops the event where it is not, so one bad figure never blocks the save.
std::string encodeSnapshot(Date savedAt, const std::vector<TradeActivityEvent>& events) {
  json stored = json::array();
  for (const auto& event : events) {
    if (!std::isfinite(event.time.epoch())) continue;
    json item = {{"id", event.id.uuidString()},
                 {"time", event.time.sinceReferenceDate()},
                 {"symbol", event.symbol},
                 {"granularity", event.granularity},
                 {"patternRaw", rawValue(event.pattern)},
                 {"kind", rawValue(event.kind)},
                 {"isWin", event.isWin}};
    if (event.profit && std::isfinite(*event.profit)) item["profit"] = *event.profit;
    if (event.entryTime && std::isfinite(event.entryTime->epoch()))
      item["entryTime"] = event.entryTime->sinceReferenceDate();
    if (event.forgoneReason) item["forgoneReason"] = rawValue(*event.forgoneReason);
    if (event.side) item["side"] = *event.side;
    stored.push_back(std::move(item));
  }
  json snapshot = {{"savedAt", savedAt.sinceReferenceDate()}, {"events", std::move(stored)}};
  return snapshot.dump(-1, ' ', false, json::error_handler_t::replace);
}

struct DecodedSnapshot {
  Date savedAt;
  std::vector<TradeActivityEvent> events;
  // Events that could not be read, named for the console: the next save leaves them out.
  std::vector<std::string> skipped;
};

// A key that must hold a value of one type; a missing key or another type fails the event.
template <typename Check>
const json* required(const json& object, const char* key, Check check) {
  const auto found = object.find(key);
  if (found == object.end() || !check(*found)) return nullptr;
  return &*found;
}

// An optional key: absent or null reads as nothing; another type fails the event.
template <typename Check>
bool optionalField(const json& object, const char* key, Check check, const json*& out) {
  out = nullptr;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!check(*found)) return false;
  out = &*found;
  return true;
}

bool isWholeNumber(const json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  const double number = value.get<double>();
  return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18;
}

// One stored event, or nothing when it cannot be read (a missing or mistyped key, an id that is no
// UUID, a pattern or kind this build does not know).
std::optional<TradeActivityEvent> decodeEvent(const json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto isNumber = [](const json& v) { return v.is_number(); };
  const auto isString = [](const json& v) { return v.is_string(); };
  const json* id = required(item, "id", isString);
  const json* time = required(item, "time", isNumber);
  const json* symbol = required(item, "symbol", isString);
  const json* granularity = required(item, "granularity", isString);
  const json* patternRaw = required(item, "patternRaw", isWholeNumber);
  const json* kind = required(item, "kind", isString);
  const json* isWin = required(item, "isWin", [](const json& v) { return v.is_boolean(); });
  const json *profit, *entryTime, *forgoneReason, *side;
  if (!id || !time || !symbol || !granularity || !patternRaw || !kind || !isWin ||
      !optionalField(item, "profit", isNumber, profit) ||
      !optionalField(item, "entryTime", isNumber, entryTime) ||
      !optionalField(item, "forgoneReason", isString, forgoneReason) ||
      !optionalField(item, "side", isString, side))
    return std::nullopt;
  const auto parsedId = parseRecordId(id->get<std::string>());
  const auto pattern = patternFromRawValue(static_cast<int64_t>(patternRaw->get<double>()));
  const auto parsedKind = activityKindFromRaw(kind->get<std::string>());
  if (!parsedId || !pattern || !parsedKind) return std::nullopt;
  TradeActivityEvent event;
  event.id = *parsedId;
  event.time = Date::fromReferenceDate(time->get<double>());
  event.symbol = symbol->get<std::string>();
  event.granularity = granularity->get<std::string>();
  event.pattern = *pattern;
  event.kind = *parsedKind;
  event.isWin = isWin->get<bool>();
  if (profit) event.profit = profit->get<double>();
  if (entryTime) event.entryTime = Date::fromReferenceDate(entryTime->get<double>());
  if (forgoneReason) event.forgoneReason = forgoneReasonFromRaw(forgoneReason->get<std::string>());
  if (side) event.side = side->get<std::string>();
  return event;
}

// Nothing when the file is no snapshot at all; otherwise its readable events, each unreadable
// one skipped and named.
std::optional<DecodedSnapshot> decodeSnapshot(const std::string& text) {
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  const json* savedAt = required(root, "savedAt", [](const json& v) { return v.is_number(); });
  const json* events = required(root, "events", [](const json& v) { return v.is_array(); });
  if (!savedAt || !events) return std::nullopt;

  DecodedSnapshot decoded{Date::fromReferenceDate(savedAt->get<double>()), {}, {}};
  for (std::size_t i = 0; i < events->size(); ++i) {
    const json& item = (*events)[i];
    if (auto event = decodeEvent(item)) {
      decoded.events.push_back(std::move(*event));
      continue;
    }
    const auto id = item.is_object() ? item.value("id", json()) : json();
    decoded.skipped.push_back(fmt::format("event {} of {}{}", i + 1, events->size(),
                                          id.is_string() ? " (id " + id.get<std::string>() + ")" : ""));
  }
  return decoded;
}

}  // namespace

// The store's queue's side of the live file: its own copy of the live list, which every save
// encodes, and what the last file operation found.
struct SessionActivityStore::LiveFile {
  std::vector<TradeActivityEvent> events;  // ascending by time, as the main thread's list
  RecordIdSet ids;
  std::filesystem::path path;
  bool saveDue = false;
  FailedSave failedSave{"live activity"};
  bool unreadableLeftInPlace = false;  // an unreadable file that could not be moved aside stays
  KeepBeforeReplace keepBeforeReplace{"Live activity file held events that could not be read"};

  void add(TradeActivityEvent event) {
    if (!ids.insert(event.id)) return;
    insertByTime(events, std::move(event));
    saveDue = true;
  }

  std::optional<DecodedSnapshot> load() {
    files::remove(path.parent_path() / "backtest_activity.json");
    if (!files::exists(path)) return std::nullopt;
    auto text = files::read(path);
    auto decoded = text ? decodeSnapshot(*text) : std::nullopt;
    if (!decoded) {
      keepUnreadableFileAside();
      return std::nullopt;
    }
    for (const auto& skipped : decoded->skipped)
      consolePrint(fmt::format("⚠️ Live activity {} could not be read and is left out", skipped));
    // The next save would drop those events for good: the file as read is kept aside first.
    if (!decoded->skipped.empty()) keepBeforeReplace.loadLeftRecordsOut(path, std::move(*text));
    // An id the file holds twice is kept once, here and on the main thread alike.
    std::erase_if(decoded->events, [&](const auto& event) { return !ids.insert(event.id); });
    events = decoded->events;
    return decoded;
  }

  // The next save would replace it: it is kept aside instead, and the user is told where.
  void keepUnreadableFileAside() {
    if (const auto aside = files::moveAside(path)) {
      consolePrint(fmt::format("⚠️ Live activity file could not be read; kept as {}", aside->string()));
      return;
    }
    unreadableLeftInPlace = true;
    consolePrint(fmt::format(
        "⚠️ Live activity file could not be read or moved aside; live activity is not saved: {}",
        path.string()));
  }

  struct SaveOutcome {
    std::optional<Date> savedAt;       // the file was written
    std::optional<double> retryAfter;  // the write failed: the seconds to wait before the next try
  };

  // The saved time moves only when the file was written. A write that fails leaves the file as
  // it was and the save due, for the next event, the retry and the quit flush.
  SaveOutcome saveIfDue() {
    if (!saveDue) return {};
    saveDue = false;
    if (unreadableLeftInPlace) return {};
    if (auto refused = keepBeforeReplace.beforeReplacing(path)) {
      saveDue = true;
      return {std::nullopt, failedSave.failed(*refused)};
    }
    const Date savedAt = now();
    if (auto written = files::writeAtomically(path, encodeSnapshot(savedAt, events)); !written) {
      saveDue = true;
      return {std::nullopt, failedSave.failed(written.error())};
    }
    failedSave.succeeded();
    return {savedAt, std::nullopt};
  }
};

SessionActivityStore& SessionActivityStore::shared() {
  static auto* store = new SessionActivityStore();
  return *store;
}

SessionActivityStore::SessionActivityStore(BacktestHooks hooks)
    : hooks_(std::move(hooks)),
      liveFile_(std::make_shared<LiveFile>()),
      self_(std::make_shared<SessionActivityStore*>(this)) {
  savePath_ = liveActivityFileURL();
  liveFile_->path = savePath_;
  loadLiveEvents();
  addQuitFlush(self_, [weak = std::weak_ptr(self_)] {
    if (const auto self = weak.lock()) (*self)->finishPendingSave();
  });
}

SessionActivityStore::~SessionActivityStore() {
  persistWorkItem_.cancel();
  retryWorkItem_.cancel();
  backtestUIPublishWorkItem_.cancel();
  self_.reset();
}

void SessionActivityStore::setBacktestHooks(BacktestHooks hooks) {
  hooks_ = std::move(hooks);
}

std::filesystem::path SessionActivityStore::activityDirectoryURL() {
  auto folder = appSupportURL("Activity");
  files::createDirectories(folder);
  return folder;
}

std::filesystem::path SessionActivityStore::liveActivityFileURL() {
  const bool liveGateway = preferences().integer("ibkr_gatewayPort") == 4001;
  return activityDirectoryURL() / (liveGateway ? "live_activity_live.json" : "live_activity.json");
}

void SessionActivityStore::postToMain(std::function<void(SessionActivityStore&)> fn) {
  mainQueue().post([weak = std::weak_ptr(self_), fn = std::move(fn)] {
    if (const auto self = weak.lock()) fn(**self);
  });
}

void SessionActivityStore::record(TradeActivityEvent event, bool isBacktest) {
  if (isBacktest && isReplayingCardBacktestNow()) {
    std::lock_guard lock(backtestBufferLock_);
    // A repeated id is dropped by the merge at the end of the replay, which keeps the first copy;
    // checking here as well would cost every recording a set lookup under the lock.
    // A replay records about as many events as the one before: room for them is made at once.
    if (backtestIngestBuffer_.empty()) backtestIngestBuffer_.reserve(ingestCapacityHint_);
    backtestIngestBuffer_.push_back(std::move(event));
    return;
  }
  // A live event reaches the file's copy of the list straight away, so it is saved at quit even
  // when the main thread never took it in; once the last quit flush has saved the file, it is
  // neither kept nor shown.
  if (!isBacktest && !liveGate_.pass([&] { queue_.async([file = liveFile_, event] { file->add(event); }); }))
    return;
  postToMain([event = std::move(event), isBacktest](SessionActivityStore& store) mutable {
    store.appendEvent(std::move(event), isBacktest);
  });
}

void SessionActivityStore::appendEvent(TradeActivityEvent event, bool isBacktest) {
  if (!isBacktest) {
    if (!liveIds_.insert(event.id)) return;
    liveEvents.modify([&](auto& events) { insertByTime(events, std::move(event)); });
    schedulePersist();
    return;
  }
  const auto& current = backtestEvents.get();
  if (std::any_of(current.begin(), current.end(), [&](const auto& held) { return held.id == event.id; }))
    return;
  auto events = current;
  events.push_back(std::move(event));
  sortByTime(events);
  backtestEvents.set(std::move(events));
}

void SessionActivityStore::schedulePersist() {
  persistWorkItem_.cancel();
  if (auto path = liveActivityFileURL(); path != savePath_) {
    savePath_ = path;
    queue_.async([file = liveFile_, path = std::move(path)] { file->path = path; });
  }
  persistWorkItem_ = saveAfter(kPersistDelaySeconds);
}

// On the store's queue once `seconds` have passed: the save, if one is due. A save that fails is
// tried again after the wait it asks for (or sooner, with the next event).
TimerToken SessionActivityStore::saveAfter(double seconds) {
  return queue_.asyncAfter(seconds, [file = liveFile_, weak = std::weak_ptr(self_)] {
    const auto outcome = file->saveIfDue();
    if (!outcome.savedAt && !outcome.retryAfter) return;
    mainQueue().post([weak, outcome] {
      const auto self = weak.lock();
      if (!self) return;
      auto& store = **self;
      if (outcome.savedAt) {
        store.liveSavedAt.set(*outcome.savedAt);
        return;
      }
      store.retryWorkItem_.cancel();
      store.retryWorkItem_ = store.saveAfter(*outcome.retryAfter);
    });
  });
}

void SessionActivityStore::waitForPendingWrites() {
  queue_.sync([] {});
}

void SessionActivityStore::finishPendingSave() {
  // The saved time is not published: the process is on its way out.
  liveGate_.closeIfEnding();
  queue_.sync([file = liveFile_] { (void)file->saveIfDue(); });
}

void SessionActivityStore::loadLiveEvents() {
  queue_.async([file = liveFile_, weak = std::weak_ptr(self_)] {
    auto decoded = file->load();
    if (!decoded) return;
    // The ids go along, so the main thread takes the list without a walk over it.
    mainQueue().post([weak, decoded = std::move(*decoded), ids = file->ids]() mutable {
      if (const auto self = weak.lock())
        (*self)->adoptLoadedEvents(std::move(decoded.events), std::move(ids), decoded.savedAt);
    });
  });
}

// The file's events come first, in file order; live events recorded while it loaded follow them
// by time.
void SessionActivityStore::adoptLoadedEvents(std::vector<TradeActivityEvent> loaded, RecordIdSet loadedIds,
                                             Date savedAt) {
  for (const auto& event : liveEvents.get())
    if (loadedIds.insert(event.id)) insertByTime(loaded, event);
  liveIds_ = std::move(loadedIds);
  liveEvents.set(std::move(loaded));
  liveSavedAt.set(savedAt);
}

void SessionActivityStore::beginBacktestSession() {
  hooks_.clearPositionRegistry();
  {
    std::lock_guard lock(backtestBufferLock_);
    backtestIngestBuffer_.clear();
  }
  postToMain([](SessionActivityStore& store) { store.resetBacktestEvents(); });
}

void SessionActivityStore::resetBacktestEvents() {
  cancelBacktestUIPublish();
  pendingBacktestEvents_.reset();
  backtestEvents.set({});
  backtestSessionStartedAt.set(now());
  hooks_.clearEquityCurveCache();
}

void SessionActivityStore::flushBacktestIngestBuffer() {
  std::vector<TradeActivityEvent> taken;
  {
    std::lock_guard lock(backtestBufferLock_);
    taken.swap(backtestIngestBuffer_);
    if (!taken.empty()) ingestCapacityHint_ = taken.size();
  }
  handOverBacktestEvents(std::move(taken));
}

void SessionActivityStore::handOverBacktestEvents(std::vector<TradeActivityEvent> events) {
  if (events.empty()) return;
  if (isMainThread()) {
    mergeBacktestEvents(std::move(events));
    return;
  }
  // Posted, not waited for: a worker never blocks on the main thread, and main-queue order puts
  // the merge before anything the replay posts after it.
  postToMain([events = std::move(events)](SessionActivityStore& store) mutable {
    store.mergeBacktestEvents(std::move(events));
  });
}

void SessionActivityStore::mergeBacktestEvents(std::vector<TradeActivityEvent> events) {
  // The waiting list is replaced by the result either way, so it is taken rather than copied.
  std::vector<TradeActivityEvent> merged =
      pendingBacktestEvents_ ? std::move(*pendingBacktestEvents_) : backtestEvents.get();
  RecordIdSet ids(merged.size() + events.size());
  for (const auto& event : merged) ids.insert(event.id);
  // The first copy of each new id stays, compacted in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events.size(); ++i)
    if (ids.insert(events[i].id)) {
      if (kept != i) events[kept] = std::move(events[i]);
      ++kept;
    }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(kept), events.end());
  if (merged.empty()) {
    merged = std::move(events);
  } else {
    merged.reserve(merged.size() + events.size());
    std::move(events.begin(), events.end(), std::back_inserter(merged));
  }
  sortByTime(merged);
  if (hooks_.isRunAllRunning()) {
    scheduleBacktestUIPublish(std::move(merged));
    return;
  }
  cancelBacktestUIPublish();
  pendingBacktestEvents_.reset();
  backtestEvents.set(std::move(merged));
}

void SessionActivityStore::scheduleBacktestUIPublish(std::vector<TradeActivityEvent> events) {
  pendingBacktestEvents_ = std::move(events);
  if (backtestUIPublishWorkItem_) return;  // the scheduled publish carries the newest list
  backtestUIPublishWorkItem_ =
      mainQueue().postAfter(kRunAllPublishIntervalSeconds, [weak = std::weak_ptr(self_)] {
        const auto self = weak.lock();
        if (!self) return;
        auto& store = **self;
        store.backtestUIPublishWorkItem_ = TimerToken();
        if (store.pendingBacktestEvents_) {
          store.backtestEvents.set(std::move(*store.pendingBacktestEvents_));
          store.pendingBacktestEvents_.reset();
        }
      });
}

void SessionActivityStore::cancelBacktestUIPublish() {
  backtestUIPublishWorkItem_.cancel();
  backtestUIPublishWorkItem_ = TimerToken();
}

const std::optional<std::vector<TradeActivityEvent>>& SessionActivityStore::pendingBacktestEvents() const {
  return pendingBacktestEvents_;
}

const std::vector<TradeActivityEvent>& SessionActivityStore::newestBacktestEvents() const {
  return pendingBacktestEvents_ ? *pendingBacktestEvents_ : backtestEvents.get();
}

void recordLiveTradeDate(const TradeDates& record, const std::string& granularity,
                         std::optional<double> profit) {
  TradeDateList::shared().append(record);
  SessionActivityStore::shared().record(TradeActivityEvent::fromTradeDates(record, granularity, profit),
                                        false);
}

void recordBacktestTradeDate(const TradeDates& record, const std::string& granularity,
                             std::optional<double> profit) {
  SessionActivityStore::shared().record(TradeActivityEvent::fromTradeDates(record, granularity, profit),
                                        true);
}

}  // namespace brevants
