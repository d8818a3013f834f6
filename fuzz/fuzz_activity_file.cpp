// The live activity file as it may be found on disk: any bytes load without a crash; a file the
// store refuses is kept aside with its bytes unchanged, and one it accepts stays where it was, as
// it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "trading/SessionActivityStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevants;
  namespace fs = std::filesystem;
  static fuzzing::ImmediateMainQueue mainQueue;
  static fuzzing::MemoryPreferences prefs;
  static const fs::path folder = [] {
    installConsoleSink([](std::string_view) {});
    installMainQueue(&mainQueue);
    installPreferences(&prefs);
    ::setenv("XDG_DATA_HOME", fuzzing::privateFolder("activity").c_str(), 1);
    return SessionActivityStore::activityDirectoryURL();
  }();
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  const fs::path path = SessionActivityStore::liveActivityFileURL();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!files::writeAtomically(path, bytes)) return 0;

  {
    SessionActivityStore store;
    store.waitForPendingWrites();
    for (const auto& event : store.liveEvents.get()) (void)event.id.uuidString();
  }

  int files = 0;
  for (const auto& entry : files::list(folder)) {
    ++files;
    const bool kept = entry.name == path.filename().string();
    const bool setAside = entry.name.starts_with(path.filename().string() + ".unreadable-");
    if (!kept && !setAside) std::abort();
    if (files::read(folder / entry.name) != bytes) std::abort();
  }
  if (files != 1) std::abort();
  return 0;
}
