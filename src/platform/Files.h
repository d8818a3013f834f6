#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevants::files {

namespace fs = std::filesystem;

// Writes the whole file through a temporary sibling, fsync and rename, so a reader sees the old
// or the new contents and never a torn file. Creates the parent folders. The first write of a
// path in a process removes temporary siblings of it older than a minute (left by a crash).
// A symbolic link at the path is followed: the file it names is replaced and the link stays.
std::expected<void, std::string> writeAtomically(const fs::path& path, std::string_view contents);
// Removes every temporary file in `folder` older than a minute, whatever file it was written for:
// a folder of files named once each (never written again) has no later write to sweep them.
void removeStaleTemporaries(const fs::path& folder);
// Appends, creating the file (and its folders) when missing. What is there and is no regular file
// (a named pipe, a device, a socket, a folder) is refused without waiting on it.
std::expected<void, std::string> append(const fs::path& path, std::string_view contents);
// Appends one line (ending in a line feed) whole or not at all: it starts on a fresh line when the
// file does not end in one, and a write that fails part-way is cut off again. One writer at a time.
// Refuses what is no regular file, as append does.
std::expected<void, std::string> appendLine(const fs::path& path, std::string_view line);
// The whole file; nothing when it is missing or cannot be read. Every store reads its file through
// here (or readHead / readTail), so none can hang on what sits at its path: a named pipe, a device,
// a socket or a folder there (or where its symbolic links lead) is never opened in a way that can
// wait, it is refused, and the console says so in one line. A store goes on as with an unreadable file.
std::optional<std::string> read(const fs::path& path);
// The first / last `bytes` bytes of the file (fewer when it is shorter), refused as read refuses.
std::optional<std::string> readHead(const fs::path& path, std::uintmax_t bytes);
std::optional<std::string> readTail(const fs::path& path, std::uintmax_t bytes);

struct Entry {
  std::string name;
  std::uintmax_t size = 0;
  bool isDirectory = false;
};
// Entries of a folder, sorted by name; empty when the folder is missing.
std::vector<Entry> list(const fs::path& folder);

bool createDirectories(const fs::path& folder);
bool exists(const fs::path& path);
bool remove(const fs::path& path);

// Keeps an unreadable file next to itself as "<name>.unreadable-<yyyyMMdd_HHmmss>" (with a
// counter when that name is taken), so it is never silently overwritten. Returns the new path.
// Through a symbolic link the file it names goes aside, beside itself, and the link stays.
std::optional<fs::path> moveAside(const fs::path& path);
// Writes `contents` (a file as it was read) next to `path` under the name moveAside would give it,
// never over an existing file, and flushes it to disk (beside the file a symbolic link at `path`
// names). The file at `path` is left alone. Returns
// the new path, or why it could not be written (a partial copy is removed again).
std::expected<fs::path, std::string> keepCopyAside(const fs::path& path, std::string_view contents);
// The name ending of such a kept copy, ".unreadable-<yyyyMMdd_HHmmss>", then "-<attempt>" when
// `attempt` is not 0 (the earlier names were taken).
std::string unreadableSuffix(int attempt);

}  // namespace brevants::files
