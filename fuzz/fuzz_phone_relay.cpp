// The phone relay's replies: any status and body are taken as the relay's answer to a send, a
// test message and a status check without a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "alerts/PhoneAlertsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevants;
  static fuzzing::ImmediateMainQueue mainQueue;
  static const bool installed = (installMainQueue(&mainQueue), true);
  (void)installed;
  if (size < 2) return 0;
  const long status = long(data[0]) * 3;  // 0 (no answer), 200, 429, … and others
  const bool isTest = data[1] & 1;
  const auto body = nlohmann::json::parse(data + 2, data + size, nullptr, false);
  std::optional<nlohmann::json> reply;
  if (!body.is_discarded() && body.is_object()) reply = body;

  fuzzing::MemoryPreferences preferences;
  fuzzing::NoHttp http;
  PhoneAlertsStore store(preferences, http, AppFlavor::alerts, "http://127.0.0.1:9");
  store.handleSendReply(reply, status, isTest);
  store.applyStatus(reply);
  (void)store.statusMessage.get();
  return 0;
}
