/*
 * Checks how the app's names decide its edition and data folder, and how named reasons keep one
 * process activity running. The names are process-wide state, so the fixture resets them after
 * each test. The reason tests use a fake that records which activities began and how many are
 * held, and the last test runs the real adapter.
 */
#include <gtest/gtest.h>

#include "platform/ProcessActivity.h"
#include "storage/AppFolder.h"
#include "storage/ProductIdentity.h"
#include "storage/ProcessActivityReasons.h"
#include "support/FakeProcessActivity.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

// Restores the process-wide names after each test.
class AppIdentityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    installBundleInfo(std::nullopt);
    setProductName("Brevants");
    setAppFolderName("Brevants");
  }
};

// An empty bundle name yields the file name without its .app ending. The edition follows the
// bundle name even while the product and folder names say otherwise.
TEST_F(AppIdentityTest, BundleNameFallsBackToTheBundleFileName) {
  installBundleInfo(BundleInfo{"", "/Applications/Korvane.app"});
  EXPECT_EQ(bundleAppName(), "Korvane");
  setProductName("Brevants");
  setAppFolderName("Brevants");
  EXPECT_TRUE(isLiveBotEdition());
  EXPECT_FALSE(isBacktestEdition());
  installBundleInfo(BundleInfo{"Brevants", "/Applications/Korvane.app"});
  EXPECT_EQ(bundleAppName(), "Brevants");
  EXPECT_FALSE(isLiveBotEdition());
}

// A match in any one of the names is enough for the live edition, whatever its case, but it must
// be the full name: the same word with a 2 added does not count.
TEST_F(AppIdentityTest, EditionTestsCompareLowerCasedNames) {
  installBundleInfo(BundleInfo{"Brevants", ""});
  setProductName("Ostrel Pro");
  EXPECT_TRUE(isBacktestEdition());
  setProductName("Korvane2");
  EXPECT_FALSE(isLiveBotEdition());
  setAppFolderName("KORVANE");
  EXPECT_TRUE(isLiveBotEdition());
  setProductName("Brevants");
  setAppFolderName("Brevants");
  EXPECT_FALSE(isLiveBotEdition());
  EXPECT_FALSE(isBacktestEdition());
}

TEST_F(AppIdentityTest, BuildBundleNameIsTheProduct) {
  EXPECT_EQ(bundleAppName(), "Brevants");
}

TEST_F(AppIdentityTest, AppSupportUrlComposesTheDataHomeAndCreatesNothing) {
  testing::TempHome home;
  setAppFolderName("Brevants");
  auto url = appSupportURL("RunLogs");
  EXPECT_EQ(url, home.dataHome() / "Brevants" / "RunLogs");
  EXPECT_FALSE(std::filesystem::exists(url));
  EXPECT_FALSE(std::filesystem::exists(home.dataHome() / "Brevants"));
  // The folder name is looked up on each call, so a later change shows at once.
  setAppFolderName("Other");
  EXPECT_EQ(appSupportURL("RunLogs"), home.dataHome() / "Other" / "RunLogs");
}

TEST_F(AppIdentityTest, AppSupportUrlIgnoresARelativeDataHome) {
  testing::TempHome home;
  ::setenv("XDG_DATA_HOME", "relative/dir", 1);
  EXPECT_EQ(appSupportURL("SessionLogs"), home.root() / ".local/share/Brevants/SessionLogs");
}

// The activity begins when the first reason arrives and ends when the last one goes. Dropping
// "live" while "backtest" holds neither ends it nor begins another with a new text.
TEST(ProcessActivityReasons, OneActivityWhileAnyReasonHoldsKeepingItsFirstText) {
  testing::FakeProcessActivity activity;
  // Clearing a reason that was never set must not start anything.
  setProcessActivityReason("never", false);
  EXPECT_TRUE(activity.begun.empty());
  setProcessActivityReason("live", true);
  setProcessActivityReason("backtest", true);
  EXPECT_EQ(activity.begun, std::vector<std::string>{"Halvex live"});
  EXPECT_EQ(activity.held(), 1);
  setProcessActivityReason("live", false);
  EXPECT_EQ(activity.held(), 1);
  setProcessActivityReason("backtest", false);
  EXPECT_EQ(activity.held(), 0);
  EXPECT_FALSE(isProcessActivityHeld());
}

// Setting a reason twice needs just one clearing, so callers may repeat a call without keeping
// count.
TEST(ProcessActivityReasons, ReasonsFormASetNotACount) {
  testing::FakeProcessActivity activity;
  setProcessActivityReason("live", true);
  setProcessActivityReason("live", true);
  setProcessActivityReason("live", false);
  EXPECT_EQ(activity.held(), 0);
  EXPECT_TRUE(processActivityReasons().empty());
  EXPECT_EQ(activity.begun.size(), 1u);
}

TEST(ProcessActivityAdapter, BeginsWithOrWithoutLogind) {
  // On a machine without a system bus or logind the token holds nothing; either way it ends.
  auto token = processActivity().begin("Halvex live");
  EXPECT_NE(token, nullptr);
  token.reset();
}

}  // namespace
}  // namespace brevants
