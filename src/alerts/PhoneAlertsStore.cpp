/*
 * Links this installation to a Telegram chat through a relay and sends alert texts to it. A random
 * link code identifies the installation: it is shown to the user as a bot link, sent with each
 * relay request and kept in the preferences with the link state. Requests run on worker threads
 * and their replies return to the main queue, where published values and preferences are changed.
 * While the user is linking, a timer asks the relay for the status until the chat is linked or the
 * time is up.
 */
#include "alerts/PhoneAlertsStore.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Hosts.h"
#include "platform/WorkerPool.h"

namespace brevants {

namespace {

constexpr const char* kLinkCodeKey = "phoneAlerts.linkCode";
constexpr const char* kIsLinkedKey = "phoneAlerts.isLinked";
constexpr const char* kLinkedNameKey = "phoneAlerts.linkedName";
constexpr const char* kIsEnabledKey = "phoneAlerts.isEnabled";
// These three are in seconds: with a check every 2 seconds for 300 seconds, an unanswered linking
// attempt makes about 150 checks.
constexpr double kRequestTimeout = 15;
constexpr double kPollInterval = 2.0;
constexpr double kPollWindow = 300;

std::string trimmed(std::string text) {
  const char* blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::optional<nlohmann::json> replyObject(const std::string& body) {
  // Parsing with exceptions turned off yields a discarded value on bad input. That, or valid JSON
  // that is not an object, counts as no reply, so callers may look up keys without checking the
  // type.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace

std::string makeLinkCode() {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
  // continues from the bytes already filled. The fallback instead reads all 16 afresh.
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // getrandom is missing only on very old kernels; the kernel's pool is the same source.
      std::ifstream urandom("/dev/urandom", std::ios::binary);
      urandom.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
      if (!urandom) std::abort();  // no secure randomness: a guessable link code must never be made
      break;
    }
    filled += size_t(got);
  }
  // Shaped as a version-4 UUID, as the relay expects, with the hyphens left out.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  // Keeps the low six bits and sets the top two to the UUID variant: 0xFF becomes 0xBF. The code
  // comes out as 32 lower-case hex digits.
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  std::string code;
  for (unsigned char b : bytes) code += fmt::format("{:02x}", b);
  return code;
}

PhoneAlertsStore::PhoneAlertsStore(Preferences& preferences, HttpClient& http, AppFlavor flavor,
                                   std::string endpoint)
    : preferences_(preferences), http_(http), flavor_(flavor), endpoint_(std::move(endpoint)) {
  // A missing and an empty stored code are treated alike: a new one is made, and saved at the end
  // so that later runs present the same code to the relay.
  const std::string stored = preferences_.string(kLinkCodeKey).value_or("");
  const bool madeCode = stored.empty();
  linkCode.set(madeCode ? makeLinkCode() : stored);
  isLinked.set(preferences_.boolean(kIsLinkedKey));
  linkedName.set(preferences_.string(kLinkedNameKey).value_or(""));
  const auto enabled = preferences_.object(kIsEnabledKey);
  // Alerts are on by default: a missing or non-boolean preference reads as true, while a stored
  // false is kept.
  isEnabled.set(enabled && enabled->is_boolean() ? enabled->get<bool>() : true);
  if (madeCode) preferences_.set(kLinkCodeKey, linkCode.get());
}

PhoneAlertsStore::~PhoneAlertsStore() {
  // Stops further ticks. Replies still under way are dropped by the check on alive_, which expires
  // with the store.
  pollTimer_.cancel();
}

PhoneAlertsStore& PhoneAlertsStore::shared() {
  static auto* store = new PhoneAlertsStore(preferences(), httpClient(), currentAppFlavor(),
                                            relayEndpoint(currentAppFlavor()));
  return *store;
}

std::optional<std::string> PhoneAlertsStore::relayBaseURL() const {
  // Surrounding blanks are cut first, so an endpoint made of blanks counts as not configured.
  const std::string text = trimmed(endpoint_);
  // Only https, or plain http towards this computer, counts as a usable endpoint.
  if (text.empty() || !hosts::parseServiceURL(text)) return std::nullopt;
  if (text.rfind("ws", 0) == 0) return std::nullopt;
  return text;
}

bool PhoneAlertsStore::isConfigured() const {
  return relayBaseURL().has_value() && flavor_ != AppFlavor::other;
}

std::optional<std::string> PhoneAlertsStore::telegramLinkURL() const {
  if (!isConfigured()) return std::nullopt;
  // Telegram passes the `start` value to the bot when the user opens the link, which is how the
  // code reaches the chat's side.
  return fmt::format("https://t.me/{}?start={}", telegramBotUserName(flavor_), percentEncode(linkCode.get()));
}

void PhoneAlertsStore::setEnabled(bool enabled) {
  isEnabled.set(enabled);
  preferences_.set(kIsEnabledKey, enabled);
}

void PhoneAlertsStore::send(const std::string& text, bool isTest) {
  // Dropped silently, test messages included, when alerts are off or no chat is linked.
  if (!isEnabled.get() || !isLinked.get()) return;
  postRelay("send", {{"code", linkCode.get()}, {"text", text}}, isTest);
}

void PhoneAlertsStore::sendTestMessage() {
  send(fmt::format("\U0001F514 {} test message. Phone alerts are working.", testMessageProductName(flavor_)),
       true);
}

void PhoneAlertsStore::postRelay(std::string_view path, const nlohmann::json& body, bool isTest) {
  if (!relayBaseURL()) {
    // request() returns without calling back when there is no endpoint, so the failure is reported
    // here as status 0, which gives a test message its "Couldn't reach" text.
    handleSendReply(std::nullopt, 0, isTest);
    return;
  }
  request(path, body, [isTest](PhoneAlertsStore& store, long status, std::optional<nlohmann::json> reply) {
    store.handleSendReply(reply, status, isTest);
  });
}

// Posts JSON to the relay on a worker and runs `done` on the main queue. Status 0 means no
// response came; `done` may be empty when the caller ignores the answer, and it is not called at
// all without an endpoint.
void PhoneAlertsStore::request(
    std::string_view path, const nlohmann::json& body,
    std::function<void(PhoneAlertsStore&, long, std::optional<nlohmann::json>)> done) {
  auto base = relayBaseURL();
  if (!base) return;
  HttpRequest req;
  req.method = "POST";
  req.url = (base->ends_with('/') ? *base : *base + "/") + std::string(path);
  req.headers = {{"Content-Type", "application/json"}};
  // A text that is not valid UTF-8 cannot become JSON; the request then goes out without a body.
  try {
    req.body = body.dump();
  } catch (const nlohmann::json::exception&) {
    req.body.clear();
  }
  req.timeoutSeconds = kRequestTimeout;
  // The worker uses just its own copies and the client pointer, so the client must outlive the
  // request, even if the store does not.
  std::weak_ptr<bool> alive = alive_;
  HttpClient* http = &http_;
  WorkerPool::global(WorkerPool::Priority::utility)
      .async([this, req = std::move(req), http, alive, done = std::move(done)] {
        auto response = http->send(req);
        long status = response ? response->status : 0;
        std::optional<nlohmann::json> reply = response ? replyObject(response->body) : std::nullopt;
        mainQueue().post([this, alive, done, status, reply = std::move(reply)] {
          // The store is touched after this check alone. It therefore has to be destroyed on the
          // main thread, or it could vanish between the check and the call.
          if (alive.lock() && done) done(*this, status, reply);
        });
      });
}

void PhoneAlertsStore::handleSendReply(const std::optional<nlohmann::json>& reply, long status, bool isTest) {
  std::optional<std::string> error;
  if (reply && reply->contains("error") && (*reply)["error"].is_string())
    error = (*reply)["error"].get<std::string>();
  // Status 200 counts as success whatever the body says. The two named errors below are reported
  // for real alerts too, because the user can act on them; other failures are shown for tests
  // alone. A 500 without a known error is silent for an alert but gives "Phone alert failed (HTTP
  // 500)." for a test.
  if (status == 200) {
    if (isTest) statusMessage.set("Test message sent. Check Telegram.");
    return;
  }
  if (error == "not_linked") {
    markLinked(false, "");
    statusMessage.set("Telegram chat is no longer linked. Scan the QR code again.");
    return;
  }
  if (error == "rate_limited") {
    statusMessage.set("Too many messages in the last minute; some were not sent to your phone.");
    return;
  }
  if (!isTest) return;
  if (status != 0)
    statusMessage.set(fmt::format("Phone alert failed (HTTP {}).", status));
  else
    statusMessage.set("Couldn't reach the phone-alert service. Check your internet connection.");
}

void PhoneAlertsStore::startLinkPolling() {
  // Calling this again replaces the old timer and restarts the full window, so two timers never
  // run side by side. The first check goes out at once instead of after the first interval.
  pollTimer_.cancel();
  pollTimer_ = {};
  pollDeadline_ = now().adding(kPollWindow);
  checkStatus();
  std::weak_ptr<bool> alive = alive_;
  pollTimer_ = mainQueue().repeat(kPollInterval, [this, alive] {
    if (alive.lock()) pollTick();
  });
}

void PhoneAlertsStore::stopLinkPolling() {
  pollTimer_.cancel();
  pollTimer_ = {};
}

void PhoneAlertsStore::pollTick() {
  // The link state is changed by replies, not here, so polling ends on the first tick after a
  // reply reports the link or the deadline passes.
  if (!isLinked.get() && now() <= pollDeadline_) {
    checkStatus();
    return;
  }
  stopLinkPolling();
}

void PhoneAlertsStore::checkStatus() {
  request(
      "status", {{"code", linkCode.get()}},
      [](PhoneAlertsStore& store, long, std::optional<nlohmann::json> reply) { store.applyStatus(reply); });
}

void PhoneAlertsStore::applyStatus(const std::optional<nlohmann::json>& reply) {
  // No usable reply, as after a network failure, leaves the stored link state alone. An object
  // without a boolean "linked" does count as not linked.
  if (!reply) return;
  const auto linked = reply->find("linked");
  const auto name = reply->find("name");
  markLinked(linked != reply->end() && linked->is_boolean() && linked->get<bool>(),
             name != reply->end() && name->is_string() ? name->get<std::string>() : "");
}

// Link state and name change together here, in the published values and in the preferences, so
// both survive a restart in step. The message is cleared on linking alone; callers that unlink set
// their own text.
void PhoneAlertsStore::markLinked(bool linked, const std::string& name) {
  isLinked.set(linked);
  linkedName.set(name);
  preferences_.set(kIsLinkedKey, linked);
  preferences_.set(kLinkedNameKey, name);
  if (linked) statusMessage.set("");
}

void PhoneAlertsStore::unlink() {
  // The relay forgets the old code; the answer changes nothing here.
  request("unlink", {{"code", linkCode.get()}}, nullptr);
  linkCode.set(makeLinkCode());
  preferences_.set(kLinkCodeKey, linkCode.get());
  markLinked(false, "");
  statusMessage.set("Unlinked.");
}

std::string phoneAlertText(bool isLong, std::string_view symbol, std::string_view granularity,
                           std::string_view patternFamilyLabel, double price, double rsi, Date createdAt) {
  const auto time = TimeZone::newYork().components(createdAt);
  // Hour 0 and hour 12 both show as 12, and 13 shows as 1. Five past midnight in New York
  // therefore reads 12:05 with the morning marker, whatever the user's own time zone.
  const int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
  const DayPeriodSymbols periods = dayPeriodSymbols();  // the user's locale, as "h:mm a" writes them
  return fmt::format("{} {} {} \u00B7 {}\n{} @ {:.2f} \u00B7 RSI {:.1f}\n{}:{:02d} {} ET",
                     isLong ? "\U0001F7E2" : "\U0001F534", isLong ? "LONG" : "SHORT", symbol, granularity,
                     patternFamilyLabel, price, rsi, hour12, time.minute,
                     time.hour < 12 ? periods.am : periods.pm);
}

}  // namespace brevants
