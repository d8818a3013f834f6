#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>

#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Preferences.h"
#include "platform/QuitFlush.h"
#include "platform/SecretStore.h"
#include "support/InMemorySecretStore.h"
#include "support/MuteDevices.h"
#include "support/TestEnvironment.h"
#include "ui/FocusScrolling.h"

// Widgets tests: an offscreen QApplication, the manual main queue on virtual time, a private HOME.
int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "brevants-ui-tests-XXXXXX").string();
  const std::filesystem::path home = ::mkdtemp(tmpl.data());
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // fontconfig reads its configuration once per process, when the first font is needed. An optional
  // file of the user's that is missing there costs it one block it never frees when its path is long
  // (the private home under a long TMPDIR): the home holds that file and folder, and the fonts are
  // loaded now, in this home, whichever test needs them first.
  brevants::files::createDirectories(home / ".config/fontconfig/conf.d");
  (void)brevants::files::writeAtomically(home / ".config/fontconfig/fonts.conf",
                                         "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                                         "\"urn:fontconfig:fonts.dtd\">\n<fontconfig/>\n");
  (void)QFontDatabase::families();
  brevants::keepFocusInView();
  brevants::testing::testMainQueue().install();
  // Nothing a test does is spoken or played on the machine's real devices.
  brevants::testing::installMuteDevices();
  // The process-wide stores keep their secrets in memory: no test may reach a real keyring.
  static brevants::testing::InMemorySecretStore secrets;
  brevants::installSecretStore(&secrets);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The process-wide preferences fix their file when first used: made here, they write into the
  // program's home, never into the home of the test that happened to run first.
  brevants::preferences();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  // What the stores still hold is written while the private home is there; at exit it is gone.
  brevants::runQuitFlushes();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
