#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace brevants::testing {

// The environment entry that makes a sanitizer report end the child by abort, never with the
// status a test expects of it; the inherited options stay.
inline std::string abortOnSanitizerReport() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "abort_on_error=1";
}

// A child's wait status in words.
inline std::string describeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(status);
}

// In the child: the home folders the application finds, all below `root`.
inline void useHomeBelow(const std::filesystem::path& root) {
  for (const auto& [name, folder] : {std::pair{"HOME", ""},
                                     {"XDG_CONFIG_HOME", ".config"},
                                     {"XDG_DATA_HOME", ".local/share"},
                                     {"XDG_CACHE_HOME", ".cache"}})
    ::setenv(name, (root / folder).c_str(), 1);
}

// This test program started again, in a forked child, to run one disabled test of its own.
// Everything the child needs is made here, before the fork: after it only exec's calls run.
class SelfRerun {
 public:
  // `environment` holds "NAME=value" entries that take the place of the inherited ones of that name.
  SelfRerun(const std::string& test, std::vector<std::string> environment) {
    for (char** e = environ; *e; ++e) {
      const std::string_view entry = *e;
      const std::string_view name = entry.substr(0, entry.find('=') + 1);
      if (std::none_of(environment.begin(), environment.end(),
                       [&](const std::string& given) { return given.starts_with(name); }))
        environment_.emplace_back(entry);
    }
    environment_.insert(environment_.end(), environment.begin(), environment.end());
    for (auto& entry : environment_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
    arguments_ = {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=" + test};
    for (auto& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
  }
  SelfRerun(const SelfRerun&) = delete;
  SelfRerun& operator=(const SelfRerun&) = delete;

  // In the forked child only. The quit signals end the child as they end the application,
  // whatever this process inherited (a script's background job has Ctrl-C ignored).
  [[noreturn]] void exec() {
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
      sigaddset(&quitSignals, s);
      ::signal(s, SIG_DFL);
    }
    ::sigprocmask(SIG_UNBLOCK, &quitSignals, nullptr);
    ::execve(argv_[0], argv_.data(), envp_.data());
    ::_exit(127);
  }

  // Starts the child: its standard output goes to `output` (nowhere when empty), its error output
  // to `errors`, and `report`, when given, becomes its descriptor `reportFd`. Returns its process
  // id, -1 when it could not start.
  pid_t start(const std::filesystem::path& output, const std::filesystem::path& errors, int report = -1,
              int reportFd = 3) {
    const int out =
        ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      // dup2 onto itself would leave close-on-exec set.
      if (report == reportFd)
        ::fcntl(report, F_SETFD, 0);
      else if (report >= 0)
        ::dup2(report, reportFd);
      exec();
    }
    ::close(out);
    ::close(err);
    return child;
  }

  // Runs the child as `start` does and waits for its end. Returns its wait status, -1 when it
  // could not start.
  int run(const std::filesystem::path& output, const std::filesystem::path& errors) {
    const pid_t child = start(output, errors);
    int status = -1;
    if (child > 0) ::waitpid(child, &status, 0);
    return status;
  }

 private:
  std::vector<std::string> environment_;
  std::vector<char*> envp_;
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

// A child that is to be ended by a quit signal waits here for it. sigsuspend, not pause: under
// ThreadSanitizer a signal that comes while a thread is blocked in a call the sanitizer does not
// watch is delivered at the thread's next watched call, which a thread in pause never makes.
[[noreturn]] inline void waitForTheQuitSignal() {
  sigset_t none;
  sigemptyset(&none);
  for (;;) ::sigsuspend(&none);
}

}  // namespace brevants::testing
