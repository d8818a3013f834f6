#include "platform/ExclusiveFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace brevants {

namespace fs = std::filesystem;

namespace {

ExclusiveFileLock::Refusal notAFile() {
  return {false, true, "it is not a regular file"};
}

}  // namespace

std::expected<ExclusiveFileLock, ExclusiveFileLock::Refusal> ExclusiveFileLock::acquire(
    const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(Refusal{false, false, ec.message()});
  // Whatever else sits at the path is never opened: a device could answer an open, a pipe
  // would wait for a writer.
  struct stat info {};
  if (::lstat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return std::unexpected(notAFile());
  // Close-on-exec: a program this process starts must not keep the lock alive after it ends.
  // Non-blocking and no link followed: what replaced the file since the look above is not
  // waited on either.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(Refusal{false, false, std::generic_category().message(errno)});
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(Refusal{false, false, std::generic_category().message(error)});
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(notAFile());
  }
  // flock, unlike fcntl record locks, belongs to this open file: a second open in the same
  // process is refused too, and closing some other descriptor of the file never drops it.
  int rc = 0;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::unexpected(Refusal{true, false, {}});
    return std::unexpected(Refusal{false, false, std::generic_category().message(error)});
  }
  return ExclusiveFileLock(fd);
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace brevants
