// The preferences file as it may be found on disk: any bytes load without a crash, a file that
// does not read is kept aside, and what the store then holds is what a restart reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/JsonFilePreferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevants;
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    installConsoleSink([](std::string_view) {});
    return fuzzing::privateFolder("prefs");
  }();
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  const fs::path path = folder / "preferences.json";
  if (!files::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;

  JsonFilePreferences prefs(path, JsonFilePreferences::WriteTiming::immediate);
  const auto loaded = prefs.dictionaryRepresentation();
  for (const auto& [key, value] : loaded) {
    (void)prefs.integer(key);
    (void)prefs.number(key);
    (void)prefs.doubleValue(key);
    (void)prefs.boolean(key);
    (void)prefs.string(key);
    (void)prefs.stringList(key);
    (void)prefs.integerList(key);
    (void)prefs.dictionary(key);
    (void)prefs.date(key);
  }
  prefs.set("fuzz_written", PlistValue(1));
  JsonFilePreferences reread(path, JsonFilePreferences::WriteTiming::immediate);
  if (reread.dictionaryRepresentation() != prefs.dictionaryRepresentation()) std::abort();
  return 0;
}
