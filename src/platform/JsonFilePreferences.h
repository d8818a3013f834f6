#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/FailedSave.h"
#include "platform/MainQueue.h"
#include "platform/Preferences.h"
#include "platform/SerialQueue.h"

namespace brevants {

// The preferences of the application: one JSON object in a file, rewritten whole and atomically.
// Integers and doubles keep their kinds. A file that cannot be read as a JSON object is moved aside
// next to itself with a time stamp before anything is written, and the store starts empty, so each
// reader falls back to its defaults. A JSON null counts as no value. A change that leaves the
// stored values as they were writes nothing. A write that fails leaves the file as it was and the
// changes pending: they are written with the next change, a little later, or at quit, whichever
// comes first. Thread-safe.
class JsonFilePreferences final : public Preferences {
 public:
  enum class WriteTiming {
    // Every changing call (one batch included) rewrites the file before it returns.
    immediate,
    // The changes of one main-queue turn are handed once, at its end, to the store's writer queue,
    // which writes the newest values off the main thread; writes queued behind each other become
    // one. Without a main queue a change is written at once. Pending changes are also written at
    // normal exit and when the process is stopped by a quit signal.
    endOfMainQueueTurn,
  };

  // $XDG_CONFIG_HOME/Brevants/preferences.json ($HOME/.config when the variable is unset).
  static std::filesystem::path defaultPath();

  explicit JsonFilePreferences(std::filesystem::path path, WriteTiming timing = WriteTiming::immediate);
  ~JsonFilePreferences() override;
  JsonFilePreferences(const JsonFilePreferences&) = delete;
  JsonFilePreferences& operator=(const JsonFilePreferences&) = delete;

  std::optional<PlistValue> object(const std::string& key) const override;
  void set(const std::string& key, std::optional<PlistValue> value) override;
  void setMany(const PlistDictionary& values) override;
  std::map<std::string, PlistValue> dictionaryRepresentation() const override;

  // Writes the pending changes now, on the calling thread, after any write under way; nothing when
  // there are none. For quitting (the main thread may wait then) and tests.
  void flush();
  // Waits until what was handed to the writer queue so far is on disk (tests, benchmarks).
  void waitForPendingWrites();
  bool hasPendingChanges() const;
  // How many times the file was written (or a write was tried) since construction.
  int64_t fileWrites() const;

  const std::filesystem::path& path() const { return path_; }

  // How posted writes and the exit paths reach a store that may be gone by then.
  struct FlushHandle;
  // Where an unreadable file was kept, when one was found at start.
  const std::optional<std::filesystem::path>& movedAsidePath() const { return movedAside_; }

 private:
  // True when the change is to be written before the call returns.
  bool changedLocked();
  void handToWriter();
  void writePending();
  void retryFailedWrite();

  std::filesystem::path path_;
  WriteTiming timing_;
  std::shared_ptr<FlushHandle> handle_;
  std::optional<std::filesystem::path> movedAside_;
  bool unreadableLeftInPlace_ = false;  // could be neither read nor moved aside: never written
  // One file write at a time, each with the newest values; taken before mutex_.
  std::mutex writeMutex_;
  mutable std::mutex mutex_;
  std::map<std::string, PlistValue> values_;
  bool dirty_ = false;
  bool writePosted_ = false;  // the end of this turn will hand the changes on
  bool writeQueued_ = false;  // the writer queue has a write to run
  int64_t fileWrites_ = 0;
  bool retryScheduled_ = false;  // a failed write is tried again a little later
  TimerToken retryTimer_;
  FailedSave failedSave_{"preferences"};      // under writeMutex_
  SerialQueue writer_{"preferences.writer"};  // last: drained before the fields it uses go
};

}  // namespace brevants
