/*
 * Gives the tests a keyring of their own by running the test program again. The outer run makes a
 * temporary home, points the environment at it and starts the program under dbus-run-session; a
 * marker variable tells the inner run to carry on instead. The inner run forks the keyring daemon
 * and passes it a password through a pipe. The session check comes first, then start, and stop at
 * the end, even when start has failed.
 */
#include "secretservice/PrivateSecretService.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace brevants::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSessionVariable = "BREVANTS_SECRET_SERVICE_SESSION";
constexpr const char* kProbeVariable = "BREVANTS_SECRET_PROBE";
constexpr const char* kKeyringPassword = "brevants-test-keyring";

std::string selfPath() {
  return fs::read_symlink("/proc/self/exe").string();
}

// Death by a signal becomes 128 plus its number, as in a shell: SIGTERM, 15, gives 143. The result
// is never negative, so it cannot be mistaken for the -1 that means "already inside".
int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs a program and waits for it; 127 when it cannot be started.
int runAndWait(std::vector<std::string> args) {
  pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s (run scripts/install-deps)\n", argv[0]);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return exitStatus(status);
}

}  // namespace

int PrivateSecretService::runInsideSessionIfNeeded(int argc, char** argv) {
  if (std::getenv(kSessionVariable)) return -1;
  std::string tmpl = (fs::temp_directory_path() / "brevants-secretservice-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  const std::pair<const char*, fs::path> folders[] = {
      {"HOME", root / "home"},
      {"XDG_CONFIG_HOME", root / "home/.config"},
      {"XDG_DATA_HOME", root / "home/.local/share"},
      {"XDG_CACHE_HOME", root / "home/.cache"},
      {"XDG_RUNTIME_DIR", root / "run"},
  };
  for (auto& [name, folder] : folders) {
    fs::create_directories(folder);
    ::setenv(name, folder.c_str(), 1);
  }
  ::chmod((root / "run").c_str(), 0700);
  // Never the desktop's session bus: only the private one that dbus-run-session starts.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv(kSessionVariable, "1", 1);

  std::vector<std::string> args = {"dbus-run-session", "--", selfPath()};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const int status = runAndWait(args);
  std::error_code ec;
  // With an error code a failed cleanup does not throw, and the status of the tests is still
  // returned.
  fs::remove_all(root, ec);
  return status;
}

bool PrivateSecretService::isSecondProcess() {
  return std::getenv(kProbeVariable) != nullptr;
}

bool PrivateSecretService::start() {
  int password[2];
  if (::pipe(password) != 0) return false;
  daemon_ = ::fork();
  if (daemon_ < 0) return false;
  // The child must drop its own copy of the write end too, or its standard input would never end
  // after the password.
  if (daemon_ == 0) {
    ::dup2(password[0], STDIN_FILENO);
    int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::close(password[0]);
    ::close(password[1]);
    ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
             "--components=secrets", nullptr);
    ::_exit(127);
  }
  ::close(password[0]);
  // The password creates and unlocks the login keyring of the private home.
  const std::string text = kKeyringPassword;
  const bool written = ::write(password[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(password[1]);
  // The daemon may be running already here and when the wait below fails, so `daemon_` stays set
  // for stop().
  if (!written) return false;
  // Waits for the name without activating it: activation would start a second, locked daemon.
  return runAndWait({"gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"}) == 0;
}

void PrivateSecretService::stop() {
  if (daemon_ <= 0) return;
  ::kill(daemon_, SIGTERM);
  ::waitpid(daemon_, nullptr, 0);
  daemon_ = -1;
}

// The new process inherits the session marker, the bus address and the probe variable, so it opens
// no other session and starts no other daemon.
int PrivateSecretService::runSecondProcess(const std::string& testName, const std::string& expectation) {
  ::setenv(kProbeVariable, expectation.c_str(), 1);
  const int status = runAndWait(
      {selfPath(), "--gtest_also_run_disabled_tests", "--gtest_brief=1", "--gtest_filter=" + testName});
  ::unsetenv(kProbeVariable);
  return status;
}

}  // namespace brevants::testing
