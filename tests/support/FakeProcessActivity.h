/*
 * Installs itself as the process activity on construction, logs each reason passed to begin(), and
 * counts the tokens still alive through a counter they share.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessActivity.h"

namespace brevants::testing {

// Records each activity begun and how many are still held; installed for its lifetime.
class FakeProcessActivity final : public ProcessActivity {
 public:
  FakeProcessActivity() { installProcessActivity(this); }
  // Uninstalls by setting null; an activity installed earlier is not brought back.
  ~FakeProcessActivity() override { installProcessActivity(nullptr); }
  FakeProcessActivity(const FakeProcessActivity&) = delete;
  FakeProcessActivity& operator=(const FakeProcessActivity&) = delete;

  std::unique_ptr<Token> begin(const std::string& reason) override {
    begun.push_back(reason);
    return std::make_unique<CountedToken>(held_);
  }
  int held() const { return *held_; }

  std::vector<std::string> begun;

 private:
  class CountedToken final : public Token {
   public:
    explicit CountedToken(std::shared_ptr<int> held) : held_(std::move(held)) { ++*held_; }
    ~CountedToken() override { --*held_; }

   private:
    std::shared_ptr<int> held_;
  };
  // Shared with each token, so a token that outlives this object still decrements a live counter.
  std::shared_ptr<int> held_ = std::make_shared<int>(0);
};

}  // namespace brevants::testing
