/*
 * Checks the disclaimer from stored acceptance to the window that depends on it. A store takes its
 * accepted state from the preferences, the view changes it through its buttons and keys, and the
 * window shows the dashboard once it is set. Preferences are shared by the whole process, so the
 * fixture clears the four disclaimer keys before each test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "app/BrevantsWindow.h"
#include "platform/Preferences.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/BrevantsDisclaimerView.h"

namespace brevants {
namespace {

class DisclaimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto key : {"brevants_disclaimer_acceptedVersion", "brevants_disclaimer_acceptedAt",
                     "brevants_disclaimer_appVersion", "brevants_disclaimer_build"})
      preferences().remove(key);
  }
};

TEST_F(DisclaimerTest, StoredVersionDecidesAcceptance) {
  // Acceptance starts at version 1: absent, 0 and -3 are refused, while 1 and the higher 7 count.
  const std::pair<std::optional<PlistValue>, bool> cases[] = {
      {std::nullopt, false}, {PlistValue(0), false}, {PlistValue(-3), false},
      {PlistValue(1), true}, {PlistValue(7), true},
  };
  for (const auto& [stored, accepted] : cases) {
    preferences().set("brevants_disclaimer_acceptedVersion", stored);
    // Built anew for each case, after the preference is written, so it starts from that value.
    BrevantsDisclaimerStore store;
    EXPECT_EQ(store.hasAccepted.get(), accepted) << (stored ? stored->dump() : "absent");
  }
}

TEST_F(DisclaimerTest, AcceptNeedsBothTogglesAndWritesTheRecord) {
  // Starting from 5 proves that accepting writes the record: the final 1 cannot be a leftover.
  preferences().set("brevants_disclaimer_acceptedVersion", PlistValue(5));
  BrevantsDisclaimerStore store;
  // The stored 5 would make this store start out accepted.
  store.hasAccepted.set(false);
  BrevantsDisclaimerView view(store, false);
  EXPECT_FALSE(view.acceptButton()->isEnabled());
  view.alertsOnlyToggle()->setChecked(true);
  EXPECT_FALSE(view.acceptButton()->isEnabled());
  QTest::keyClick(&view, Qt::Key_Return);  // Return does nothing while disabled
  EXPECT_FALSE(store.hasAccepted.get());
  view.notAdviceToggle()->setChecked(true);
  EXPECT_TRUE(view.acceptButton()->isEnabled());
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_TRUE(store.hasAccepted.get());
  EXPECT_EQ(preferences().integer("brevants_disclaimer_acceptedVersion"), 1);
  EXPECT_TRUE(preferences().number("brevants_disclaimer_acceptedAt"));
  EXPECT_TRUE(preferences().string("brevants_disclaimer_appVersion"));
}

TEST_F(DisclaimerTest, DeclineAndEscapeQuit) {
  BrevantsDisclaimerStore store;
  int quits = 0;
  // The third argument is the close callback, left empty here, and the fourth is the quit
  // callback. The button and Escape must each call it once, giving 2.
  BrevantsDisclaimerView view(store, false, {}, [&] { ++quits; });
  view.declineButton()->click();
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(quits, 2);
  EXPECT_FALSE(store.hasAccepted.get());
}

TEST_F(DisclaimerTest, ReviewModeHasOnlyDone) {
  BrevantsDisclaimerStore store;
  bool closed = false;
  BrevantsDisclaimerView view(store, true, [&] { closed = true; });
  // In review mode the accepting controls do not exist at all, so their accessors return null.
  EXPECT_EQ(view.alertsOnlyToggle(), nullptr);
  EXPECT_EQ(view.acceptButton(), nullptr);
  ASSERT_NE(view.doneButton(), nullptr);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(preferences().object("brevants_disclaimer_acceptedVersion"));
}

TEST_F(DisclaimerTest, AcceptanceSectionNamesTheStoredVersion) {
  const auto& sections = BrevantsDisclaimerCopy::sections();
  // Stops the test here if the count differs, since the fixed indexes up to 5 below would
  // otherwise read past the end.
  ASSERT_EQ(sections.size(), 6u);
  EXPECT_EQ(sections[5].title, "Acceptance");
  // The version named in the text must match the 1 that accepting stores.
  EXPECT_NE(sections[5].body.find("(version 1) and agree to use Brevants on these terms."),
            std::string::npos);
  EXPECT_NE(sections[2].body.find("Do not rely on Brevants as your only risk control or monitoring system."),
            std::string::npos);
  EXPECT_NE(sections[4].body.find("Use is at your sole risk."), std::string::npos);
}

TEST_F(DisclaimerTest, WindowSwitchesToTheDashboardOnAcceptance) {
  BrevantsDisclaimerStore store;
  BrevantsWindow window(store);
  EXPECT_NE(dynamic_cast<BrevantsDisclaimerView*>(window.rootView()), nullptr);
  EXPECT_EQ(window.minimumSize(), QSize(680, 560));
  EXPECT_EQ(window.size(), QSize(1180, 780));
  // Only the store is touched; the window has to react by itself. The root view is fetched again
  // afterwards because it has been replaced.
  store.accept();
  EXPECT_NE(dynamic_cast<BrevantsDashboardView*>(window.rootView()), nullptr);
  EXPECT_EQ(window.minimumSize(), QSize(960, 640));
}

}  // namespace
}  // namespace brevants
