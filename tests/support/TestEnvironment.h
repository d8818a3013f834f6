#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/ManualMainQueue.h"

namespace brevants::testing {

// The main queue and clock of the test program, installed by the test main.
ManualMainQueue& testMainQueue();

// A private HOME with its XDG folders for one test; the previous environment returns after.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path configHome() const { return root_ / ".config"; }
  std::filesystem::path dataHome() const { return root_ / ".local/share"; }
  // Every regular file below the home, for tests that search what the application wrote.
  std::vector<std::filesystem::path> allFiles() const;

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Collects console lines while alive.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  std::vector<std::string> lines() const;
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace brevants::testing
