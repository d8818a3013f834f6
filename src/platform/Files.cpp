#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>

#include <fmt/format.h>

#include "platform/Console.h"

namespace brevants::files {

namespace {

std::string errnoText(const char* what, int error = errno) {
  return fmt::format("{}: {}", what, std::strerror(error));
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

// Creates `path`, never over an existing file, writes `contents` and flushes them to disk; a file
// that could not be written whole is removed again. Returns 0, or the errno of the step named in
// `failedStep`.
int writeNewFile(const fs::path& path, std::string_view contents, const char*& failedStep) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    failedStep = "open";
    return errno;
  }
  if (!writeAll(fd, contents) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    failedStep = "write";
    return error;
  }
  ::close(fd);
  return 0;
}

// What sits at a path that a store may not open as its file, or nothing for a regular file.
std::optional<std::string_view> notRegularKind(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  return "something else";
}

std::string notRegularText(const fs::path& path, std::string_view kind) {
  return fmt::format("{} is not a regular file ({})", path.string(), kind);
}

// Opens the file at `path` (following its links) for reading or appending, never waiting on it:
// a named pipe would hold the open until a writer came, a device could answer with anything. Only
// a regular file is opened; what else sits there is looked at, not opened, and checked again on
// the open descriptor in case it was swapped in between. Returns the descriptor, or what went
// wrong: `notRegular` is set when something other than a regular file is there.
std::expected<int, std::string> openRegular(const fs::path& path, int flags, bool& notRegular) {
  notRegular = false;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (const auto kind = notRegularKind(info.st_mode)) {
      notRegular = true;
      return std::unexpected(notRegularText(path, *kind));
    }
  }
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errnoText("open"));
  if (::fstat(fd, &info) != 0) {
    auto err = errnoText("stat");
    ::close(fd);
    return std::unexpected(err);
  }
  if (const auto kind = notRegularKind(info.st_mode)) {
    ::close(fd);
    notRegular = true;
    return std::unexpected(notRegularText(path, *kind));
  }
  // A regular file never waits; its reads and writes go on as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A descriptor for reading, or -1: a missing or unreadable file is nothing to say, a file that is
// no regular file is refused in one console line.
int openForReading(const fs::path& path) {
  bool notRegular = false;
  const auto fd = openRegular(path, O_RDONLY, notRegular);
  if (fd) return *fd;
  if (notRegular) consolePrint(fmt::format("⚠️ {}; it is not read", fd.error()));
  return -1;
}

// Up to `bytes` bytes from `offset` on (to the end when `bytes` is absent); nothing on a read error.
std::optional<std::string> readAt(int fd, off_t offset, std::optional<std::uintmax_t> bytes) {
  std::string data;
  struct stat info {};
  if (!bytes && ::fstat(fd, &info) == 0 && info.st_size > offset) data.reserve(size_t(info.st_size - offset));
  char buffer[1 << 16];
  while (!bytes || data.size() < *bytes) {
    const size_t want = bytes ? std::min<std::uintmax_t>(sizeof buffer, *bytes - data.size()) : sizeof buffer;
    const ssize_t n = ::pread(fd, buffer, want, offset + off_t(data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buffer, size_t(n));
  }
  return data;
}

std::string randomSuffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format("{:016x}", rng());
}

constexpr std::string_view kTempMarker = ".tmp-";
constexpr size_t kTempSuffixLength = 16;
// A temporary file this old belongs to a write that will never finish (the process died).
constexpr auto kStaleTemporaryAge = std::chrono::minutes(1);

// "<target>.tmp-<16 hex digits>": the temporary sibling of a file written atomically.
bool isTemporaryName(std::string_view name) {
  if (name.size() <= kTempMarker.size() + kTempSuffixLength) return false;
  const std::string_view marker = name.substr(name.size() - kTempSuffixLength - kTempMarker.size());
  if (!marker.starts_with(kTempMarker)) return false;
  return std::all_of(name.end() - kTempSuffixLength, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isTemporaryOf(const std::string& name, const std::string& target) {
  return name.size() == target.size() + kTempMarker.size() + kTempSuffixLength && name.starts_with(target) &&
         isTemporaryName(name);
}

// Removes the temporaries in `folder` that `matches` names and that are old enough to belong to
// a write that died.
template <typename Matches>
void removeStaleTemporariesIn(const fs::path& folder, Matches matches) {
  const auto staleBefore = fs::file_time_type::clock::now() - kStaleTemporaryAge;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (!matches(it->path().filename().string()) || !it->is_regular_file(entryError)) continue;
    const auto written = it->last_write_time(entryError);
    if (!entryError && written < staleBefore) fs::remove(it->path(), entryError);
  }
}

// The first write of a path in this process removes the temporary files that an earlier
// process left behind when it died between creating and renaming one.
void removeStaleTemporariesOnce(const fs::path& path) {
  // Immortal: writes still happen while the process exits (the preferences' last flush).
  static auto* mutex = new std::mutex;
  static auto* cleaned = new std::set<std::string>;
  {
    std::lock_guard lock(*mutex);
    if (!cleaned->insert(path.string()).second) return;
  }
  const std::string target = path.filename().string();
  removeStaleTemporariesIn(path.has_parent_path() ? path.parent_path() : fs::path("."),
                           [&](const std::string& name) { return isTemporaryOf(name, target); });
}

// Where a write to `path` lands: a symbolic link at the path (a dotfile manager's link to its own
// copy, say) is followed to the file it names, so that file gets the new contents and the link
// stays. A link to a file that is missing yet names the file to create.
std::expected<fs::path, std::string> resolveLinks(const fs::path& path) {
  // As many hops as the kernel itself follows before it gives up.
  constexpr int kMostHops = 40;
  fs::path place = path;
  for (int hop = 0; hop < kMostHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(place, ec))) return place;
    const fs::path target = fs::read_symlink(place, ec);
    if (ec) return std::unexpected(fmt::format("read link: {}", ec.message()));
    place = target.is_absolute() ? target : place.parent_path() / target;
  }
  return std::unexpected(errnoText("follow link", ELOOP));
}

}  // namespace

void removeStaleTemporaries(const fs::path& folder) {
  removeStaleTemporariesIn(folder, [](const std::string& name) { return isTemporaryName(name); });
}

std::expected<void, std::string> writeAtomically(const fs::path& written, std::string_view contents) {
  // The temporary goes beside the file itself: a rename onto the link would replace the link.
  const auto resolved = resolveLinks(written);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& path = *resolved;
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  removeStaleTemporariesOnce(path);
  const fs::path temp = path.string() + std::string(kTempMarker) + randomSuffix();
  const char* failedStep = nullptr;
  if (const int error = writeNewFile(temp, contents, failedStep))
    return std::unexpected(errnoText(failedStep, error));
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto err = errnoText("rename");
    ::unlink(temp.c_str());
    return std::unexpected(err);
  }
  if (path.has_parent_path()) {
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return {};
}

std::expected<void, std::string> append(const fs::path& path, std::string_view contents) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  bool notRegular = false;
  const auto opened = openRegular(path, O_WRONLY | O_CREAT | O_APPEND, notRegular);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  bool ok = writeAll(fd, contents);
  auto err = ok ? std::string{} : errnoText("write");
  ::close(fd);
  if (!ok) return std::unexpected(err);
  return {};
}

std::expected<void, std::string> appendLine(const fs::path& path, std::string_view line) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  bool notRegular = false;
  const auto opened = openRegular(path, O_RDWR | O_CREAT | O_APPEND, notRegular);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    auto err = errnoText("stat");
    ::close(fd);
    return std::unexpected(err);
  }
  const off_t before = info.st_size;
  // A line cut short by a crash gets its end here, so this one starts on a line of its own.
  std::string whole;
  char last = '\n';
  if (before > 0 && ::pread(fd, &last, 1, before - 1) != 1) last = '\n';
  if (last != '\n') whole.push_back('\n');
  whole.append(line);
  if (!writeAll(fd, whole)) {
    auto err = errnoText("write");
    // What part of the line reached the file goes again: the caller reports it as not written.
    if (::ftruncate(fd, before) != 0) err += "; " + errnoText("truncate");
    ::close(fd);
    return std::unexpected(err);
  }
  ::close(fd);
  return {};
}

std::optional<std::string> read(const fs::path& path) {
  const int fd = openForReading(path);
  if (fd < 0) return std::nullopt;
  auto data = readAt(fd, 0, std::nullopt);
  ::close(fd);
  return data;
}

std::optional<std::string> readHead(const fs::path& path, std::uintmax_t bytes) {
  const int fd = openForReading(path);
  if (fd < 0) return std::nullopt;
  auto data = readAt(fd, 0, bytes);
  ::close(fd);
  return data;
}

std::optional<std::string> readTail(const fs::path& path, std::uintmax_t bytes) {
  const int fd = openForReading(path);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> data;
  if (::fstat(fd, &info) == 0) {
    const auto size = std::uintmax_t(info.st_size);
    const auto start = size > bytes ? size - bytes : 0;
    data = readAt(fd, off_t(start), size - start);
  }
  ::close(fd);
  return data;
}

std::vector<Entry> list(const fs::path& folder) {
  std::vector<Entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    Entry e;
    e.name = it->path().filename().string();
    e.isDirectory = it->is_directory(ec);
    e.size = e.isDirectory ? 0 : it->file_size(ec);
    if (ec) {
      ec.clear();
      e.size = 0;
    }
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

bool createDirectories(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

bool exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool remove(const fs::path& path) {
  std::error_code ec;
  return fs::remove(path, ec);
}

std::string unreadableSuffix(int attempt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  return std::string(".unreadable-") + stamp + (attempt ? fmt::format("-{}", attempt) : "");
}

std::optional<fs::path> moveAside(const fs::path& written) {
  // The file a link names goes aside, not the link: the next write through the link makes the
  // file anew and the link stays.
  const auto resolved = resolveLinks(written);
  if (!resolved) return std::nullopt;
  const fs::path& path = *resolved;
  for (int i = 0; i < 1000; ++i) {
    fs::path target = path.string() + unreadableSuffix(i);
    if (files::exists(target)) continue;
    if (::rename(path.c_str(), target.c_str()) == 0) return target;
    return std::nullopt;
  }
  return std::nullopt;
}

std::expected<fs::path, std::string> keepCopyAside(const fs::path& written, std::string_view contents) {
  // Beside the file the bytes came from, as moveAside keeps it.
  const auto resolved = resolveLinks(written);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path& path = *resolved;
  for (int i = 0; i < 1000; ++i) {
    fs::path target = path.string() + unreadableSuffix(i);
    const char* failedStep = nullptr;
    const int error = writeNewFile(target, contents, failedStep);
    if (error == EEXIST) continue;  // a copy kept earlier under this name stays as it is
    if (error) return std::unexpected(errnoText(failedStep, error));
    return target;
  }
  return std::unexpected(std::string("every name for a kept copy is taken"));
}

}  // namespace brevants::files
