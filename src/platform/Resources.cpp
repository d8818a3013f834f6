/*
 * Finds a shipped file by bare name, first in the folder derived from the running program's path,
 * then in the build's resource folder where one is compiled in.
 */
#include "platform/Resources.h"

#include <system_error>

namespace brevants {

namespace {

std::optional<std::filesystem::path> installedResourceFolder() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !program.has_parent_path()) return std::nullopt;
  // /opt/x/bin/app gives /opt/x/share/brevants: one parent drops the program's name, the next its
  // folder.
  return program.parent_path().parent_path() / "share" / "brevants";
}

bool isFile(const std::filesystem::path& path) {
  // Taking the error code keeps an unreadable path from throwing; it counts as no file.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::optional<std::filesystem::path> applicationResource(std::string_view fileName) {
  // Only a plain file name is looked up, so a name can never reach outside the folders.
  const std::filesystem::path name(fileName);
  if (fileName.empty() || name.has_parent_path() || name == "." || name == "..") return std::nullopt;
  if (auto folder = installedResourceFolder(); folder && isFile(*folder / name)) return *folder / name;
#ifdef BREVANTS_BUILD_RESOURCE_DIR
  if (const std::filesystem::path built = std::filesystem::path(BREVANTS_BUILD_RESOURCE_DIR) / name;
      isFile(built))
    return built;
#endif
  return std::nullopt;
}

}  // namespace brevants
