#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brevants {

// A file whose load left out records that could not be read. The next write would drop them for
// good, so the file as it was read is kept aside once, before the first write that replaces it,
// and the console says where. Not thread-safe: its store uses it where its writes are serialised.
class KeepBeforeReplace {
 public:
  // `leftOut` says what the file held, for the console: "Alert history held records that could
  // not be read".
  explicit KeepBeforeReplace(std::string leftOut);

  // The load of `path` read `contents` and left something out of them.
  void loadLeftRecordsOut(std::filesystem::path path, std::string contents);
  // Before a write replaces `path`. Nothing when the write may go ahead: there is no copy to keep,
  // or it was kept just now. Otherwise why the file must not be replaced yet; the copy is tried
  // again before the next write.
  std::optional<std::string> beforeReplacing(const std::filesystem::path& path);

 private:
  std::string leftOut_;
  std::filesystem::path path_;
  std::optional<std::string> contents_;  // until the copy is kept
};

}  // namespace brevants
