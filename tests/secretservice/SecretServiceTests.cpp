/*
 * Tests the libsecret store, and the vault and Alpaca credentials built on it, against a real
 * keyring daemon. The fixture empties the services it knows before and after each test, because
 * the tests share one keyring. Where it matters that keys really left this process, a test starts
 * the program again with a word saying what to expect, and the disabled test at the end compares
 * what it reads with the same constants.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "marketdata/AlpacaCredentialsStore.h"
#include "secretservice/PrivateSecretService.h"
#include "support/InMemorySecretStore.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::PrivateSecretService;

const AlpacaKeys kFirstKeys{"PKFIRSTKEYID0001", "FirstSecretKeyValue0001"};
const AlpacaKeys kSecondKeys{"PKSECONDKEYID002", "SecondSecretKeyValue002"};

// Sorted so that the tests do not depend on the order in which the keyring lists its items.
std::vector<std::string> sortedAccounts(const std::string& service) {
  auto accounts = libsecretSecretStore().accounts(service);
  std::sort(accounts.begin(), accounts.end());
  return accounts;
}

// The item's data, with an unreachable Secret Service failing the test.
std::optional<std::string> storedItem(const std::string& service, const std::string& account) {
  auto data = libsecretSecretStore().read(service, account);
  EXPECT_TRUE(data) << data.error();
  // Two levels: an outer error means the service did not answer, an inner empty value that it has
  // no such item. Callers get nullopt for both, but the first has already failed the test.
  return data ? *data : std::nullopt;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Also run before each test, so that items left by a run that broke off cannot change the
  // result.
  static void clear() {
    for (const std::string& service :
         {SecretsVault::vaultService(), std::string(SecretsVault::kSiblingLegacyService),
          std::string(AlpacaCredentialsStore::kSiblingService), std::string(kScratch)})
      for (const auto& account : libsecretSecretStore().accounts(service))
        ASSERT_TRUE(libsecretSecretStore().remove(service, account));
  }
  static constexpr const char* kScratch = "com.brevants.tests.scratch";
  SecretStore& store = libsecretSecretStore();
};

TEST_F(SecretServiceTest, StoresReplacesListsAndRemovesItems) {
  ASSERT_TRUE(store.replace(kScratch, "one", "first"));
  ASSERT_TRUE(store.replace(kScratch, "one", "second"));
  ASSERT_TRUE(store.replace(kScratch, "two", "other"));
  // The same account under another service, to show that replacing and removing keep to their own
  // service. clear() does not cover this one, so the test removes it itself.
  ASSERT_TRUE(store.replace("com.brevants.tests.elsewhere", "one", "unrelated"));

  EXPECT_EQ(storedItem(kScratch, "one"), "second");
  EXPECT_THAT(sortedAccounts(kScratch), ElementsAre("one", "two"));  // replaced, not added

  ASSERT_TRUE(store.remove(kScratch, "one"));
  EXPECT_EQ(storedItem(kScratch, "one"), std::nullopt);
  EXPECT_TRUE(store.remove(kScratch, "one"));  // nothing left to delete is no failure
  EXPECT_EQ(storedItem("com.brevants.tests.elsewhere", "one"), "unrelated");
  ASSERT_TRUE(store.remove("com.brevants.tests.elsewhere", "one"));
}

TEST_F(SecretServiceTest, KeepsTheItemsBytesAsStored) {
  // FF and FE never occur in UTF-8, so this passes only if the data is kept as bytes and not as
  // text.
  const std::string bytes = std::string("caf\xc3\xa9 \xff\xfe end", 11);
  ASSERT_TRUE(store.replace(kScratch, "bytes", bytes));
  EXPECT_EQ(storedItem(kScratch, "bytes"), bytes);
}

TEST_F(SecretServiceTest, WithoutASessionBusReadsFindNothingAndWritesFail) {
  // Both are saved before TempHome changes the environment. The runtime folder has to move as
  // well, because without an address the bus is looked for at "bus" inside it.
  const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  testing::TempHome home;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", home.root().c_str(), 1);

  // The results are only collected here and checked once the environment is back: a failing ASSERT
  // returns at once and would leave the later tests, and the cleanup, without a bus.
  const auto read = store.read(kScratch, "one");
  const auto written = store.replace(kScratch, "one", "value");
  const auto removed = store.remove(kScratch, "one");
  const auto accounts = store.accounts(kScratch);

  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), ::testing::HasSubstr("No Secret Service"));
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), ::testing::HasSubstr("No Secret Service"));
  EXPECT_FALSE(removed);
  EXPECT_THAT(accounts, IsEmpty());
  // With the bus back, the same store object works again, and the refused write has left nothing
  // behind.
  EXPECT_EQ(storedItem(kScratch, "one"), std::nullopt);
}

TEST_F(SecretServiceTest, SavesReplacesAndRemovesTheAlpacaKeysThatASecondProcessSees) {
  const std::string service = SecretsVault::vaultService();
  testing::ConsoleCapture console;
  SecretsVault vault(store, service);
  AlpacaCredentialsStore credentials(vault, store);
  ASSERT_FALSE(credentials.hasKeys());

  // The line break and the space are there to be trimmed: the item below must hold the bare keys.
  ASSERT_TRUE(credentials.save(kFirstKeys.keyID + "\n", " " + kFirstKeys.secretKey));
  // A missing item is parsed as JSON null, and malformed text gives a discarded value instead of
  // an exception, so both fail the comparison below.
  auto stored = nlohmann::json::parse(storedItem(service, "vault").value_or("null"), nullptr, false);
  EXPECT_EQ(stored,
            nlohmann::json({{"alpacaKeyID", kFirstKeys.keyID}, {"alpacaSecretKey", kFirstKeys.secretKey}}));
  EXPECT_EQ(PrivateSecretService::runSecondProcess("SecondProcess.DISABLED_SeesTheStoredKeys", "first"), 0);

  ASSERT_TRUE(credentials.save(kSecondKeys.keyID, kSecondKeys.secretKey));
  EXPECT_THAT(sortedAccounts(service), ElementsAre("vault"));
  EXPECT_EQ(PrivateSecretService::runSecondProcess("SecondProcess.DISABLED_SeesTheStoredKeys", "second"), 0);

  // Saving two empty keys removes the whole item rather than storing empty strings.
  ASSERT_TRUE(credentials.save("", ""));
  EXPECT_EQ(storedItem(service, "vault"), std::nullopt);
  EXPECT_EQ(PrivateSecretService::runSecondProcess("SecondProcess.DISABLED_SeesTheStoredKeys", "none"), 0);

  // The keyring keeps its items encrypted below the private home; nothing else holds them.
  for (const auto& secret : {kFirstKeys.secretKey, kSecondKeys.secretKey}) {
    EXPECT_EQ(console.text().find(secret), std::string::npos);
    EXPECT_THAT(testing::filesContaining(std::getenv("HOME"), secret), IsEmpty());
  }
}

TEST_F(SecretServiceTest, MigratesLegacyItemsAndImportsFromTheSiblingsWithoutTouchingThem) {
  const std::string service = SecretsVault::vaultService();
  ASSERT_TRUE(store.replace(service, "telegramToken", "tok"));
  // A key ID without its secret key. The other sibling's vault holds a complete pair, and that is
  // the one expected below.
  ASSERT_TRUE(store.replace(SecretsVault::kSiblingLegacyService, "keyID", kFirstKeys.keyID));
  const std::string ostrel =
      nlohmann::json({{"alpacaKeyID", kSecondKeys.keyID}, {"alpacaSecretKey", kSecondKeys.secretKey}}).dump();
  ASSERT_TRUE(store.replace(AlpacaCredentialsStore::kSiblingService, "vault", ostrel));

  // Built after the old items are in place, so they are found whether the vault reads them now or
  // at first use.
  SecretsVault vault(store, service);
  AlpacaCredentialsStore credentials(vault, store);

  EXPECT_EQ(credentials.keys(), kSecondKeys);
  EXPECT_EQ(vault.vaultSecret("telegramToken"), "tok");
  // The separate token item is gone: its value now lives inside the single vault item.
  EXPECT_THAT(sortedAccounts(service), ElementsAre("vault"));
  EXPECT_EQ(storedItem(SecretsVault::kSiblingLegacyService, "keyID"), kFirstKeys.keyID);
  EXPECT_EQ(storedItem(AlpacaCredentialsStore::kSiblingService, "vault"), ostrel);
}

// Runs only as the second process that the test above starts.
TEST(SecondProcess, DISABLED_SeesTheStoredKeys) {
  // Must be the name that runSecondProcess sets. Without it the test stops at the next line.
  const char* expectation = std::getenv("BREVANTS_SECRET_PROBE");
  ASSERT_NE(expectation, nullptr);
  auto& credentials = AlpacaCredentialsStore::shared();
  if (std::string(expectation) == "none") {
    EXPECT_FALSE(credentials.hasKeys());
    EXPECT_EQ(credentials.keys(), AlpacaKeys{});
  } else {
    // Any word other than "none" and "first" is taken as the second pair.
    EXPECT_EQ(credentials.keys(), std::string(expectation) == "first" ? kFirstKeys : kSecondKeys);
  }
}

}  // namespace
}  // namespace brevants
