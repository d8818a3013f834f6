#pragma once

#include <string>
#include <vector>

namespace brevants::testing {

// The test program runs itself inside `dbus-run-session` with a private home, starts an unlocked
// gnome-keyring-daemon there, and runs its tests against it.
class PrivateSecretService {
 public:
  // Outside the private session: re-runs this program inside one and returns its exit status.
  // Inside: nothing (-1), the caller goes on to start the keyring and run the tests.
  static int runInsideSessionIfNeeded(int argc, char** argv);
  // True in a second process started by `runSecondProcess`: the keyring already runs.
  static bool isSecondProcess();

  // Starts the keyring daemon and waits until the Secret Service is on the bus.
  bool start();
  // Stops the daemon it started.
  void stop();

  // Runs this program again, in the same session, with only `testName` (a disabled test) and
  // the environment variable BREVANTS_SECRET_PROBE set to `expectation`. Returns its exit status.
  static int runSecondProcess(const std::string& testName, const std::string& expectation);

 private:
  int daemon_ = -1;
};

}  // namespace brevants::testing
