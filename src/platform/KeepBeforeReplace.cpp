#include "platform/KeepBeforeReplace.h"

#include <utility>

#include <fmt/format.h>

#include "platform/Console.h"
#include "platform/Files.h"

namespace brevants {

KeepBeforeReplace::KeepBeforeReplace(std::string leftOut) : leftOut_(std::move(leftOut)) {}

void KeepBeforeReplace::loadLeftRecordsOut(std::filesystem::path path, std::string contents) {
  path_ = std::move(path);
  contents_ = std::move(contents);
}

std::optional<std::string> KeepBeforeReplace::beforeReplacing(const std::filesystem::path& path) {
  // A write to another file leaves the one that was read as it is.
  if (!contents_ || path != path_) return std::nullopt;
  // The bytes as they were read, not the file as it is now: they are what the records left out
  // came from.
  const auto kept = files::keepCopyAside(path_, *contents_);
  if (!kept)
    return fmt::format("{} held records that could not be read, and no copy of it could be kept aside: {}",
                       path_.string(), kept.error());
  contents_.reset();
  consolePrint(fmt::format("⚠️ {}; kept as {}", leftOut_, kept->string()));
  return std::nullopt;
}

}  // namespace brevants
