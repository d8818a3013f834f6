/*
 * Checks how AlpacaCredentialsStore loads, imports, saves and publishes a key ID and secret as one
 * pair. When made, it reads the vault; if a key is missing there, it looks at the sibling's item
 * and takes over both keys or neither. A save trims and checks the keys, writes the vault and
 * publishes only after that, so a failure leaves memory and storage as they were. The tests use an
 * in-memory secret store, whose write log shows what was written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "marketdata/AlpacaCredentialsStore.h"
#include "support/InMemorySecretStore.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using ::testing::ElementsAre;
using testing::InMemorySecretStore;
using ::testing::IsEmpty;

const std::string kService = "com.brevants.app.secrets";
const std::string kOstrel = "com.ardenmoor.ostrel.secrets";

class AlpacaCredentialsStoreTest : public ::testing::Test {
 protected:
  void putSibling(const std::string& json) { store.put(kOstrel, "vault", json); }
  std::optional<SecretEntries> storedVault() const { return store.peekEntries(kService, "vault"); }
  // The keys are read while the store is being made, so a test must fill the secret store before
  // it calls this.
  AlpacaCredentialsStore& makeStore() {
    credentials.emplace(vault, store);
    return *credentials;
  }

  // Must be declared before vault, whose initializer uses it. Members are destroyed in reverse
  // order, so credentials goes first and this one last.
  InMemorySecretStore store;
  // Made before a test has put anything in, so it must not fix its content at construction.
  SecretsVault vault{store, kService};
  std::optional<AlpacaCredentialsStore> credentials;
};

TEST_F(AlpacaCredentialsStoreTest, LoadsBothKeysFromTheVaultWithoutAskingTheSibling) {
  store.putEntries(kService, "vault", {{"alpacaKeyID", "AKVAULT"}, {"alpacaSecretKey", "vaultSecret"}});
  // The sibling holds a complete but different pair, so any use of it would show in the values
  // below.
  putSibling(R"({"alpacaKeyID":"AKOTHER","alpacaSecretKey":"otherSecret"})");

  auto& creds = makeStore();

  EXPECT_EQ(creds.keyID.get(), "AKVAULT");
  EXPECT_EQ(creds.secretKey.get(), "vaultSecret");
  EXPECT_EQ(creds.keys(), (AlpacaKeys{"AKVAULT", "vaultSecret"}));
  EXPECT_TRUE(creds.hasKeys());
  EXPECT_THAT(store.writeLog(), IsEmpty());
}

// AKVAULT gives way although it is present: the pair comes from one source and isn't mixed. The
// imported ID loses its blank and line break, and the sibling's theme member isn't copied.
TEST_F(AlpacaCredentialsStoreTest, ImportsBothKeysFromTheSiblingWhenTheVaultLacksOne) {
  store.putEntries(kService, "vault", {{"alpacaKeyID", "AKVAULT"}});
  const std::string sibling =
      R"({"alpacaKeyID":" AKOSTREL\n","alpacaSecretKey":"ostrelSecret","theme":"dark"})";
  putSibling(sibling);

  auto& creds = makeStore();

  EXPECT_EQ(creds.keys(), (AlpacaKeys{"AKOSTREL", "ostrelSecret"}));
  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "AKOSTREL"}, {"alpacaSecretKey", "ostrelSecret"}}));
  EXPECT_EQ(store.peek(kOstrel, "vault"), sibling);
  // A single write carries both keys, so the vault doesn't pass through a state with the new ID
  // and no secret.
  EXPECT_THAT(store.writeLog(), ElementsAre("replace " + kService + "/vault"));
}

TEST_F(AlpacaCredentialsStoreTest, KeepsTheVaultsValuesWhenTheSiblingCannotSupplyAPair) {
  // None of these gives a usable pair, so the lone AKVAULT stays. The number in version spoils the
  // item even though both keys are good texts. A line break at the end of a key would be trimmed,
  // but one inside it rules the pair out.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"no sibling item", std::nullopt},
      {"secret missing", R"({"alpacaKeyID":"AKOSTREL"})"},
      {"secret empty", R"({"alpacaKeyID":"AKOSTREL","alpacaSecretKey":""})"},
      {"secret blank", R"({"alpacaKeyID":"AKOSTREL","alpacaSecretKey":"  \n"})"},
      {"a number member", R"({"alpacaKeyID":"AKOSTREL","alpacaSecretKey":"s","version":2})"},
      {"not JSON", "alpacaKeyID=AKOSTREL"},
      {"a JSON array", R"(["AKOSTREL","s"])"},
      {"invalid UTF-8", "{\"alpacaKeyID\":\"AK\xff\",\"alpacaSecretKey\":\"s\"}"},
      {"a line break inside", R"({"alpacaKeyID":"AK\nX-Evil: 1","alpacaSecretKey":"s"})"},
  };
  for (const auto& [name, sibling] : cases) {
    SCOPED_TRACE(name);
    // Each row gets a store of its own, so that no item or log entry from one row reaches the
    // next.
    InMemorySecretStore local;
    local.put(kService, "vault", R"({"alpacaKeyID":"AKVAULT"})");
    if (sibling) local.put(kOstrel, "vault", *sibling);
    SecretsVault localVault(local, kService);
    AlpacaCredentialsStore creds(localVault, local);

    EXPECT_EQ(creds.keyID.get(), "AKVAULT");
    EXPECT_EQ(creds.secretKey.get(), "");
    EXPECT_FALSE(creds.hasKeys());
    EXPECT_THAT(local.writeLog(), IsEmpty());
    // In the first row both sides must be nothing: the look at the sibling may not create an item.
    EXPECT_EQ(local.peek(kOstrel, "vault"), sibling);
  }
}

TEST_F(AlpacaCredentialsStoreTest, SaveTrimsStoresAndPublishesKeyIDThenSecret) {
  auto& creds = makeStore();
  std::vector<std::string> seen;
  auto a = creds.keyID.subscribe([&](const std::string& v) { seen.push_back("keyID=" + v); });
  auto b = creds.secretKey.subscribe([&](const std::string& v) {
    seen.push_back("secretKey=" + v);
    EXPECT_TRUE(creds.hasKeys());  // observers already see the new pair
  });

  ASSERT_TRUE(creds.save("   AKNEW\n", "\tnewSecret "));

  // The exact list also shows that subscribing by itself reports nothing; both entries come from
  // the save.
  EXPECT_THAT(seen, ElementsAre("keyID=AKNEW", "secretKey=newSecret"));
  EXPECT_EQ(creds.keys(), (AlpacaKeys{"AKNEW", "newSecret"}));
  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "AKNEW"}, {"alpacaSecretKey", "newSecret"}}));
  EXPECT_THAT(store.writeLog(), ElementsAre("replace " + kService + "/vault"));
}

TEST_F(AlpacaCredentialsStoreTest, SavingABlankSecretRemovesItAndLeavesNoKeys) {
  store.putEntries(kService, "vault", {{"alpacaKeyID", "AK"}, {"alpacaSecretKey", "secret"}});
  auto& creds = makeStore();

  // The blanks trim to an empty secret. That is a valid save which removes the member instead of
  // storing an empty text, and once both keys are empty the vault item goes too.
  ASSERT_TRUE(creds.save("AK", "     "));

  EXPECT_EQ(creds.secretKey.get(), "");
  EXPECT_FALSE(creds.hasKeys());
  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "AK"}}));

  ASSERT_TRUE(creds.save("", ""));
  EXPECT_FALSE(store.contains(kService, "vault"));
}

TEST_F(AlpacaCredentialsStoreTest, RefusedOrUnsavedKeysChangeNothing) {
  store.putEntries(kService, "vault", {{"alpacaKeyID", "AK"}, {"alpacaSecretKey", "secret"}});
  auto& creds = makeStore();
  int notifications = 0;
  auto a = creds.keyID.subscribe([&](const std::string&) { ++notifications; });

  for (const auto& [keyID, secret] : std::vector<std::pair<std::string, std::string>>{
           {"AK\nX-Injected: 1", "secret2"},
           {"AK2", "sec\rret"},
           {"AK2", "sec\x01ret"},
           {"AK\xff", "secret2"},
       }) {
    auto result = creds.save(keyID, secret);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Alpaca keys must be plain text without line breaks or control characters.");
  }
  // These keys are valid, so only the write can fail. Memory must still hold the old pair
  // afterwards.
  store.setFailWrites(true);
  auto failed = creds.save("AK2", "secret2");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), ::testing::StartsWith("Could not save the keys: "));

  // Four refused pairs and one failed write must cause no notice, although AK2 differs from the
  // current AK.
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(creds.keys(), (AlpacaKeys{"AK", "secret"}));
  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "AK"}, {"alpacaSecretKey", "secret"}}));
}

TEST_F(AlpacaCredentialsStoreTest, WithoutASecretServiceItStartsEmptyAndReportsTheFailedSave) {
  // Set before the store is made, so loading meets it as well: that gives no keys rather than an
  // error, and the failed save must not leave its keys in memory.
  store.setAvailable(false);
  auto& creds = makeStore();
  EXPECT_FALSE(creds.hasKeys());
  EXPECT_FALSE(creds.save("AK", "secret"));
  EXPECT_FALSE(creds.hasKeys());
}

TEST(AlpacaKeyProviderTest, ReturnsNothingUntilTheShellInstallsAProvider) {
  EXPECT_EQ(alpacaKeyProvider(), std::nullopt);
  setAlpacaKeyProvider([] { return std::optional<AlpacaKeys>(AlpacaKeys{"AK", "secret"}); });
  EXPECT_EQ(alpacaKeyProvider(), (AlpacaKeys{"AK", "secret"}));
  // The provider outlives the test, so it is taken out again; otherwise later code in the same
  // process would be given this pair.
  setAlpacaKeyProvider({});
  EXPECT_EQ(alpacaKeyProvider(), std::nullopt);
}

TEST_F(AlpacaCredentialsStoreTest, NeverPrintsOrWritesTheKeysOutsideTheStore) {
  const std::string secret = "AlpacaS3cretForTests";
  // Home and console capture are in place before the store is made, so what loading prints or
  // writes is searched too.
  testing::TempHome home;
  testing::ConsoleCapture console;
  store.putEntries(kService, "vault", {{"alpacaKeyID", "AK"}});
  putSibling(R"({"alpacaKeyID":"AK","alpacaSecretKey":")" + secret + R"("})");

  auto& creds = makeStore();
  ASSERT_EQ(creds.secretKey.get(), secret);
  std::vector<std::string> errors;
  // Both texts contain the secret, so an error that quoted its input would be found below. error()
  // is read unchecked, which relies on each save failing; the \x01 at the end must therefore not
  // be trimmed like a blank.
  for (const auto& attempt : {secret + "\n" + secret, secret + "\x01"})
    errors.push_back(creds.save("AK", attempt).error());
  store.setFailWrites(true);
  errors.push_back(creds.save("AK", secret + "2").error());

  for (const auto& error : errors) EXPECT_EQ(error.find(secret), std::string::npos) << error;
  EXPECT_EQ(console.text().find(secret), std::string::npos);
  EXPECT_THAT(testing::filesContaining(home.root(), secret), IsEmpty());
}

}  // namespace
}  // namespace brevants
