/*
 * Keeps the record that the user accepted the risk disclosure and supplies the text of that
 * disclosure. The constructor turns the stored version number into the hasAccepted flag; accept()
 * writes the record to the preferences and then raises the flag. The text is built separately and
 * shares only disclosureVersion with the store, so the number printed in it matches the number
 * saved on acceptance.
 */
#include "ui/BrevantsDisclaimerStore.h"

#include <fmt/format.h>

#include "AppIdentity.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"

namespace brevants {

namespace {
// Of these four keys only this one is read back here; the others are just written. With a
// different string, acceptances already saved would no longer be found.
constexpr const char* kAcceptedVersion = "brevants_disclaimer_acceptedVersion";
constexpr const char* kAcceptedAt = "brevants_disclaimer_acceptedAt";
constexpr const char* kAppVersion = "brevants_disclaimer_appVersion";
constexpr const char* kBuild = "brevants_disclaimer_build";
}  // namespace

// The instance is created on the first call and never deleted, so the reference stays valid even
// while statics are destroyed at exit.
BrevantsDisclaimerStore& BrevantsDisclaimerStore::shared() {
  static auto* store = new BrevantsDisclaimerStore;
  return *store;
}

// Any stored version above zero counts, not just the current one: a saved 1 still gives true if
// disclosureVersion is raised to 2.
BrevantsDisclaimerStore::BrevantsDisclaimerStore()
    : hasAccepted(preferences().integer(kAcceptedVersion) > 0) {}

void BrevantsDisclaimerStore::accept() {
  auto& prefs = preferences();
  prefs.set(kAcceptedVersion, PlistValue(disclosureVersion));
  prefs.set(kAcceptedAt, PlistValue(now().epoch()));
  // The build always carries its version texts, so both keys are written.
  prefs.set(kAppVersion, PlistValue(std::string(identity::kVersion)));
  prefs.set(kBuild, PlistValue(std::string(identity::kBuild)));
  // Raised last, so code reacting to the flag finds the whole record already set.
  hasAccepted.set(true);
}

const std::vector<BrevantsDisclaimerCopy::Section>& BrevantsDisclaimerCopy::sections() {
  // Built once and never freed, so the returned reference stays valid. Only the last body goes
  // through fmt::format, which prints "(version 1)" for version 1; a literal brace there would
  // have to be doubled.
  static const auto* list = new std::vector<Section>{
      {"What Brevants is",
       "Brevants watches market data (Alpaca IEX by default) for the pattern and indicator conditions you "
       "configure, then notifies you on this computer (and optionally by voice or through a phone relay you "
       "link). It does not connect to Interactive Brokers or any other broker to place, modify or cancel "
       "orders, and it manages no brokerage account."},
      {"Alerts are not recommendations",
       "An alert is a mechanical notification that the conditions you chose matched in the data feed. It is "
       "not a recommendation, solicitation or offer to buy or sell any security, and nothing in Brevants is "
       "investment, financial, legal, tax or accounting advice. You alone decide whether any alert, symbol "
       "or "
       "strategy is suitable for you, including doing nothing."},
      {"Data, latency & missed alerts",
       "Alerts depend on your internet connection, your Alpaca (or other) market-data credentials, feed "
       "quality, your desktop's notification settings, voice settings and any phone relay. Data can be "
       "delayed, incomplete, halted or wrong; the app can crash, sleep or lose its connection, and alerts "
       "can "
       "be missed entirely. Do not rely on Brevants as your only risk control or monitoring system."},
      {"Risk of loss if you trade",
       "Trading on an alert, by hand or in another product such as Korvane, can lose some or all of your "
       "capital. Past patterns, paper results and backtests (including in Ostrel) do not indicate future "
       "results. Markets can gap, halt or move against you right after an alert."},
      {"No warranty",
       "Brevants is provided as is, without warranties of any kind. Software can contain bugs, settings can "
       "be misconfigured, and alerts can fire late, twice or not at all. Use is at your sole risk."},
      {"Acceptance",
       fmt::format(
           "By clicking “Accept & Continue,” you confirm you have read this note (version {}) and agree "
           "to use Brevants on these terms. If you do not agree, choose Decline & Quit. Your acceptance "
           "is stored only on this computer, with a timestamp, for your records. This note does not "
           "replace advice from a qualified attorney in your jurisdiction.",
           disclosureVersion)},
  };
  return *list;
}

}  // namespace brevants
