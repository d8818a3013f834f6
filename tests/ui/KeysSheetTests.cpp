/*
 * Drives the key-entry sheet through its fields and buttons, then looks at what lies behind it:
 * the credentials store, the two draft strings of the caller, the close callback and a voice
 * setting. Typing goes to the drafts and decides whether Save is enabled, and a click on Save
 * stores the trimmed pair and closes. The fixture keeps secrets in memory, but the voice suite is
 * shared by the whole process, so a test that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "alerts/AlertVoiceSuite.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "storage/SecretsVault.h"
#include "support/InMemorySecretStore.h"
#include "ui/AlpacaKeysSheet.h"

namespace brevants {
namespace {

TEST(KeysSheet, DraftRules) {
  // Blanks and line breaks count only at the ends, where trimming removes them: "AK ID" passes,
  // while a newline or \x01 between the letters refuses the draft.
  const std::pair<const char*, bool> cases[] = {
      {"AKID", true},    {"  AKID \n", true}, {"", false},     {"   \t", false},
      {"AK\nID", false}, {"AK\x01ID", false}, {"AK ID", true},
  };
  for (auto [text, ok] : cases) EXPECT_EQ(isSavableKeyDraft(text), ok) << text;
}

class KeysSheetTest : public ::testing::Test {
 protected:
  // The order of these members matters: the vault is built from the secrets and the credentials
  // from both, so each comes after what it uses.
  testing::InMemorySecretStore secrets;
  SecretsVault vault{secrets, "com.brevants.app.secrets"};
  AlpacaCredentialsStore credentials{vault, secrets};
  AlertVoiceSuite& voice = AlertVoiceSuite::shared();
  std::string keyDraft, secretDraft;
  int closed = 0;
};

TEST_F(KeysSheetTest, SaveTrimsAndStoresThenCloses) {
  AlpacaKeysSheet sheet(credentials, voice, keyDraft, secretDraft, [this] { ++closed; });
  EXPECT_EQ(sheet.secretField()->echoMode(), QLineEdit::Password);
  sheet.keyIDField()->setText("  AKID123 ");
  EXPECT_FALSE(sheet.saveButton()->isEnabled());
  sheet.secretField()->setText("   ");
  EXPECT_FALSE(sheet.saveButton()->isEnabled());
  sheet.secretField()->setText("s3cret\n");
  EXPECT_TRUE(sheet.saveButton()->isEnabled());
  sheet.saveButton()->click();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(credentials.keyID.get(), "AKID123");
  EXPECT_EQ(credentials.secretKey.get(), "s3cret");
}

TEST_F(KeysSheetTest, ControlCharactersKeepSaveDisabledAndCancelKeepsTheStore) {
  AlpacaKeysSheet sheet(credentials, voice, keyDraft, secretDraft, [this] { ++closed; });
  sheet.keyIDField()->setText("AK\x1bID");
  sheet.secretField()->setText("secret");
  EXPECT_FALSE(sheet.saveButton()->isEnabled());
  sheet.cancelButton()->click();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(credentials.hasKeys());
  // \x1b stops Save but not the typing, which reaches the draft unfiltered.
  EXPECT_EQ(keyDraft, "AK\x1bID");  // the dashboard's draft keeps the typing
}

TEST_F(KeysSheetTest, SpellToggleTakesEffectAtOnce) {
  AlpacaKeysSheet sheet(credentials, voice, keyDraft, secretDraft, [] {});
  // Flipping whatever value is found makes the test hold for either starting state.
  const bool before = voice.speakSymbolLetters.get();
  sheet.spellToggle()->setChecked(!before);
  EXPECT_EQ(voice.speakSymbolLetters.get(), !before);
  voice.speakSymbolLetters.set(before);
}

}  // namespace
}  // namespace brevants
