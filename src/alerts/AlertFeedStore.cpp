#include "alerts/AlertFeedStore.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "alerts/AlertSessionLog.h"
#include "alerts/AlertVoiceSuite.h"
#include "alerts/PhoneAlertsStore.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/QuitFlush.h"
#include "platform/SoundQueue.h"
#include "signals/Granularity.h"
#include "storage/AppFolder.h"

namespace brevants {

namespace {

constexpr int kLongAlertSystemSound = 1054;
constexpr int kShortAlertSystemSound = 1053;

}  // namespace

AlertFeedStore& AlertFeedStore::shared() {
  static AlertFeedStore* store = new AlertFeedStore(
      Environment{{},
                  Delivery{
                      [](const Brevant& a) {
                        // A sentence whose alert the user has dismissed by its turn is not spoken.
                        AlertVoiceSuite::shared().announce(
                            a, [id = a.id] { return AlertFeedStore::shared().isActive(id); });
                      },
                      [] { return AlertVoiceSuite::shared().isEnabled.get(); },
                      [](const Brevant& a) { AlertSessionLog::alertFired(a); },
                      [](const Brevant& a) { composePhoneAlert(a, PhoneAlertsStore::shared()); },
                  },
                  nullptr});
  return *store;
}

std::filesystem::path AlertFeedStore::historyFileURL() {
  return appSupportURL("AlertHistory.json");
}

AlertFeedStore::AlertFeedStore(Environment environment)
    : historyFile_(environment.historyFile.empty() ? historyFileURL() : std::move(environment.historyFile)),
      delivery_(std::move(environment.delivery)),
      sounds_(environment.sounds) {
  auto loaded = loadHistory();
  moveAsideBeforeWrite_ = loaded.undecodable;
  if (loaded.textWithRecordsLeftOut)
    keepBeforeReplace_.loadLeftRecordsOut(historyFile_, std::move(*loaded.textWithRecordsLeftOut));
  setHistory(std::move(loaded.alerts));
  std::weak_ptr<bool> weak = life_;
  timer_ = mainQueue().repeat(1.0, [this, weak] {
    if (weak.lock()) dropExpired();
  });
  // The newest history may still wait for the save queue when the process quits, or a write that
  // failed may still be pending.
  addQuitFlush(life_, [this, weak] {
    if (weak.lock()) writeNewestNow();
  });
}

AlertFeedStore::~AlertFeedStore() {
  timer_.cancel();
  retryTimer_.cancel();
  life_.reset();
}

void AlertFeedStore::setHistory(std::vector<Brevant> newestFirst) {
  if (newestFirst.size() > size_t(maxHistory)) newestFirst.resize(size_t(maxHistory));
  historyIds_.clear();
  for (const Brevant& alert : newestFirst) ++historyIds_[alert.id];
  newestHistory_ = chainOf(newestFirst);
  history_.set(std::move(newestFirst));
}

void AlertFeedStore::replaceHistory(std::vector<Brevant> newestFirst) {
  setHistory(std::move(newestFirst));
  newestRecords_.hand(newestHistory_, [this] { saveHistory(); });
}

void AlertFeedStore::publish(const Brevant& alert) {
  if (active.contains(alert.id)) return;
  const bool isNew = !historyIds_.contains(alert.id);
  // The history the file will hold is handed over before anything is shown: once the last quit
  // flush has written the file, an alert is neither shown nor announced.
  HistoryChain newest;
  if (isNew) newest = linkedInFront(alert, newestHistory_);
  if (isNew ? !newestRecords_.hand(newest, [this] { saveHistory(); }) : newestRecords_.isClosed()) return;
  active.add(alert);
  if (isNew) {
    history_.modify([&](auto& list) {
      list.insert(list.begin(), alert);
      ++historyIds_[alert.id];
      while (list.size() > size_t(maxHistory)) {
        if (auto it = historyIds_.find(list.back().id); it != historyIds_.end() && --it->second <= 0)
          historyIds_.erase(it);
        list.pop_back();
      }
    });
    // Links past the history's end are let go once they outnumber it: one relinking per
    // maxHistory alerts.
    newestHistory_ = newest->length > 2 * size_t(maxHistory) ? chainOf(history_.get()) : std::move(newest);
  }
  if (delivery_.announce) delivery_.announce(alert);
  playNewAlertSound(alert);
  if (delivery_.logAlert) delivery_.logAlert(alert);
  if (delivery_.relayToPhone) delivery_.relayToPhone(alert);
}

void AlertFeedStore::playNewAlertSound(const Brevant& alert) {
  const bool voiceOn = delivery_.isVoiceEnabled ? delivery_.isVoiceEnabled() : false;
  if (voiceOn) return;
  const int sound = alert.side == Brevant::Side::long_ ? kLongAlertSystemSound : kShortAlertSystemSound;
  // Off the main thread, and once per side for a burst of alerts published in one turn.
  SoundQueue::shared().playOncePerTurn(sounds_ ? *sounds_ : soundPlayer(),
                                       fmt::format("alert system sound {}", sound),
                                       [sound](SoundPlayer& player) { player.playSystemSound(sound); });
}

bool AlertFeedStore::isActive(const std::string& alertId) const {
  return active.contains(alertId);
}

void AlertFeedStore::performOnMain(const std::string& alertId) {
  std::weak_ptr<bool> weak = life_;
  mainQueue().post([this, weak, alertId] {
    if (weak.lock()) removeActive(alertId);
  });
}

void AlertFeedStore::removeActive(const std::string& alertId) {
  active.remove(alertId);
}

void AlertFeedStore::dropExpired() {
  active.removeDismissedBy(now());
}

Date AlertFeedStore::startOfToday(Date t) {
  return TimeZone::local().startOfDay(t);
}

std::map<std::string, AlertCardHistorySummary> AlertFeedStore::todaySummaries(Date t) const {
  const Date today = startOfToday(t);
  std::map<std::string, AlertCardHistorySummary> result;
  for (const auto& alert : history.get()) {
    auto [it, isNew] = result.try_emplace(cardKey(alert.symbol, alert.granularity));
    auto& summary = it->second;
    if (isNew) {
      summary.lastSide = alert.side;
      summary.lastAt = alert.createdAt;
    }
    summary.totalCount += 1;
    if (alert.createdAt >= today) summary.todayCount += 1;
  }
  return result;
}

AlertFeedStore::Loaded AlertFeedStore::loadHistory() const {
  auto data = files::read(historyFile_);
  // A file that is there but cannot be read (no permission, a folder) is no empty history: it
  // is moved aside before the first write, like one that does not parse.
  Loaded loaded;
  if (!data) {
    loaded.undecodable = files::exists(historyFile_);
    return loaded;
  }
  const auto json = nlohmann::json::parse(*data, nullptr, false);
  if (json.is_discarded() || !json.is_array()) {
    loaded.undecodable = true;
    return loaded;
  }
  // One record that cannot be read costs that record only; the user is told which it was, and the
  // file as read is kept aside before the next write leaves it out.
  loaded.alerts.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    const auto record = BrevantRecord::fromJSON(json[i]);
    auto alert = record ? record->toAlert() : std::nullopt;
    if (alert) {
      loaded.alerts.push_back(std::move(*alert));
      continue;
    }
    const auto id = json[i].is_object() ? json[i].value("id", nlohmann::json()) : nlohmann::json();
    consolePrint(fmt::format("⚠️ Alert history record {} of {}{} could not be read and is left out",
                             i + 1, json.size(),
                             id.is_string() ? " (id " + id.get<std::string>() + ")" : ""));
  }
  if (loaded.alerts.size() < json.size()) loaded.textWithRecordsLeftOut = std::move(*data);
  return loaded;
}

void AlertFeedStore::saveHistory() {
  saveQueue_.async([this, weak = std::weak_ptr<bool>(life_)] {
    if (auto newest = newestRecords_.take()) writeOrKeepPending(std::move(*newest), weak);
  });
}

void AlertFeedStore::writeOrKeepPending(HistoryChain history, const std::weak_ptr<bool>& life) {
  const auto failure = writeHistory(recordsOf(history, size_t(maxHistory)), historyFile_);
  if (!failure) {
    failedSave_.succeeded();
    return;
  }
  // The file on disk is still the last one written whole. These records stay pending: the next
  // alert, a retry a little later and the quit flush write them again.
  const double wait = failedSave_.failed(*failure);
  newestRecords_.keepPending(std::move(history));
  if (life.expired() || !hasMainQueue()) return;
  mainQueue().post([this, life, wait] {
    if (life.lock()) scheduleRetry(wait);
  });
}

void AlertFeedStore::scheduleRetry(double seconds) {
  if (retryTimer_.isValid()) return;
  std::weak_ptr<bool> weak = life_;
  retryTimer_ = mainQueue().postAfter(seconds, [this, weak] {
    if (!weak.lock()) return;
    retryTimer_ = {};
    saveHistory();  // writes what the failed write held, unless a newer copy came since
  });
}

std::optional<std::string> AlertFeedStore::writeHistory(const std::vector<BrevantRecord>& records,
                                                        const std::filesystem::path& url) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& record : records) {
    auto object = record.toJSON();
    if (!object) return std::nullopt;  // a number JSON cannot hold: nothing is written
    array.push_back(std::move(*object));
  }
  files::createDirectories(url.parent_path());
  // A history that could not be read or decoded is kept beside the new one, never overwritten.
  if (moveAsideBeforeWrite_ && files::exists(url)) {
    const auto aside = files::moveAside(url);
    if (!aside) return fmt::format("{} could not be read and could not be moved aside", url.string());
    consolePrint(fmt::format("⚠️ Alert history could not be read; kept as {}", aside->string()));
  }
  moveAsideBeforeWrite_ = false;
  if (auto refused = keepBeforeReplace_.beforeReplacing(url)) return refused;
  auto written = files::writeAtomically(
      url, array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!written) return fmt::format("{}: {}", url.string(), written.error());
  return std::nullopt;
}

void AlertFeedStore::waitForPendingWrites() {
  saveQueue_.sync([] {});
}

void AlertFeedStore::writeNewestNow() {
  saveQueue_.sync([this] {
    if (auto newest = newestRecords_.takeLast()) writeOrKeepPending(std::move(*newest), {});
  });
}

}  // namespace brevants
