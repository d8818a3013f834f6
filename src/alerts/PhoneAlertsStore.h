#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "alerts/AppFlavor.h"
#include "platform/Date.h"
#include "platform/HttpClient.h"
#include "platform/MainQueue.h"
#include "platform/Preferences.h"
#include "platform/Published.h"

namespace brevants {

struct Brevant;

// Sends alerts to the user's phone as Telegram messages through the product's relay service,
// linked by a code that this store generates and keeps.
class PhoneAlertsStore {
 public:
  PhoneAlertsStore(Preferences& preferences, HttpClient& http, AppFlavor flavor, std::string endpoint);
  ~PhoneAlertsStore();
  PhoneAlertsStore(const PhoneAlertsStore&) = delete;
  PhoneAlertsStore& operator=(const PhoneAlertsStore&) = delete;

  static PhoneAlertsStore& shared();

  Published<std::string> linkCode;
  Published<bool> isLinked{false};
  // The chat's name as the relay reported it: plain text, never markup.
  Published<std::string> linkedName;
  Published<std::string> statusMessage;
  Published<bool> isEnabled{true};

  // Main thread. Sends one text when the switch is on and a phone is linked.
  void send(const std::string& text, bool isTest);
  void sendTestMessage();
  void unlink();
  // Asks the relay every 2 seconds, for up to 300 seconds, whether the code is linked.
  void startLinkPolling();
  // The setup screen went away: the poll stops (its deadline stays).
  void stopLinkPolling();
  void setEnabled(bool enabled);

  bool isConfigured() const;
  // "https://t.me/<bot>?start=<code>"; absent when this build cannot link a phone.
  std::optional<std::string> telegramLinkURL() const;
  std::optional<std::string> relayBaseURL() const;
  bool isPolling() const { return pollTimer_.isValid(); }

  // Reply handling, main thread; `status` 0 means no HTTP answer.
  void handleSendReply(const std::optional<nlohmann::json>& reply, long status, bool isTest);
  void checkStatus();
  void applyStatus(const std::optional<nlohmann::json>& reply);
  void markLinked(bool linked, const std::string& name);

 private:
  void postRelay(std::string_view path, const nlohmann::json& body, bool isTest);
  // Runs the request on a worker and hands status and reply object to `done` on the main queue,
  // unless the store has gone. A request the pool drops at the end of the process is never
  // answered: nothing waits for an answer, so none is owed.
  void request(std::string_view path, const nlohmann::json& body,
               std::function<void(PhoneAlertsStore&, long, std::optional<nlohmann::json>)> done);
  void pollTick();

  Preferences& preferences_;
  HttpClient& http_;
  AppFlavor flavor_;
  std::string endpoint_;
  TimerToken pollTimer_;
  Date pollDeadline_ = Date::fromEpoch(-62135596800.0);  // the distant past
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A fresh link code: 32 lower-case hexadecimal characters from a secure random source.
std::string makeLinkCode();

// The three-line phone text of an alert; the time is New York's.
std::string phoneAlertText(bool isLong, std::string_view symbol, std::string_view granularity,
                           std::string_view patternFamilyLabel, double price, double rsi, Date createdAt);
std::string phoneAlertText(const Brevant& alert);
// Formats the alert and hands it to the store, which sends it only when it may.
void composePhoneAlert(const Brevant& alert, PhoneAlertsStore& store);

}  // namespace brevants
