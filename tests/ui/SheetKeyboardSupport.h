#pragma once
// What the keyboard tests of the window and its sheets share: the window they drive, a way to open
// every sheet, and the round of Tab stops.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

#include "KeptSharedStores.h"
#include "alerts/AlertFeedStore.h"
#include "support/TestEnvironment.h"
#include "ui/BrevantsDashboardView.h"

namespace brevants::testing {

class SheetKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from no active alert, whatever ran before it.
    AlertFeedStore::shared().active.set({});
    testMainQueue().runDue();
    dashboard.resize(960, 640);
    dashboard.show();
    QApplication::processEvents();
  }
  template <typename Content>
  Content* open(void (BrevantsDashboardView::*show)()) {
    (dashboard.*show)();
    QApplication::processEvents();
    return dashboard.openSheet() ? dashboard.openSheet()->findChild<Content*>() : nullptr;
  }
  void TearDown() override {
    AlertFeedStore::shared().active.set({});
    testMainQueue().runDue();
  }
  bool sheetOpen() const { return dashboard.openSheet() && dashboard.openSheet()->isVisible(); }

  KeptSharedStores kept;  // made before the window and put back after it is gone
  BrevantsDashboardView dashboard;
};

using Show = void (BrevantsDashboardView::*)();
inline constexpr Show kEverySheet[] = {&BrevantsDashboardView::showKeys, &BrevantsDashboardView::showSettings,
                                       &BrevantsDashboardView::showWatchlist,
                                       &BrevantsDashboardView::showPhone,
                                       &BrevantsDashboardView::showDisclaimer};

// Every sheet the window opens: the header's five and a card's detail sheet.
struct SheetOpener {
  const char* name;
  std::function<QDialog*(BrevantsDashboardView&)> open;
};
std::vector<SheetOpener> everySheetAndTheDetail();

// The stops of Tab inside `root` (a sheet or the window), once round, from where the focus is.
std::vector<QWidget*> tabStops(QWidget* root);

}  // namespace brevants::testing
