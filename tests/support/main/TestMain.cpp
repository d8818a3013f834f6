#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Preferences.h"
#include "platform/QuitFlush.h"
#include "support/MuteDevices.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  // Every test program runs in a private home, so nothing touches the user's files even when a
  // test forgets its own TempHome.
  std::string tmpl = (std::filesystem::temp_directory_path() / "brevants-tests-XXXXXX").string();
  const std::filesystem::path home = ::mkdtemp(tmpl.data());
  ::setenv("HOME", home.c_str(), 1);
  // A child that re-runs this program to end by itself removes its own home before it goes.
  ::setenv("BREVANTS_TEST_PROGRAM_HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  // The sound server's client keeps its runtime folder there too, not in the temporary folder.
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  brevants::testing::testMainQueue().install();
  // Nothing a test does is spoken or played on the machine's real devices.
  brevants::testing::installMuteDevices();
  // The process-wide preferences fix their file when first used: made here, they write into the
  // program's home, never into the home of the test that happened to run first.
  brevants::preferences();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // Held-back writes (the audit queue among them) finish while the time-zone data they read and the
  // private home they write to are still there; at exit both may already be gone.
  brevants::runQuitFlushes();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
