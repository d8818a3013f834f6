#include "platform/JsonFilePreferences.h"

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/MainQueue.h"
#include "platform/QuitFlush.h"
#include "platform/XdgFolders.h"

namespace brevants {

namespace fs = std::filesystem;

// A posted write and the exit paths reach the store through this handle, so a store that is gone
// (a test's private one) is simply skipped.
struct JsonFilePreferences::FlushHandle {
  std::mutex mutex;
  JsonFilePreferences* owner = nullptr;

  void flush() {
    std::lock_guard lock(mutex);
    if (owner) owner->flush();
  }
  void handToWriter() {
    std::lock_guard lock(mutex);
    if (owner) owner->handToWriter();
  }
  void retry() {
    std::lock_guard lock(mutex);
    if (owner) owner->retryFailedWrite();
  }
  void detach() {
    std::lock_guard lock(mutex);
    owner = nullptr;
  }
};

fs::path JsonFilePreferences::defaultPath() {
  return configHome() / "Brevants" / "preferences.json";
}

JsonFilePreferences::JsonFilePreferences(fs::path path, WriteTiming timing)
    : path_(std::move(path)), timing_(timing), handle_(std::make_shared<FlushHandle>()) {
  handle_->owner = this;
  // What a turn still holds, or a write that failed, is written at quit; a store that is gone by
  // then is skipped.
  addQuitFlush(handle_, [handle = std::weak_ptr<FlushHandle>(handle_)] {
    if (auto alive = handle.lock()) alive->flush();
  });
  if (!files::exists(path_)) return;
  // What cannot be read, or is no regular file (a pipe, a folder, refused without waiting on it),
  // counts as an unreadable file.
  const std::optional<std::string> text = files::read(path_);
  auto parsed = text ? nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false) : nlohmann::json();
  if (!text || parsed.is_discarded() || !parsed.is_object()) {
    // Never overwrite what the user had: keep it beside the fresh file.
    movedAside_ = files::moveAside(path_);
    if (movedAside_) {
      consolePrint(
          fmt::format("⚠️ Preferences file could not be read; kept as {}", movedAside_->string()));
    } else {
      // It could not be moved aside either: writing would replace it, so nothing is written.
      unreadableLeftInPlace_ = true;
      consolePrint(
          fmt::format("⚠️ Preferences file could not be read or moved aside; changes are not saved: {}",
                      path_.string()));
    }
    return;
  }
  for (auto& [key, value] : parsed.items())
    if (!value.is_null()) values_.emplace(key, std::move(value));
}

std::optional<PlistValue> JsonFilePreferences::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

JsonFilePreferences::~JsonFilePreferences() {
  handle_->detach();
  flush();
  std::lock_guard lock(mutex_);
  retryTimer_.cancel();
}

void JsonFilePreferences::set(const std::string& key, std::optional<PlistValue> value) {
  bool writeNow = false;
  {
    std::lock_guard lock(mutex_);
    if (applyPreferenceChange(values_, key, std::move(value))) writeNow = changedLocked();
  }
  if (writeNow) writePending();
}

void JsonFilePreferences::setMany(const PlistDictionary& values) {
  bool writeNow = false;
  {
    std::lock_guard lock(mutex_);
    bool changed = false;
    for (const auto& [key, value] : values) changed |= applyPreferenceChange(values_, key, value);
    if (changed) writeNow = changedLocked();
  }
  if (writeNow) writePending();
}

void JsonFilePreferences::flush() {
  {
    std::lock_guard lock(mutex_);
    writePosted_ = false;
  }
  writePending();
}

void JsonFilePreferences::waitForPendingWrites() {
  if (writer_.hasThread() && !writer_.isCurrent()) writer_.sync([] {});
}

bool JsonFilePreferences::hasPendingChanges() const {
  std::lock_guard lock(mutex_);
  return dirty_;
}

int64_t JsonFilePreferences::fileWrites() const {
  std::lock_guard lock(mutex_);
  return fileWrites_;
}

bool JsonFilePreferences::changedLocked() {
  dirty_ = true;
  if (timing_ == WriteTiming::immediate || !hasMainQueue()) return true;
  if (writePosted_) return false;
  writePosted_ = true;
  mainQueue().post([handle = std::weak_ptr<FlushHandle>(handle_)] {
    if (auto alive = handle.lock()) alive->handToWriter();
  });
  return false;
}

// The end of a main-queue turn: the main thread only queues the write. A write already waiting
// in the queue will take these changes too, since it reads the values when it runs.
void JsonFilePreferences::handToWriter() {
  {
    std::lock_guard lock(mutex_);
    writePosted_ = false;
    if (!dirty_ || writeQueued_) return;
    writeQueued_ = true;
  }
  writer_.async([this] {
    {
      std::lock_guard lock(mutex_);
      writeQueued_ = false;
    }
    writePending();
  });
}

std::map<std::string, PlistValue> JsonFilePreferences::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void JsonFilePreferences::writePending() {
  std::lock_guard fileLock(writeMutex_);
  nlohmann::json object = nlohmann::json::object();
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) return;
    dirty_ = false;
    if (unreadableLeftInPlace_) return;
    ++fileWrites_;
    for (const auto& [key, value] : values_) object[key] = value;
  }
  // Text that is not valid UTF-8 is written with replacement characters rather than aborting.
  auto text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto written = files::writeAtomically(path_, text);
  if (written) {
    failedSave_.succeeded();
    return;
  }
  // The file on disk is still the last one written whole. The changes stay pending: the next
  // change, a retry a little later and the quit flush write them again.
  const double wait = failedSave_.failed(written.error());
  {
    std::lock_guard lock(mutex_);
    dirty_ = true;
    if (retryScheduled_ || !hasMainQueue()) return;
    retryScheduled_ = true;
  }
  auto timer = mainQueue().postAfter(wait, [handle = std::weak_ptr<FlushHandle>(handle_)] {
    if (auto alive = handle.lock()) alive->retry();
  });
  std::lock_guard lock(mutex_);
  retryTimer_ = std::move(timer);
}

// Main thread, when the wait after a failed write is over.
void JsonFilePreferences::retryFailedWrite() {
  {
    std::lock_guard lock(mutex_);
    retryScheduled_ = false;
  }
  handToWriter();
}

}  // namespace brevants
