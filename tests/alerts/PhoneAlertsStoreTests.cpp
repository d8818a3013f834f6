/*
 * Checks the way of an alert to the phone: the choice of relay endpoint, the text of the message,
 * and the store that links a chat, sends and shows what went wrong. Store tests run real HTTP
 * requests against a fake relay, while replies and poll ticks are handled on the test main queue,
 * so nothing is applied until a test pumps or advances that queue. Preferences live in memory and
 * outlast a store, which lets a second store play the next start of the application. Requests are
 * counted over the life of a relay, not per step.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "alerts/Brevant.h"
#include "alerts/PhoneAlertsStore.h"
#include "platform/Calendar.h"
#include "servers/FakePhoneRelay.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using testing::FakePhoneRelay;
using testing::InMemoryPreferences;
using testing::testMainQueue;

// Used with regex_match, which needs the whole string to fit, so a longer code fails as well as a
// shorter one.
const std::regex kLinkCodeShape("[0-9a-f]{32}");

// The whole name decides: a longer name that begins with a known one falls to other, as the empty
// name does.
TEST(AppFlavor, BundleNamesPickTheProductKind) {
  EXPECT_EQ(appFlavorForBundleName("Brevants"), AppFlavor::alerts);
  EXPECT_EQ(appFlavorForBundleName("KORVANE"), AppFlavor::liveBot);
  EXPECT_EQ(appFlavorForBundleName("ostrel"), AppFlavor::backtester);
  EXPECT_EQ(appFlavorForBundleName("Brevants Beta"), AppFlavor::other);
  EXPECT_EQ(appFlavorForBundleName(""), AppFlavor::other);
  EXPECT_EQ(currentAppFlavor(), AppFlavor::alerts);
}

TEST(AppFlavor, OnlyThisProductsRelayEndpointIsConfigured) {
  ::setenv("BREVANTS_PHONE_RELAY_URL", "https://relay.example.com/brevants", 1);
  // The variable is set for the whole process, yet it answers for the alerts flavor alone; the two
  // other flavors asked here get an empty endpoint.
  EXPECT_EQ(relayEndpoint(AppFlavor::alerts), "https://relay.example.com/brevants");
  EXPECT_EQ(relayEndpoint(AppFlavor::liveBot), "");
  EXPECT_EQ(relayEndpoint(AppFlavor::other), "");
  ::unsetenv("BREVANTS_PHONE_RELAY_URL");
  // Empty as soon as the variable is gone, so the endpoint is read at each call and not remembered
  // from the first.
  EXPECT_EQ(relayEndpoint(AppFlavor::alerts), "");
  EXPECT_EQ(testMessageProductName(AppFlavor::other), "this app");
  EXPECT_EQ(telegramBotUserName(AppFlavor::backtester), "OstrelAppBot");
}

TEST(PhoneAlertText, ThreeLinesInNewYorkTime) {
  TimeZone::installLocal("Asia/Tokyo");  // the computer's zone must not matter
  const Date at = TimeZone::newYork().date(2026, 3, 10, 14, 35);
  // The price is rounded to two decimals and the RSI to one: 187.254 gives 187.25 and 23.46 gives
  // 23.5.
  EXPECT_EQ(phoneAlertText(true, "ABC", "5m", "Hammer / Shooting Star", 187.254, 23.46, at),
            "\U0001F7E2 LONG ABC \u00B7 5m\nHammer / Shooting Star @ 187.25 \u00B7 RSI 23.5\n2:35 PM ET");
  // Whole numbers keep their decimals, 5 as 5.00 and 80 as 80.0, and the hour after midnight reads
  // 12, not 0.
  EXPECT_EQ(
      phoneAlertText(false, "XYZ", "1h", "Pattern 7", 5, 80, TimeZone::newYork().date(2026, 7, 1, 0, 5)),
      "\U0001F534 SHORT XYZ \u00B7 1h\nPattern 7 @ 5.00 \u00B7 RSI 80.0\n12:05 AM ET");
  // Noon is the other edge of the twelve-hour clock. The first two lines are cut off by the byte
  // length of their expected text, so the emoji and the middle dot count as their UTF-8 bytes on
  // both sides.
  EXPECT_EQ(phoneAlertText(true, "A", "1m", "Harami", 1, 1, TimeZone::newYork().date(2026, 7, 1, 12, 0))
                .substr(std::string("\U0001F7E2 LONG A \u00B7 1m\nHarami @ 1.00 \u00B7 RSI 1.0\n").size()),
            "12:00 PM ET");
  // The installed zone is shared by the whole process; left in place, it would reach the tests
  // that run after this one.
  TimeZone::installLocal(std::nullopt);
}

TEST(PhoneAlertText, DayPeriodsAreTheUserLocaleSymbols) {
  // Only the day period follows the locale: 21:05 becomes 9:05 with the second symbol, while the
  // digits and the ET stay as they are.
  installDayPeriodSymbols(DayPeriodSymbols{"vorm.", "nachm."});
  const auto timeLine = [](int hour) {
    const auto text =
        phoneAlertText(true, "A", "1m", "Harami", 1, 1, TimeZone::newYork().date(2026, 7, 1, hour, 5));
    // The time is the last line, so the text after the last line break is all that is compared.
    return text.substr(text.rfind('\n') + 1);
  };
  EXPECT_EQ(timeLine(9), "9:05 vorm. ET");
  EXPECT_EQ(timeLine(21), "9:05 nachm. ET");
  installDayPeriodSymbols(std::nullopt);
  EXPECT_EQ(timeLine(21), "9:05 PM ET");  // the C locale of the tests
}

TEST(LinkCode, ThirtyTwoLowerCaseHexDigitsEachTimeNew) {
  const std::string a = makeLinkCode(), b = makeLinkCode();
  EXPECT_TRUE(std::regex_match(a, kLinkCodeShape)) << a;
  EXPECT_NE(a, b);
}

// A store against the fake relay on loopback, through the real HTTP adapter.
class PhoneAlertsStoreTest : public ::testing::Test {
 protected:
  // Each store gets the fixture's preferences, so one made later starts from what an earlier one
  // saved.
  std::unique_ptr<PhoneAlertsStore> makeStore(std::string endpoint) {
    return std::make_unique<PhoneAlertsStore>(prefs, httpClient(), AppFlavor::alerts, std::move(endpoint));
  }

  // Runs main-queue tasks until the relay has seen `count` requests and their replies are applied.
  void settle(size_t count) {
    // The count is a total since the relay started: after one settled request the next call needs
    // 2. A failed ASSERT here leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(testMainQueue().pumpUntil([&] { return relay.requests().size() >= count; }, 20));
    // The reply is handed to the main queue after the server answered; give it the chance.
    testMainQueue().pumpUntil([] { return false; }, 0.3);
  }

  // Links both ends: the relay must know the code to accept a message, and the store must believe
  // it is linked to send one. Neither step makes a request, so tests can count requests from zero.
  std::unique_ptr<PhoneAlertsStore> linkedStore() {
    auto store = makeStore(relay.baseURL());
    relay.link(store->linkCode.get(), "Ada");
    store->markLinked(true, "Ada");
    return store;
  }

  // Stores are made inside the test bodies and so are gone before these members, which they save
  // to and talk to.
  InMemoryPreferences prefs;
  FakePhoneRelay relay;
};

TEST_F(PhoneAlertsStoreTest, AFirstStartStoresANewCodeALaterStartReusesIt) {
  auto first = makeStore(relay.baseURL());
  const std::string code = first->linkCode.get();
  EXPECT_TRUE(std::regex_match(code, kLinkCodeShape));
  EXPECT_EQ(prefs.string("phoneAlerts.linkCode"), code);
  EXPECT_FALSE(first->isLinked.get());
  EXPECT_TRUE(first->isEnabled.get());

  // Written past the first store, so the second can know these values only by reading the
  // preferences when it is made.
  prefs.set("phoneAlerts.isEnabled", false);
  prefs.set("phoneAlerts.isLinked", true);
  prefs.set("phoneAlerts.linkedName", "Ada");
  auto second = makeStore(relay.baseURL());
  EXPECT_EQ(second->linkCode.get(), code);
  EXPECT_FALSE(second->isEnabled.get());
  EXPECT_TRUE(second->isLinked.get());
  EXPECT_EQ(second->linkedName.get(), "Ada");

  prefs.set("phoneAlerts.isEnabled", "no");  // not a boolean: the switch is on
  EXPECT_TRUE(makeStore(relay.baseURL())->isEnabled.get());
}

TEST_F(PhoneAlertsStoreTest, DeepLinkCarriesTheCodeEncoded) {
  auto store = makeStore(relay.baseURL());
  EXPECT_EQ(store->telegramLinkURL(), "https://t.me/BrevantsAppBot?start=" + store->linkCode.get());

  // A code with reserved characters shows the escaping: space, & and = become %20, %26 and %3D.
  // Unescaped, the & would begin a second start parameter.
  prefs.set("phoneAlerts.linkCode", "a b&start=evil");
  EXPECT_EQ(makeStore(relay.baseURL())->telegramLinkURL(),
            "https://t.me/BrevantsAppBot?start=a%20b%26start%3Devil");

  // Without a usable endpoint there is no link to offer. White space around an endpoint is
  // trimmed, so blanks alone count as none, and the other flavor stays unconfigured even with a
  // good address.
  EXPECT_FALSE(makeStore("")->telegramLinkURL());
  EXPECT_FALSE(makeStore("  \n")->isConfigured());
  EXPECT_FALSE(makeStore("http://relay.example.com")->isConfigured());  // plain http off loopback
  EXPECT_FALSE(PhoneAlertsStore(prefs, httpClient(), AppFlavor::other, relay.baseURL()).isConfigured());
  EXPECT_TRUE(makeStore(" " + relay.baseURL() + "\n")->isConfigured());
}

TEST_F(PhoneAlertsStoreTest, PollingLinksThePhoneAndStops) {
  auto store = makeStore(relay.baseURL());
  relay.linkAfterStatusChecks(store->linkCode.get(), "Ada's phone", 3);
  // Set beforehand so that the empty message below proves the link cleared it.
  store->statusMessage.set("old message");
  store->startLinkPolling();
  // The last argument lets the virtual clock run while pumping; without it the poll's timer would
  // not come due.
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return store->isLinked.get(); }, 20, true));
  EXPECT_EQ(store->linkedName.get(), "Ada's phone");
  EXPECT_EQ(store->statusMessage.get(), "");
  EXPECT_EQ(prefs.boolean("phoneAlerts.isLinked"), true);
  EXPECT_EQ(prefs.string("phoneAlerts.linkedName"), "Ada's phone");
  // The virtual clock moves on while a loopback answer is on its way, so a slow machine may send
  // one more check before the link is seen; what matters is that the poll ends once it is.
  EXPECT_GE(relay.statusChecks(), 3);

  testMainQueue().advance(2.0);  // the next tick sees the link and ends the poll
  EXPECT_FALSE(store->isPolling());
  // A check sent just before the end may still be on its way; this real pause lets it arrive
  // before the count is taken.
  testMainQueue().pumpUntil([] { return false; }, 0.2);
  const int checksAtStop = relay.statusChecks();
  // Ten virtual seconds would hold several more ticks if the poll were still alive.
  testMainQueue().advance(10.0);
  EXPECT_EQ(relay.statusChecks(), checksAtStop);
  // The code is the only key in the body, since the parsed objects are compared whole.
  const auto request = relay.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/status");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"code", store->linkCode.get()}}));
}

TEST_F(PhoneAlertsStoreTest, PollingEndsAfterThreeHundredSecondsEvenWithoutAnswers) {
  auto store = makeStore(testing::unreachableLoopbackURL());
  store->startLinkPolling();
  // The poll still runs at exactly 300 s and ends at the first tick beyond. Failed requests
  // neither end it sooner nor prolong it.
  testMainQueue().advance(300);
  EXPECT_TRUE(store->isPolling());
  testMainQueue().advance(2);
  EXPECT_FALSE(store->isPolling());

  store->startLinkPolling();  // reopening the screen opens a new window
  // Counted from the first start this would be 600 s, far past the limit, so the second start must
  // have begun its own 300 s.
  testMainQueue().advance(298);
  EXPECT_TRUE(store->isPolling());
  store->stopLinkPolling();
  EXPECT_FALSE(store->isPolling());
  testMainQueue().pumpUntil([] { return false; }, 0.2);
}

TEST_F(PhoneAlertsStoreTest, AStatusReplyWithoutLinkedClearsTheLink) {
  auto store = linkedStore();
  // A reply lacking the linked key is read as not linked. The name is the one already stored, so
  // the check on it below holds whether it was kept or taken from the reply.
  relay.setStatusReply(R"({"name":"Ada"})");
  store->checkStatus();
  settle(1);
  EXPECT_FALSE(store->isLinked.get());
  EXPECT_EQ(store->linkedName.get(), "Ada");
}

TEST_F(PhoneAlertsStoreTest, SendsAlertTextsAndTheTestMessage) {
  auto store = linkedStore();
  // The second argument says whether this is the test message; false marks an ordinary alert,
  // whose failures are mostly kept quiet.
  store->send("line one\nline two", false);
  settle(1);  // requests run side by side; one at a time keeps their order
  store->sendTestMessage();
  settle(2);
  auto delivered = relay.delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].text, "line one\nline two");
  EXPECT_EQ(delivered[0].code, store->linkCode.get());
  EXPECT_EQ(delivered[1].text, "\U0001F514 Brevants test message. Phone alerts are working.");
  EXPECT_EQ(store->statusMessage.get(), "Test message sent. Check Telegram.");
  EXPECT_EQ(relay.requests()[0].target, "/send");
}

TEST_F(PhoneAlertsStoreTest, AnAlertReachesThePhoneAsItsThreeLines) {
  auto store = linkedStore();
  // The unrounded price and RSI show that the alert goes through the same formatting as
  // phoneAlertText, with the pattern turned into its family label.
  Brevant alert{.id = "ABC|5m|101|long|0",
                .symbol = "ABC",
                .granularity = "5m",
                .side = Brevant::Side::long_,
                .pattern = Pattern::hammer,
                .price = 187.254,
                .rsi = 23.46,
                .createdAt = TimeZone::newYork().date(2026, 3, 10, 14, 35)};
  composePhoneAlert(alert, *store);
  settle(1);
  ASSERT_EQ(relay.delivered().size(), 1u);
  EXPECT_EQ(relay.delivered()[0].text,
            "\U0001F7E2 LONG ABC \u00B7 5m\nHammer / Shooting Star @ 187.25 \u00B7 RSI 23.5\n2:35 PM ET");

  store->setEnabled(false);  // the text is still built, but not sent
  composePhoneAlert(alert, *store);
  // A request that must not come cannot be waited for, so the test allows a moment and then finds
  // the total still at 1.
  testMainQueue().pumpUntil([] { return false; }, 0.3);
  EXPECT_EQ(relay.requests().size(), 1u);
}

TEST_F(PhoneAlertsStoreTest, NothingIsSentWhenSwitchedOffOrNotLinked) {
  auto store = linkedStore();
  store->setEnabled(false);
  // Saved as a JSON boolean; a saved text would be read as switched on at the next start.
  EXPECT_EQ(prefs.object("phoneAlerts.isEnabled"), nlohmann::json(false));
  store->send("alert", false);
  store->sendTestMessage();
  // The two conditions are tried apart: first linked but switched off, then switched on but not
  // linked.
  store->setEnabled(true);
  store->markLinked(false, "");
  store->sendTestMessage();
  testMainQueue().pumpUntil([] { return false; }, 0.3);
  EXPECT_TRUE(relay.requests().empty());
  // Even the test message says nothing when one of the conditions holds it back.
  EXPECT_EQ(store->statusMessage.get(), "");
}

// What is shown depends on the answer and on the kind of message. A lost link and a rate limit are
// reported for an ordinary alert too, and only the lost link clears isLinked. A server error is
// reported for the test message alone. The HTTP status outweighs the body: 200 counts as delivered
// even with not_linked inside.
TEST_F(PhoneAlertsStoreTest, RelayRefusalsShowTheirStatusTexts) {
  struct Case {
    const char* name;
    std::function<void(FakePhoneRelay&, const std::string& code)> arrange;
    bool isTest;
    std::string expectedMessage;
    bool stillLinked;
  } cases[] = {
      {"not linked, ordinary alert", [](FakePhoneRelay& r, const std::string& code) { r.forget(code); },
       false, "Telegram chat is no longer linked. Scan the QR code again.", false},
      {"rate limited, ordinary alert", [](FakePhoneRelay& r, const std::string&) { r.setRateLimited(true); },
       false, "Too many messages in the last minute; some were not sent to your phone.", true},
      {"server error, ordinary alert", [](FakePhoneRelay& r, const std::string&) { r.setFailure(500); },
       false, "", true},
      {"server error, test", [](FakePhoneRelay& r, const std::string&) { r.setFailure(500); }, true,
       "Phone alert failed (HTTP 500).", true},
      {"not JSON, test", [](FakePhoneRelay& r, const std::string&) { r.setFailure(502, "<html>"); }, true,
       "Phone alert failed (HTTP 502).", true},
      {"200 with an error counts as delivered",
       [](FakePhoneRelay& r, const std::string&) { r.setFailure(200, R"({"error":"not_linked"})"); }, true,
       "Test message sent. Check Telegram.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new relay for each case, so a failure set in one does not reach the next. The preferences
    // are shared, so the code stays the same from case to case.
    FakePhoneRelay fresh;
    auto store = std::make_unique<PhoneAlertsStore>(prefs, httpClient(), AppFlavor::alerts, fresh.baseURL());
    const std::string code = store->linkCode.get();
    fresh.link(code, "Ada");
    // Needed each time because the first case ends unlinked, and an unlinked store would send
    // nothing.
    store->markLinked(true, "Ada");
    // Has to follow the linking, or the case that forgets the code would be undone by it.
    c.arrange(fresh, code);
    store->send("alert", c.isTest);
    ASSERT_TRUE(testMainQueue().pumpUntil([&] { return fresh.requests().size() >= 1; }, 20));
    // A reply that shows a text may come late on a loaded machine; one that shows none can only be
    // given a moment.
    testMainQueue().pumpUntil([&] { return store->statusMessage.get() != ""; },
                              c.expectedMessage.empty() ? 0.5 : 20);
    EXPECT_EQ(store->statusMessage.get(), c.expectedMessage);
    EXPECT_EQ(store->isLinked.get(), c.stillLinked);
    EXPECT_EQ(store->linkCode.get(), code);  // the same QR code links again
  }
}

TEST_F(PhoneAlertsStoreTest, AnUnreachableServiceOrNoEndpointReportsOnlyForTheTest) {
  auto unreachable = std::make_unique<PhoneAlertsStore>(prefs, httpClient(), AppFlavor::alerts,
                                                        testing::unreachableLoopbackURL());
  // Marked linked by hand, since the store would otherwise hold back both messages before trying
  // the network.
  unreachable->markLinked(true, "Ada");
  unreachable->send("alert", false);
  testMainQueue().pumpUntil([] { return false; }, 0.3);
  EXPECT_EQ(unreachable->statusMessage.get(), "");
  unreachable->sendTestMessage();
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return unreachable->statusMessage.get() != ""; }, 20));
  EXPECT_EQ(unreachable->statusMessage.get(),
            "Couldn't reach the phone-alert service. Check your internet connection.");

  auto unset = makeStore("");
  unset->markLinked(true, "Ada");
  unset->sendTestMessage();  // answered at once, on the calling thread
  EXPECT_EQ(unset->statusMessage.get(),
            "Couldn't reach the phone-alert service. Check your internet connection.");
  // With no endpoint there is nobody to ask, and that must not be taken for an answer of not
  // linked.
  unset->checkStatus();
  EXPECT_TRUE(unset->isLinked.get());
}

TEST_F(PhoneAlertsStoreTest, UnlinkSendsTheOldCodeAndStartsANewOne) {
  auto store = linkedStore();
  // Kept here because unlink replaces the store's code at once, while the request still has to
  // name the old one.
  const std::string old = store->linkCode.get();
  store->unlink();
  // Nothing has been pumped yet, so the new code, the cleared link and the message are all in
  // place before the relay answers.
  const std::string fresh = store->linkCode.get();
  EXPECT_NE(fresh, old);
  EXPECT_TRUE(std::regex_match(fresh, kLinkCodeShape));
  EXPECT_EQ(prefs.string("phoneAlerts.linkCode"), fresh);
  EXPECT_FALSE(store->isLinked.get());
  EXPECT_EQ(store->linkedName.get(), "");
  EXPECT_EQ(store->statusMessage.get(), "Unlinked.");
  EXPECT_EQ(store->telegramLinkURL(), "https://t.me/BrevantsAppBot?start=" + fresh);
  settle(1);
  ASSERT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(relay.requests()[0].target, "/unlink");
  EXPECT_EQ(nlohmann::json::parse(relay.requests()[0].body)["code"], old);
  EXPECT_EQ(store->statusMessage.get(), "Unlinked.");  // the answer changes nothing
}

TEST_F(PhoneAlertsStoreTest, RepliesAfterTheStoreIsGoneAreDropped) {
  auto store = linkedStore();
  store->sendTestMessage();
  // Destroyed before the main queue is pumped, so the reply can be handled only after the store is
  // gone. There is no state left to compare: a reply that touched the store would show as a crash
  // or a sanitizer report.
  store.reset();
  ASSERT_TRUE(testMainQueue().pumpUntil([&] { return relay.requests().size() >= 1; }, 20));
  testMainQueue().pumpUntil([] { return false; }, 0.3);  // the reply finds no store and does nothing
}

}  // namespace
}  // namespace brevants
