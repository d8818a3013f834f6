#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/Preferences.h"
#include "platform/Published.h"

namespace brevants {

// What a setting needs of the store that holds it.
class SettingOwner {
 public:
  virtual ~SettingOwner() = default;
  // While true, assignments only notify: no correction, no write.
  virtual bool isBulkApplyingNow() const = 0;
  virtual void writeSetting(const std::string& key, PlistValue value) = 0;
};

namespace detail {

// A scalar is mirrored in an atomic so any thread reads a whole value without a lock.
template <typename T>
class ScalarMirror {
 public:
  explicit ScalarMirror(T value) : value_(value) {}
  T load() const { return value_.load(std::memory_order_acquire); }
  void store(const T& value) { value_.store(value, std::memory_order_release); }

 private:
  std::atomic<T> value_;
};

inline std::atomic<uint64_t> nextSharedMirrorId{1};

// A set is published to other threads as an immutable copy swapped in whole: a reader keeps the
// copy it took (old or new) for as long as it needs it. Each reading thread remembers the copy it
// took last with the version it had, so a read between assignments touches no shared counter.
template <typename T>
class SharedMirror {
 public:
  explicit SharedMirror(const T& value) : value_(std::make_shared<const T>(value)) {}

  std::shared_ptr<const T> pointer() const {
    const uint64_t version = version_.load(std::memory_order_acquire);
    Slot& slot = slots()[id_ % kSlots];
    if (slot.id != id_ || slot.version != version) {
      // The version was read first: a copy newer than it is only ever refreshed again.
      slot.value = value_.load(std::memory_order_acquire);
      slot.id = id_;
      slot.version = version;
    }
    return slot.value;
  }
  T load() const { return *pointer(); }
  void store(const T& value) {
    value_.store(std::make_shared<const T>(value), std::memory_order_release);
    version_.fetch_add(1, std::memory_order_release);
  }

 private:
  static constexpr std::size_t kSlots = 4;
  struct Slot {
    uint64_t id = 0;
    uint64_t version = 0;
    std::shared_ptr<const T> value;
  };
  static std::array<Slot, kSlots>& slots() {
    thread_local std::array<Slot, kSlots> perThread;
    return perThread;
  }

  const uint64_t id_ = nextSharedMirrorId.fetch_add(1);
  std::atomic<uint64_t> version_{0};
  std::atomic<std::shared_ptr<const T>> value_;
};

template <typename T>
using MirrorFor =
    std::conditional_t<std::is_trivially_copyable_v<T> && sizeof(T) <= 8, ScalarMirror<T>, SharedMirror<T>>;

}  // namespace detail

// One trading setting: a published field for the main thread's observers and a mirror that any
// thread may read. Assignments (main thread) follow the store's per-setting rule: notify, then,
// outside a bulk, correct the value (notifying again) and write it through the store.
template <typename T>
class Setting {
 public:
  using Correction = T (*)(T);
  using Encode = PlistValue (*)(const T&);

  // A setting without `encode` is never written on its own (the batch write stores it).
  Setting(SettingOwner& owner, std::string key, T initial, Correction correction, Encode encode)
      : owner_(owner),
        key_(std::move(key)),
        correction_(correction),
        encode_(encode),
        published_(initial),
        mirror_(initial) {}
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  const std::string& key() const { return key_; }

  // Any thread: the value before or after a concurrent assignment, never a torn one.
  T get() const { return mirror_.load(); }
  T operator()() const { return get(); }
  // Sets only: the current copy without copying it again.
  auto pointer() const requires(!std::is_same_v<detail::MirrorFor<T>, detail::ScalarMirror<T>>) {
    return mirror_.pointer();
  }

  // The stored form of the value; absent for a setting only the batch write stores.
  std::optional<PlistValue> encoded() const {
    if (!encode_) return std::nullopt;
    return encode_(get());
  }

  // Main thread. Observers see every assignment, also one that changes nothing.
  [[nodiscard]] Subscription subscribe(std::function<void(const T&)> observer) {
    return published_.subscribe(std::move(observer));
  }

  // Main thread: the per-setting rule.
  void set(T value) {
    assign(std::move(value));
    while (!owner_.isBulkApplyingNow()) {
      const T current = published_.get();
      if (correction_) {
        T corrected = correction_(current);
        if (!(corrected == current)) {
          assign(std::move(corrected));
          continue;
        }
      }
      if (encode_) owner_.writeSetting(key_, encode_(current));
      return;
    }
  }

  // Main thread: store and notify, nothing else (initial loads, bulks and reloads).
  void assign(T value) {
    mirror_.store(value);
    published_.set(std::move(value));
  }

 private:
  SettingOwner& owner_;
  const std::string key_;
  const Correction correction_;
  const Encode encode_;
  Published<T> published_;
  detail::MirrorFor<T> mirror_;
};

}  // namespace brevants
