#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace brevants::testing {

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

  // In the forked child only.
  [[noreturn]] void exec() {
    ::execve(argv_[0], argv_.data(), envp_.data());
    ::_exit(127);
  }

 private:
  std::vector<std::string> environment_;
  std::vector<char*> envp_;
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

}  // namespace brevants::testing
