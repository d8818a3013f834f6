// The dashboard's sheets driven from the keyboard, as presented over the window: Return and Escape
// go through the real key path (focused field, sheet content, dialog), and every sheet keeps its
// titles and buttons in view.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "SheetKeyboardSupport.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/SecretStore.h"
#include "storage/SymbolListStore.h"
#include "support/InMemorySecretStore.h"
#include "ui/AlertWatchlistView.h"
#include "ui/AlpacaKeysSheet.h"

namespace brevants {
namespace {

using testing::everySheetAndTheDetail;
using testing::kEverySheet;
using testing::SheetKeyboardTest;
using testing::SheetOpener;
using testing::Show;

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

// The widget that scrolls `widget` inside the sheet, if any.
QAbstractScrollArea* scrolledBy(const QWidget* widget, const QDialog* sheet) {
  for (QWidget* w = widget->parentWidget(); w && w != sheet; w = w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
  return nullptr;
}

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

// Over the smallest window and the default one, with a small and a large desktop font, every
// sheet fits inside the window with its titles and buttons in view: only its body scrolls, and
// nothing scrolls the body a second time.
TEST_F(SheetKeyboardTest, EverySheetKeepsItsTitleAndButtonsInView) {
  AlertFeedStore::shared().replaceHistory(
      {cardtests::makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10,
                            Date::fromEpoch(1'767'628'800), Date::fromEpoch(1'767'628'800))});
  const QFont desktop = QApplication::font();
  for (int points : {9, 12}) {
    QFont font = desktop;
    font.setPointSize(points);
    QApplication::setFont(font);
    for (QSize size : {QSize(960, 640), QSize(1180, 780)}) {
      dashboard.resize(size);
      QApplication::processEvents();
      for (const SheetOpener& opener : everySheetAndTheDetail()) {
        QDialog* sheet = opener.open(dashboard);
        ASSERT_NE(sheet, nullptr);
        QApplication::processEvents();
        SCOPED_TRACE(sheet->objectName().toStdString() + opener.name + " at " + std::to_string(points) +
                     " pt over " + std::to_string(size.width()) + " × " + std::to_string(size.height()));
        EXPECT_LE(sheet->width(), dashboard.width());
        EXPECT_LE(sheet->height(), dashboard.height());
        auto* outer = sheet->findChild<QScrollArea*>("sheetScroll");
        int bodies = 0;
        for (auto* area : sheet->findChildren<QAbstractScrollArea*>()) {
          if (area == outer || !area->isVisible()) continue;
          ++bodies;
          EXPECT_EQ(scrolledBy(area, sheet), nullptr) << "a scrolling body inside another";
        }
        if (outer) {
          EXPECT_EQ(bodies, 0);
          // What does not fit is reachable by scrolling, and never sideways.
          QWidget* content = outer->widget();
          EXPECT_LE(content->height() - outer->viewport()->height(), outer->verticalScrollBar()->maximum());
          EXPECT_FALSE(outer->horizontalScrollBar()->isVisible());
        }
        // Titles, texts and buttons outside the body show whole, without scrolling.
        for (QWidget* w : sheet->findChildren<QWidget*>()) {
          if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w))) continue;
          if (QAbstractScrollArea* area = scrolledBy(w, sheet); area && area != outer) continue;
          const QString what = qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text()
                                                                 : qobject_cast<QLabel*>(w)->text();
          EXPECT_EQ(w->visibleRegion(), QRegion(w->rect())) << what.toStdString();
        }
        sheet->close();
        QApplication::processEvents();
      }
    }
  }
  QApplication::setFont(desktop);
}

// A message that appears under the keys sheet's fields (a save the Secret Service refused) grows
// the sheet: its buttons and the message stay in view, nothing scrolls, at either font size.
TEST_F(SheetKeyboardTest, AMessageGrowsTheKeysSheetAndItsButtonsStayInView) {
  auto& secrets = dynamic_cast<testing::InMemorySecretStore&>(secretStore());
  const QFont desktop = QApplication::font();
  for (int points : {9, 12}) {
    SCOPED_TRACE(points);
    QFont font = desktop;
    font.setPointSize(points);
    QApplication::setFont(font);
    QApplication::processEvents();
    auto* sheet = open<AlpacaKeysSheet>(&BrevantsDashboardView::showKeys);
    ASSERT_NE(sheet, nullptr);
    QDialog* dialog = dashboard.openSheet();
    const int heightBefore = dialog->height();
    sheet->keyIDField()->setText("AKTYPED");
    sheet->secretField()->setText("typedsecret");
    secrets.setFailWrites(true);
    QPushButton* save = nullptr;
    for (auto* b : sheet->findChildren<QPushButton*>())
      if (b->text() == "Save") save = b;
    ASSERT_NE(save, nullptr);
    save->click();
    secrets.setFailWrites(false);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_GT(dialog->height(), heightBefore);
    EXPECT_TRUE(QRect(dashboard.mapToGlobal(QPoint(0, 0)), dashboard.size()).contains(dialog->geometry()));
    auto* outer = dialog->findChild<QScrollArea*>("sheetScroll");
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(outer->verticalScrollBar()->isVisible());
    EXPECT_FALSE(outer->horizontalScrollBar()->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{sheet->errorLabel(), save})
      EXPECT_EQ(w->visibleRegion(), QRegion(w->rect()));
    dialog->close();
    QApplication::processEvents();
  }
  QApplication::setFont(desktop);
}

}  // namespace
}  // namespace brevants
