/*
 * These tests run SecretsVault against an in-memory secret store and check both what the vault
 * returns and what is left in the store. The vault is one item, account "vault" under one service,
 * that holds every secret as a JSON object of text values. The first successful load fills a
 * cache, later reads come from it, and a save trims and checks the new entries, merges them into
 * the loaded ones and replaces the whole item. Loading without a vault item also gathers older
 * one-secret-per-item entries, which go only once the new vault is stored. The store's switches
 * for failed reads, writes, removes and availability drive the error paths, and its write log
 * shows the order of operations.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "storage/SecretsVault.h"
#include "support/InMemorySecretStore.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using ::testing::ElementsAre;
using testing::InMemorySecretStore;
using ::testing::IsEmpty;

const std::string kService = "com.brevants.app.secrets";
// Migration reads a few accounts under this second service but must leave all of its items in
// place, unlike those under kService.
const std::string kSibling = "com.DrelkinApps.HalvexBacktest.alpaca";

// Each test gets an empty store and a vault that has not loaded yet, so a test can fill the store
// first and the first vault call then sees that state.
class SecretsVaultTest : public ::testing::Test {
 protected:
  // The vault item as stored, decoded; nothing when there is no item.
  std::optional<SecretEntries> storedVault() const { return store.peekEntries(kService, "vault"); }

  // Must stay declared before the vault, which works on this same object: members are built in
  // this order and destroyed in reverse.
  InMemorySecretStore store;
  SecretsVault vault{store, kService};
};

TEST(SecretsVaultServiceTest, IsTheBundleIdentifierFollowedBySecrets) {
  EXPECT_EQ(SecretsVault::vaultService(), "com.brevants.app.secrets");
}

TEST_F(SecretsVaultTest, ReadsTheItemOnceThenServesTheCache) {
  // Items put in directly do not show up in the write log, so the empty log at the end speaks for
  // the vault alone.
  store.putEntries(kService, "vault", {{"alpacaKeyID", "AK1"}, {"blank", ""}});
  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), "AK1");
  // A stored blank value reads the same as an absent one.
  EXPECT_EQ(vault.vaultSecret("blank"), std::nullopt);
  EXPECT_EQ(vault.vaultSecret("absent"), std::nullopt);

  // Changes the item behind the vault's back; the old value below proves that the second read did
  // not go to the store.
  store.putEntries(kService, "vault", {{"alpacaKeyID", "changed elsewhere"}});
  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), "AK1");
  EXPECT_THAT(store.writeLog(), IsEmpty());
}

TEST_F(SecretsVaultTest, SavesByReplacingTheItemInOneOperation) {
  store.putEntries(kService, "vault",
                   {{"alpacaKeyID", "old"}, {"alpacaSecretKey", "oldSecret"}, {"other", "kept"}});

  // Values are trimmed first, so "AK2\n" is stored as "AK2", and the three blanks become empty,
  // which removes that entry. The entry "other" is not named in the call and must survive the
  // merge.
  ASSERT_TRUE(vault.setVaultSecrets({{"alpacaKeyID", "AK2\n"}, {"alpacaSecretKey", "   "}}));

  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "AK2"}, {"other", "kept"}}));
  // A single "replace" line rules out a delete followed by an add, which could lose every secret
  // if the second step failed.
  EXPECT_THAT(store.writeLog(), ElementsAre("replace " + kService + "/vault"));
  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), "AK2");
  EXPECT_EQ(vault.vaultSecret("alpacaSecretKey"), std::nullopt);
}

TEST_F(SecretsVaultTest, RemovingTheLastEntryDeletesTheItemAndTheNextLaunchFindsNothing) {
  // The value comes first and the name second; both are text, so swapped arguments would still
  // compile.
  ASSERT_TRUE(vault.setVaultSecret(" value ", "only"));
  EXPECT_EQ(storedVault(), (SecretEntries{{"only", "value"}}));

  ASSERT_TRUE(vault.setVaultSecret("\t\n", "only"));
  EXPECT_FALSE(store.contains(kService, "vault"));

  // A second vault over the same store has no cache, which stands for a new start of the program.
  // Loading must not create an empty item either.
  SecretsVault nextLaunch(store, kService);
  EXPECT_THAT(nextLaunch.loadVault(), IsEmpty());
  EXPECT_THAT(store.items(), IsEmpty());
}

TEST_F(SecretsVaultTest, AFailedSaveIsReportedAndKeepsWhatIsStored) {
  store.putEntries(kService, "vault", {{"alpacaKeyID", "stored"}, {"alpacaSecretKey", "storedSecret"}});
  // Fills the cache before writes start to fail, so the later reads show that a failed save does
  // not leave its new values in the cache.
  vault.loadVault();
  store.setFailWrites(true);

  auto result = vault.setVaultSecrets({{"alpacaKeyID", "new"}, {"alpacaSecretKey", "newSecret"}});

  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "stored"}, {"alpacaSecretKey", "storedSecret"}}));
  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), "stored");

  // Emptying the vault needs a delete, which can fail too.
  store.setFailRemoves(true);
  // With both entries blank nothing is left to store, so this save takes the remove path instead
  // of the replace path.
  EXPECT_FALSE(vault.setVaultSecrets({{"alpacaKeyID", ""}, {"alpacaSecretKey", ""}}));
  EXPECT_EQ(vault.vaultSecret("alpacaSecretKey"), "storedSecret");
}

TEST_F(SecretsVaultTest, WithoutASecretServiceReadsFindNothingAndSavesFail) {
  store.putEntries(kService, "vault", {{"alpacaKeyID", "unreachable"}});
  store.setAvailable(false);

  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), std::nullopt);
  EXPECT_THAT(vault.loadVault(), IsEmpty());
  // The save must report failure here: success would tell the caller that a secret was kept when
  // nothing was stored.
  EXPECT_FALSE(vault.setVaultSecret("AK", "alpacaKeyID"));
  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), std::nullopt);
}

// Taking an unreadable store for an empty vault would let the next save replace every secret.
TEST_F(SecretsVaultTest, AVaultThatCouldNotBeReadIsNeverOverwrittenAndIsReadOnceItCanBe) {
  store.putEntries(kService, "vault", {{"alpacaKeyID", "stored"}, {"telegramToken", "tok"}});
  store.setFailReads(true);

  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), std::nullopt);
  // A save has to merge with the stored entries, so it is refused while they cannot be read.
  // Otherwise "telegramToken" would be lost with the replaced item.
  EXPECT_FALSE(vault.setVaultSecret("AKNEW", "alpacaKeyID"));
  EXPECT_THAT(store.writeLog(), IsEmpty());

  store.setFailReads(false);
  // The same vault object now finds the value, so a failed read must not be cached as an empty
  // vault.
  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), "stored");
  ASSERT_TRUE(vault.setVaultSecret("AKNEW", "alpacaKeyID"));
  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "AKNEW"}, {"telegramToken", "tok"}}));
}

TEST_F(SecretsVaultTest, MigratesLegacyItemsAndLeavesTheSiblingsItemsAlone) {
  // The same secret also exists under the sibling's "keyID" below, and the sibling's value wins
  // the conflict: the result holds "sibling", not "own".
  store.put(kService, "alpacaKeyID", "own");
  store.put(kService, "telegramToken", " tok\n");
  store.put(kSibling, "keyID", "sibling");
  store.put(kSibling, "secretKey", "siblingSecret");
  store.put(kSibling, "unrelated", "ignored");

  // The sibling's "keyID" and "secretKey" are renamed to the vault's names, its "unrelated" item
  // is not taken, and " tok\n" is trimmed on the way in.
  const SecretEntries expected{
      {"alpacaKeyID", "sibling"}, {"alpacaSecretKey", "siblingSecret"}, {"telegramToken", "tok"}};
  EXPECT_EQ(vault.loadVault(), expected);
  EXPECT_EQ(storedVault(), expected);
  // The own item goes even though its value lost to the sibling's.
  EXPECT_FALSE(store.contains(kService, "alpacaKeyID"));
  EXPECT_FALSE(store.contains(kService, "telegramToken"));
  EXPECT_EQ(store.peek(kSibling, "keyID"), "sibling");
  EXPECT_EQ(store.peek(kSibling, "secretKey"), "siblingSecret");
  EXPECT_EQ(store.peek(kSibling, "unrelated"), "ignored");
  // The vault was written before any legacy item went.
  EXPECT_EQ(store.writeLog().front(), "replace " + kService + "/vault");
}

TEST_F(SecretsVaultTest, TakesTheSiblingsAlternativeAccountNames) {
  store.put(kSibling, "alpacaKeyID", "id");
  store.put(kSibling, "alpacaSecretKey", "secret");
  EXPECT_EQ(vault.loadVault(), (SecretEntries{{"alpacaKeyID", "id"}, {"alpacaSecretKey", "secret"}}));
}

TEST_F(SecretsVaultTest, KeepsLegacyItemsWhenTheMigratedVaultCannotBeSaved) {
  store.put(kService, "alpacaKeyID", "own");
  store.setFailWrites(true);

  // The migrated value is served from memory although it could not be stored, so secrets stay
  // usable during this run.
  EXPECT_EQ(vault.vaultSecret("alpacaKeyID"), "own");
  EXPECT_EQ(store.peek(kService, "alpacaKeyID"), "own");

  store.setFailWrites(false);
  // With no vault item in the store, the next start migrates again and this time finishes,
  // removing the old item only after the save.
  SecretsVault nextLaunch(store, kService);
  EXPECT_EQ(nextLaunch.vaultSecret("alpacaKeyID"), "own");
  EXPECT_FALSE(store.contains(kService, "alpacaKeyID"));
  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "own"}}));
}

TEST_F(SecretsVaultTest, LegacyItemsItCannotKeepStayWhereTheyAre) {
  // The first three hold invalid UTF-8, a line break inside the value and only blanks. None can
  // become a vault entry, so deleting them would destroy the only copy. One such item does not
  // stop "good" from migrating.
  store.put(kService, "binary", "\xff\xfe");
  store.put(kService, "broken", "line\nbreak");
  store.put(kService, "empty", "  ");
  store.put(kService, "good", "fine");

  EXPECT_EQ(vault.loadVault(), (SecretEntries{{"good", "fine"}}));
  EXPECT_TRUE(store.contains(kService, "binary"));
  EXPECT_TRUE(store.contains(kService, "broken"));
  EXPECT_TRUE(store.contains(kService, "empty"));
  EXPECT_FALSE(store.contains(kService, "good"));
}

// Vault data that does not decode counts as no vault; the start-up migration never overwrites it,
// and a save that the user starts first keeps its bytes in an item of their own, saying so once.
// A later launch does not take that copy for a secret.
TEST_F(SecretsVaultTest, UndecodableVaultDataIsTreatedAsMissingAndKept) {
  // Only a JSON object whose members are all text counts as a vault. One wrong member spoils the
  // whole item: with "count" set to 3, the valid "alpacaKeyID" beside it is not read either.
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "alpacaKeyID=AK"},
      {"empty data", ""},
      {"JSON array", R"(["alpacaKeyID","AK"])"},
      {"JSON text", R"("AK")"},
      {"number member", R"({"alpacaKeyID":"AK","count":3})"},
      {"null member", R"({"alpacaKeyID":null})"},
      {"object member", R"({"alpacaKeyID":{"v":"AK"}})"},
      {"invalid UTF-8", "{\"alpacaKeyID\":\"A\xc3\x28K\"}"},
      {"truncated", R"({"alpacaKeyID":"AK")"},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    // A store per case keeps the log, the items and the preserved copy of one case out of the
    // next.
    InMemorySecretStore local;
    local.put(kService, "vault", data);
    local.put(kService, "legacy", "value");
    SecretsVault v(local, kService);

    EXPECT_EQ(v.vaultSecret("alpacaKeyID"), std::nullopt);
    // The legacy value is found in memory only; the checks below show that reading wrote and
    // removed nothing.
    EXPECT_EQ(v.vaultSecret("legacy"), "value");
    EXPECT_EQ(local.peek(kService, "vault"), data);
    EXPECT_EQ(local.peek(kService, "legacy"), "value");
    EXPECT_THAT(local.writeLog(), IsEmpty());

    testing::ConsoleCapture console;
    // This save stores the legacy value along with the new one, and only then may the legacy item
    // go.
    ASSERT_TRUE(v.setVaultSecret("fresh", "alpacaKeyID"));
    EXPECT_EQ(local.peekEntries(kService, "vault"),
              (SecretEntries{{"alpacaKeyID", "fresh"}, {"legacy", "value"}}));
    EXPECT_FALSE(local.contains(kService, "legacy"));
    ASSERT_TRUE(v.setVaultSecret("", "alpacaKeyID"));
    ASSERT_TRUE(v.setVaultSecret("", "legacy"));  // the vault item goes: its copy stays
    EXPECT_FALSE(local.contains(kService, "vault"));

    std::vector<std::string> kept;
    // The rest of the copy's account name is not fixed here, so it is found by its prefix.
    for (const auto& [service, account] : local.items())
      if (service == kService && account.starts_with("vault.unreadable-")) kept.push_back(account);
    // One copy after three saves: only the first save met the unreadable bytes.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(local.peek(kService, kept[0]), data);
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{
                  "⚠️ Secrets vault item could not be read; kept in the Secret Service as \"" + kept[0] +
                  "\""});
    EXPECT_EQ(SecretsVault(local, kService).loadVault(), SecretEntries());
    EXPECT_EQ(local.peek(kService, kept[0]), data);
  }
}

TEST_F(SecretsVaultTest, RefusesNamesAndValuesThatCannotBeKeptSafely) {
  // Pairs are name first, then value, the reverse of the argument order of setVaultSecret. The
  // first six have a bad name, the others a bad value.
  const std::pair<std::string, std::string> cases[] = {
      {"", "value"},
      {"   ", "value"},
      {"\t\n", "value"},
      {"two\nlines", "value"},
      {"bell\a", "value"},
      {"\xff", "value"},
      {"alpacaKeyID", "AK\nInjected: header"},
      {"alpacaKeyID", "AK\r\nX: y"},
      {"alpacaKeyID", "A\x01K"},
      {"alpacaKeyID", "A\x7fK"},
      {"alpacaKeyID", "A\xc2\x85K"},      // next line
      {"alpacaKeyID", "A\xe2\x80\xa8K"},  // line separator
      {"alpacaKeyID", std::string("A\0K", 3)},
      {"alpacaKeyID", "A\xc3\x28K"},    // invalid UTF-8
      {"alpacaKeyID", "\xed\xa0\x80"},  // a surrogate
      {"alpacaKeyID", "\xc0\xaf"},      // overlong
  };
  store.putEntries(kService, "vault", {{"alpacaKeyID", "stored"}, {"alpacaSecretKey", "storedSecret"}});
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(::testing::PrintToString(key) + " = " + ::testing::PrintToString(value));
    auto single = vault.setVaultSecret(value, key);
    ASSERT_FALSE(single);
    // Error texts may be shown or logged, so they must not repeat the refused value.
    EXPECT_EQ(single.error().find(value), std::string::npos);
    // One bad entry refuses the whole batch.
    EXPECT_FALSE(vault.setVaultSecrets({{"alpacaSecretKey", "new"}, {key, value}}));
  }
  EXPECT_THAT(store.writeLog(), IsEmpty());
  EXPECT_EQ(storedVault(), (SecretEntries{{"alpacaKeyID", "stored"}, {"alpacaSecretKey", "storedSecret"}}));
  EXPECT_EQ(vault.vaultSecret("alpacaSecretKey"), "storedSecret");
}

TEST(SecretTextTest, TrimsUnicodeWhiteSpaceAndLineBreaksFromBothEnds) {
  EXPECT_EQ(trimSecret("  AK1\r\n"), "AK1");
  // The literal is split because a hex escape takes in every hex digit that follows, and the "A"
  // of "AK" would count as one. The blank inside the text stays.
  EXPECT_EQ(trimSecret("\xc2\xa0\xe3\x80\x80"
                       "AK 1\xe2\x80\xa8"),
            "AK 1");
  EXPECT_EQ(trimSecret(" \t\n "), "");
  // Text that is not valid UTF-8 comes back unchanged instead of being partly trimmed.
  EXPECT_EQ(trimSecret("\xff AK \xff"), "\xff AK \xff");
  EXPECT_EQ(secretValueProblem("PKTEST-é/ü+=_"), std::nullopt);
  // A tab is trimmed at the ends but is a problem inside a value, while a plain blank is allowed.
  EXPECT_NE(secretValueProblem("a b\tc"), std::nullopt);
}

// Two writers each make 50 rounds of two saves with distinct names, so 2 x 50 x 2 = 200 entries
// must remain. A load, merge and replace that is not done as one step would drop some.
TEST_F(SecretsVaultTest, ConcurrentWritersKeepEachOthersEntries) {
  auto writer = [this](std::string prefix) {
    for (int i = 0; i < 50; ++i) {
      // A failed ASSERT inside the lambda only leaves that writer; the counts after the joins then
      // fail too.
      ASSERT_TRUE(vault.setVaultSecret("v", prefix + std::to_string(i)));
      ASSERT_TRUE(vault.setVaultSecrets({{prefix + "batch" + std::to_string(i), "w"}}));
    }
  };
  std::thread a(writer, "a");
  std::thread b(writer, "b");
  a.join();
  b.join();
  EXPECT_EQ(storedVault()->size(), 200u);
  EXPECT_EQ(vault.loadVault().size(), 200u);
}

TEST_F(SecretsVaultTest, NeverPrintsOrWritesASecretOutsideTheStore) {
  // Every value used below contains this text, so one search finds a leak of any of them.
  const std::string secret = "S3cretVaultValue";
  // The home folder and the console capture are set up before the first vault call, so output from
  // the migration is covered too.
  testing::TempHome home;
  testing::ConsoleCapture console;
  store.put(kService, "legacySecret", secret + "-legacy");
  store.put(kSibling, "secretKey", secret + "-sibling");

  vault.loadVault();
  ASSERT_TRUE(vault.setVaultSecret(secret, "alpacaSecretKey"));
  // Refused for the line break inside, whereas the later call has a valid value and fails in the
  // store. This covers both kinds of error text.
  auto refused = vault.setVaultSecret(secret + "\n" + secret, "alpacaSecretKey");
  store.setFailWrites(true);
  auto failed = vault.setVaultSecret(secret + "2", "alpacaSecretKey");

  ASSERT_FALSE(refused);
  ASSERT_FALSE(failed);
  EXPECT_EQ(refused.error().find(secret), std::string::npos);
  EXPECT_EQ(failed.error().find(secret), std::string::npos);
  EXPECT_EQ(console.text().find(secret), std::string::npos);
  EXPECT_THAT(testing::filesContaining(home.root(), secret), IsEmpty());
}

}  // namespace
}  // namespace brevants
