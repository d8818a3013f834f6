/*
 * Supplies the shared test queue, a temporary home and a console recorder. The two scoped helpers
 * change process-wide state in their constructors and undo it in their destructors, so their
 * lifetimes must enclose the code under test.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>

#include "platform/Console.h"

namespace brevants::testing {

namespace fs = std::filesystem;

ManualMainQueue& testMainQueue() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* queue = new ManualMainQueue;
  return *queue;
}

TempHome::TempHome() {
  std::string tmpl = (fs::temp_directory_path() / "brevants-test-XXXXXX").string();
  root_ = ::mkdtemp(tmpl.data());
  const std::pair<const char*, fs::path> vars[] = {
      {"HOME", root_},
      {"XDG_CONFIG_HOME", root_ / ".config"},
      {"XDG_DATA_HOME", root_ / ".local/share"},
      {"XDG_CACHE_HOME", root_ / ".cache"},
  };
  for (auto& [name, value] : vars) {
    const char* old = std::getenv(name);
    // An unset variable is saved as nullopt, apart from an empty one, so the destructor can unset
    // it again.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    fs::create_directories(value);
    ::setenv(name, value.c_str(), 1);
  }
}

TempHome::~TempHome() {
  for (auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::vector<fs::path> TempHome::allFiles() const {
  std::vector<fs::path> out;
  std::error_code ec;
  // An error ends the walk, and the files found so far are returned.
  for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) out.push_back(it->path());
  return out;
}

ConsoleCapture::ConsoleCapture() {
  installConsoleSink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

ConsoleCapture::~ConsoleCapture() {
  installConsoleSink({});
}

std::vector<std::string> ConsoleCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string ConsoleCapture::text() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (auto& l : lines_) out += l + "\n";
  return out;
}

}  // namespace brevants::testing
