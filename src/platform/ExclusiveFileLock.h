#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brevants {

// An exclusive advisory lock on one file, held while the object lives. The kernel drops it when
// the holding process ends in any way (kill -9 included), so a lock left by a dead process never
// stands in the way of the next one; the file itself stays and is never written.
class ExclusiveFileLock {
 public:
  struct Refusal {
    // Another open of the file holds the lock (another process, as a rule).
    bool heldElsewhere = false;
    // Something other than a plain file sits at the path (a pipe, a socket, a device, a folder or
    // a link); it is left as it is and never waited on.
    bool notAFile = false;
    // Why the file could not be opened or locked, when it is not held elsewhere.
    std::string reason;
  };

  // Creates the file's folder and the file as needed; never waits for another holder, nor for
  // whatever sits at the path.
  static std::expected<ExclusiveFileLock, Refusal> acquire(const std::filesystem::path& file);

  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  ~ExclusiveFileLock();

 private:
  explicit ExclusiveFileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace brevants
