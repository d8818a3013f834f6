#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "servers/LoopbackHttpServer.h"

namespace brevants::testing {

// The phone relay service on loopback: POST send / status / unlink with a JSON body holding
// `code`. A code becomes linked when the test says the user started the bot with it.
class FakePhoneRelay {
 public:
  struct Message {
    std::string code;
    std::string text;
  };

  FakePhoneRelay();

  std::string baseURL() const { return server_.baseURL(); }

  // The user starts the bot with `code`; the chat is called `name`.
  void link(const std::string& code, const std::string& name);
  // Links `code` when the status of the code has been asked `checks` times.
  void linkAfterStatusChecks(const std::string& code, const std::string& name, int checks);
  void forget(const std::string& code);
  // Every send is refused with 429 and "rate_limited" while set.
  void setRateLimited(bool limited);
  // Every request is answered with this status and body while set.
  void setFailure(std::optional<int> status, std::string body = "{}");
  // Every status request is answered with this body while set.
  void setStatusReply(std::optional<std::string> body);

  std::vector<Message> delivered() const;
  std::vector<RecordedRequest> requests() const;
  std::vector<std::string> paths() const;
  int statusChecks() const;

 private:
  CannedResponse handle(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> linked_;  // code → chat name
  std::optional<std::pair<std::string, std::string>> pendingLink_;
  int linkAfterChecks_ = 0;
  bool rateLimited_ = false;
  std::optional<int> failureStatus_;
  std::string failureBody_;
  std::optional<std::string> statusReply_;
  int statusChecks_ = 0;
  std::vector<Message> delivered_;
  std::vector<RecordedRequest> requests_;
  LoopbackHttpServer server_;  // last: it calls handle() until it is destroyed
};

}  // namespace brevants::testing
