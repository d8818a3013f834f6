#include "platform/JsonFilePreferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/MainQueue.h"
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
  void detach() {
    std::lock_guard lock(mutex);
    owner = nullptr;
  }
};

namespace {

// The stores that hold back writes until the end of a main-queue turn. Normal exit and SIGTERM
// write what they still hold.
class PendingWriteRegistry {
 public:
  static PendingWriteRegistry& shared() {
    static auto* registry = new PendingWriteRegistry();
    return *registry;
  }

  void add(std::weak_ptr<JsonFilePreferences::FlushHandle> handle) {
    std::lock_guard lock(mutex_);
    std::erase_if(handles_, [](const auto& h) { return h.expired(); });
    handles_.push_back(std::move(handle));
    watchForTerminationLocked();
  }

  void flushAll() {
    std::vector<std::shared_ptr<JsonFilePreferences::FlushHandle>> alive;
    {
      std::lock_guard lock(mutex_);
      for (const auto& h : handles_)
        if (auto handle = h.lock()) alive.push_back(std::move(handle));
    }
    for (const auto& handle : alive) handle->flush();
  }

 private:
  PendingWriteRegistry() {
    std::atexit([] { PendingWriteRegistry::shared().flushAll(); });
  }

  static void onTerminate(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_.load(), &byte, 1);
    errno = saved;
  }

  // SIGTERM wakes a thread of ours through a pipe (the handler itself may only write a byte); it
  // writes what is pending and then lets the signal end the process as it would have. A process
  // that already handles SIGTERM its own way is left alone. A forked child starts its own watcher.
  void watchForTerminationLocked() {
    if (watcherPid_ == ::getpid()) return;
    watcherPid_ = ::getpid();
    struct sigaction current {};
    if (::sigaction(SIGTERM, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_DFL && current.sa_handler != &PendingWriteRegistry::onTerminate) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    wakeFd_.store(fds[1]);
    std::thread([readFd = fds[0]] {
      char byte = 0;
      for (;;) {
        const ssize_t n = ::read(readFd, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      PendingWriteRegistry::shared().flushAll();
      ::signal(SIGTERM, SIG_DFL);
      ::raise(SIGTERM);
    }).detach();
    struct sigaction action {};
    action.sa_handler = &PendingWriteRegistry::onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<JsonFilePreferences::FlushHandle>> handles_;
  pid_t watcherPid_ = 0;
  static inline std::atomic<int> wakeFd_{-1};
};

}  // namespace

fs::path JsonFilePreferences::defaultPath() {
  return configHome() / "Brevants" / "preferences.json";
}

JsonFilePreferences::JsonFilePreferences(fs::path path, WriteTiming timing)
    : path_(std::move(path)), timing_(timing), handle_(std::make_shared<FlushHandle>()) {
  handle_->owner = this;
  if (timing_ == WriteTiming::endOfMainQueueTurn) PendingWriteRegistry::shared().add(handle_);
  if (!files::exists(path_)) return;
  std::optional<std::string> text;
  std::error_code ec;
  if (fs::is_regular_file(path_, ec)) {
    try {
      text = files::read(path_);
    } catch (const std::exception&) {
      // An I/O error counts as an unreadable file.
    }
  }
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
}

void JsonFilePreferences::set(const std::string& key, std::optional<PlistValue> value) {
  std::lock_guard lock(mutex_);
  if (applyPreferenceChange(values_, key, std::move(value))) changedLocked();
}

void JsonFilePreferences::setMany(const PlistDictionary& values) {
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (const auto& [key, value] : values) changed |= applyPreferenceChange(values_, key, value);
  if (changed) changedLocked();
}

void JsonFilePreferences::flush() {
  std::lock_guard lock(mutex_);
  writePosted_ = false;
  if (dirty_) persistLocked();
}

bool JsonFilePreferences::hasPendingChanges() const {
  std::lock_guard lock(mutex_);
  return dirty_;
}

int64_t JsonFilePreferences::fileWrites() const {
  std::lock_guard lock(mutex_);
  return fileWrites_;
}

void JsonFilePreferences::changedLocked() {
  dirty_ = true;
  if (timing_ == WriteTiming::immediate || !hasMainQueue()) {
    persistLocked();
    return;
  }
  if (writePosted_) return;
  writePosted_ = true;
  mainQueue().post([handle = std::weak_ptr<FlushHandle>(handle_)] {
    if (auto alive = handle.lock()) alive->flush();
  });
}

std::map<std::string, PlistValue> JsonFilePreferences::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void JsonFilePreferences::persistLocked() {
  dirty_ = false;
  if (unreadableLeftInPlace_) return;
  ++fileWrites_;
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : values_) object[key] = value;
  // Text that is not valid UTF-8 is written with replacement characters rather than aborting.
  auto text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto written = files::writeAtomically(path_, text); !written)
    consolePrint(fmt::format("⚠️ Could not save preferences: {}", written.error()));
}

}  // namespace brevants
