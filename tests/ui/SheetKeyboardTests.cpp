// The dashboard's sheets driven from the keyboard, as presented over the window: Return, Escape
// and Tab go through the real key path (focused field, sheet content, dialog).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "marketdata/AlpacaCredentialsStore.h"
#include "storage/SymbolListStore.h"
#include "ui/AlertWatchlistView.h"
#include "ui/AlpacaKeysSheet.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsHeaderBar.h"

namespace brevants {
namespace {

class SheetKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  bool sheetOpen() const { return dashboard.openSheet() && dashboard.openSheet()->isVisible(); }

  BrevantsDashboardView dashboard;
};

TEST_F(SheetKeyboardTest, ReturnInTheKeysSheetPressesNeitherButton) {
  auto& credentials = AlpacaCredentialsStore::shared();
  ASSERT_TRUE(credentials.save("STORED", "storedsecret"));
  auto* sheet = open<AlpacaKeysSheet>(&BrevantsDashboardView::showKeys);
  ASSERT_NE(sheet, nullptr);
  sheet->keyIDField()->clear();
  sheet->secretField()->clear();
  QTest::keyClicks(sheet->keyIDField(), "AKTYPED");
  QTest::keyClick(sheet->keyIDField(), Qt::Key_Tab);
  QTest::keyClicks(sheet->secretField(), "typedsecret");
  for (QLineEdit* field : {sheet->keyIDField(), sheet->secretField()}) {
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
  }
  EXPECT_TRUE(sheetOpen());  // not cancelled
  EXPECT_EQ(sheet->keyIDField()->text(), "AKTYPED");
  EXPECT_EQ(sheet->secretField()->text(), "typedsecret");
  EXPECT_EQ(credentials.keyID.get(), "STORED");  // not saved either
  for (auto* button : sheet->findChildren<QPushButton*>()) EXPECT_FALSE(button->isDefault());

  QTest::keyClick(sheet->secretField(), Qt::Key_Escape);
  EXPECT_FALSE(sheetOpen());
  EXPECT_EQ(credentials.keyID.get(), "STORED");
}

TEST_F(SheetKeyboardTest, ReturnInTheWatchlistFieldAddsOnceAndDoneIsTheDefaultElsewhere) {
  auto& store = SymbolListStore::shared();
  store.setSymbols({"AAPL"});
  auto* view = open<AlertWatchlistView>(&BrevantsDashboardView::showWatchlist);
  ASSERT_NE(view, nullptr);

  QTest::keyClicks(view->tickerField(), "msft");
  QTest::keyClick(view->tickerField(), Qt::Key_Return);
  EXPECT_EQ(store.symbols.get(), (std::vector<std::string>{"AAPL", "MSFT"}));
  EXPECT_FALSE(view->errorMessage());  // no second "Add" on the emptied field
  EXPECT_TRUE(view->noticeLabel()->isHidden());
  EXPECT_TRUE(sheetOpen());  // Done was not pressed

  // A refusal stays through a row deleted from the list with the Delete key.
  QTest::keyClicks(view->tickerField(), "bad1");
  QTest::keyClick(view->tickerField(), Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(view->errorMessage());
  EXPECT_FALSE(view->noticeLabel()->isHidden());
  view->list()->setFocus();
  view->list()->setCurrentRow(1);
  QTest::keyClick(view->list(), Qt::Key_Delete);
  EXPECT_EQ(store.symbols.get(), (std::vector<std::string>{"AAPL"}));
  EXPECT_TRUE(view->errorMessage());
  EXPECT_FALSE(view->noticeLabel()->isHidden());

  // Away from the field, Return is Done.
  QTest::keyClick(view->list(), Qt::Key_Return);
  EXPECT_FALSE(sheetOpen());
}

using Show = void (BrevantsDashboardView::*)();
const Show kEverySheet[] = {&BrevantsDashboardView::showKeys, &BrevantsDashboardView::showSettings,
                            &BrevantsDashboardView::showWatchlist, &BrevantsDashboardView::showPhone,
                            &BrevantsDashboardView::showDisclaimer};

// Return with any button of any sheet focused presses that button and no other.
TEST_F(SheetKeyboardTest, ReturnPressesTheFocusedButtonInEverySheet) {
  SymbolListStore::shared().setSymbols({"AAPL", "MSFT"});
  for (Show show : kEverySheet) {
    size_t pressed = 0;
    for (size_t i = 0;; ++i) {
      if (!sheetOpen()) open<QWidget>(show);
      QDialog* sheet = dashboard.openSheet();
      dashboard.window()->activateWindow();
      QApplication::setActiveWindow(sheet);
      std::vector<QPushButton*> buttons;
      for (auto* b : sheet->findChildren<QPushButton*>())
        if (b->isVisible() && b->isEnabled()) buttons.push_back(b);
      if (i >= buttons.size()) break;
      SCOPED_TRACE(sheet->objectName().toStdString() + ": " + buttons[i]->text().toStdString());
      std::vector<std::unique_ptr<QSignalSpy>> spies;
      for (auto* b : buttons) spies.push_back(std::make_unique<QSignalSpy>(b, &QPushButton::clicked));
      buttons[i]->setFocus(Qt::TabFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), buttons[i]);
      QTest::keyClick(buttons[i], Qt::Key_Return);
      for (size_t j = 0; j < spies.size(); ++j) EXPECT_EQ(spies[j]->count(), j == i ? 1 : 0) << j;
      QApplication::processEvents();
      ++pressed;
    }
    EXPECT_GE(pressed, 1u);
    if (QDialog* sheet = dashboard.openSheet()) sheet->close();
    QApplication::processEvents();
  }
}

// Over the smallest window every sheet fits inside it and scrolls where its content needs more.
TEST_F(SheetKeyboardTest, EverySheetFitsTheSmallestWindow) {
  for (QSize size : {QSize(960, 640), QSize(1180, 780)}) {
    dashboard.resize(size);
    QApplication::processEvents();
    for (Show show : kEverySheet) {
      open<QWidget>(show);
      QDialog* sheet = dashboard.openSheet();
      ASSERT_NE(sheet, nullptr);
      SCOPED_TRACE(sheet->objectName().toStdString());
      EXPECT_LE(sheet->width(), dashboard.width());
      EXPECT_LE(sheet->height(), dashboard.height());
      auto* scroll = sheet->findChild<QScrollArea*>("sheetScroll");
      ASSERT_NE(scroll, nullptr);
      QWidget* content = scroll->widget();
      // What does not fit is reachable by scrolling.
      EXPECT_LE(content->height() - scroll->viewport()->height(), scroll->verticalScrollBar()->maximum());
      EXPECT_LE(content->width() - scroll->viewport()->width(), scroll->horizontalScrollBar()->maximum());
      // Every sheet is narrower than the window: none scrolls sideways.
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
      sheet->close();
      QApplication::processEvents();
    }
  }
}

}  // namespace
}  // namespace brevants
