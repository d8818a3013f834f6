/*
 * Drives a watchlist editor widget through Google Test and checks both what it shows and what
 * reaches the symbol store and the preferences behind it. Each test gets a fresh in-memory
 * preference store, a symbol store on top of it and a view wired to both, plus a running flag that
 * locks editing. Input goes in through direct calls, button clicks or simulated keys; results are
 * read back from the store, the preferences and the view's child widgets. Store and flag changes
 * are expected to show in the view at once, so most tests run no event loop; those that depend on
 * focus or scrolling show the view first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "storage/SymbolListStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/DarkIconTheme.h"
#include "support/InMemoryPreferences.h"
#include "ui/AlertWatchlistView.h"
#include "ui/Palette.h"

namespace brevants {
namespace {

// Members are constructed in the order declared and destroyed in reverse, so the view has to stay
// last: its initialiser uses the store, the flag, the counter and the manager above it.
class WatchlistViewTest : public ::testing::Test {
 protected:
  testing::InMemoryPreferences prefs;
  UserDefaultsManager manager{&prefs};
  SymbolListStore store{&prefs, &manager};
  Published<bool> running{false};
  int dismissed = 0;
  AlertWatchlistView view{store, running, 30, [this] { ++dismissed; }, manager};

  // Calls the add step directly, without key events, so the view need be neither shown nor
  // focused.
  void type(const QString& text) {
    view.tickerField()->setText(text);
    view.addTicker();
  }
};

TEST_F(WatchlistViewTest, AddsNormalisedTickersAndShowsRefusals) {
  store.setSymbols({"AAPL"});
  type(" brk-b ");
  // The surrounding spaces go, the letters become capitals and the dash becomes a dot: " brk-b "
  // is stored as "BRK.B".
  EXPECT_EQ(store.symbols.get().back(), "BRK.B");
  EXPECT_TRUE(view.tickerField()->text().isEmpty());
  EXPECT_FALSE(view.errorMessage());

  // The last case depends on AAPL being in the list already, and shows that duplicates are found
  // after the input is capitalised.
  const std::pair<const char*, const char*> refusals[] = {
      {"AAPL1", "Use letters, with one dot for a share class (e.g. AAPL, BRK.B)."},
      {"ABCDEF.G", "Use letters, with one dot for a share class (e.g. AAPL, BRK.B)."},
      {"   ", "Enter a ticker symbol."},
      {"aapl", "AAPL is already on the list."},
  };
  for (auto [text, message] : refusals) {
    type(text);
    EXPECT_EQ(view.errorMessage().value_or(""), message) << text;
    EXPECT_EQ(view.noticeLabel()->text().toStdString(), message);
    EXPECT_EQ(view.tickerField()->text(), text);  // kept for correction
  }
  // AAPL and BRK.B: none of the four refusals added anything.
  EXPECT_EQ(store.symbols.get().size(), 2u);
}

TEST_F(WatchlistViewTest, FullListLocksEntryAndCountsInColour) {
  std::vector<std::string> thirty;
  // Builds 30 distinct, letters-only tickers: i = 0 gives SAA, i = 25 gives SZA, and i = 26 starts
  // over with SAB.
  for (int i = 0; i < 30; ++i) thirty.push_back(std::string("S") + char('A' + i % 26) + char('A' + i / 26));
  store.setSymbols(thirty);
  EXPECT_EQ(view.countLabel()->text(), "30 / 30");
  EXPECT_FALSE(view.addButton()->isEnabled());
  EXPECT_FALSE(view.tickerField()->isEnabled());
  EXPECT_EQ(view.noticeLabel()->text(), "Watchlist is full. Remove a symbol to add another.");
  // Goes past the disabled button. The field is empty here, so the expected text also shows that
  // the limit is reported ahead of the missing ticker.
  view.addTicker();
  EXPECT_EQ(view.errorMessage().value_or(""), "The free Alpaca stream allows 30 symbols. Remove one first.");

  thirty.push_back("EXTRA");
  // The store itself takes a 31st symbol; the limit of 30 is applied by the view.
  store.setSymbols(thirty);
  EXPECT_EQ(view.countLabel()->palette().color(QPalette::WindowText), Palette::red());
  // Rows count from zero, so item 30 is the 31st symbol, the first one over the limit.
  auto* over = view.list()->itemWidget(view.list()->item(30));
  ASSERT_NE(over, nullptr);
  bool marked = false;
  for (auto* label : over->findChildren<QLabel*>())
    marked |= label->text() == "over the 30 limit · not streamed";
  EXPECT_TRUE(marked);
}

TEST_F(WatchlistViewTest, PresetsReplaceTheListAndClearTheMessage) {
  type("1");
  ASSERT_TRUE(view.errorMessage());
  const auto& mega = watchlistPresetGroups()[2];
  EXPECT_EQ(mega.title, "Mega-cap stocks — 30");
  EXPECT_EQ(watchlistPresetGroups()[0].title, "Defaults — 25 IEX-busy names");
  view.applyPreset(mega.symbols);
  EXPECT_EQ(store.symbols.get(), mega.symbols);
  EXPECT_FALSE(view.errorMessage());
}

TEST_F(WatchlistViewTest, LockedWhileAlertsRun) {
  store.setSymbols({"AAPL", "MSFT"});
  running.set(true);
  // The view is never shown in this test, so plain isVisible() would be false; isVisibleTo() asks
  // whether the label would appear along with its parent.
  EXPECT_TRUE(view.lockLabel()->isVisibleTo(&view));
  EXPECT_FALSE(view.presetsButton()->isEnabled());
  EXPECT_FALSE(view.addButton()->isEnabled());
  EXPECT_TRUE(view.findChildren<QPushButton*>("remove_AAPL").isEmpty());
  // Empties the key first, so that a value found after done() could only have been written by it.
  prefs.remove("watchlist_symbols");
  view.done();
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(prefs.object("watchlist_symbols"));  // nothing recorded while running

  running.set(false);
  view.findChildren<QPushButton*>("remove_AAPL").front()->click();
  EXPECT_EQ(store.symbols.get(), std::vector<std::string>{"MSFT"});
  view.done();
  EXPECT_EQ(prefs.stringList("watchlist_symbols"), std::vector<std::string>{"MSFT"});
}

// The list's delete key removes the selected rows and leaves a refusal in view; a row's own
// remove button clears it.
TEST_F(WatchlistViewTest, DeleteKeyKeepsTheMessageARemoveButtonClearsIt) {
  store.setSymbols({"AAPL", "MSFT", "SPY"});
  view.show();
  view.activateWindow();
  // A widget gets keyboard focus only in the active window, and the delete key below has to reach
  // the list.
  QApplication::setActiveWindow(&view);
  type("AAPL1");
  ASSERT_TRUE(view.errorMessage());
  view.list()->setFocus();
  view.list()->setCurrentRow(0);
  ASSERT_TRUE(view.list()->hasFocus());
  QTest::keyClick(view.list(), Qt::Key_Delete);
  EXPECT_EQ(store.symbols.get(), (std::vector<std::string>{"MSFT", "SPY"}));
  EXPECT_EQ(view.errorMessage().value_or(""),
            "Use letters, with one dot for a share class (e.g. AAPL, BRK.B).");
  EXPECT_TRUE(view.noticeLabel()->isVisibleTo(&view));

  view.findChildren<QPushButton*>("remove_SPY").front()->click();
  EXPECT_EQ(store.symbols.get(), std::vector<std::string>{"MSFT"});
  EXPECT_FALSE(view.errorMessage());
}

// The list stays where the user scrolled it through a refusal and a removal, and an added
// ticker scrolls into view: the rows change in place, the list is never rebuilt.
TEST_F(WatchlistViewTest, KeepsItsScrollPlaceAndShowsAnAddedTicker) {
  std::vector<std::string> symbols;
  for (int i = 0; i < 26; ++i) symbols.push_back(std::string("S") + char('A' + i));
  store.setSymbols(symbols);
  view.show();
  // Lets the layout settle, so that the scroll bar has its real range before a position is taken
  // from it.
  QApplication::processEvents();
  QListWidget* list = view.list();
  QScrollBar* bar = list->verticalScrollBar();
  // With a maximum of at least 5, half of it is 2 or more, so the starting place is away from both
  // ends and a jump to either would be noticed.
  ASSERT_GT(bar->maximum(), 4);
  bar->setValue(bar->maximum() / 2);
  const int place = bar->value();
  // A partly visible row counts as visible; a symbol with no row does not.
  auto rowVisible = [&](const QString& symbol) {
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toString() == symbol)
        return list->viewport()->rect().intersects(list->visualItemRect(list->item(i)));
    return false;
  };

  QTest::keyClicks(view.tickerField(), "AAPL1");
  QTest::keyClick(view.tickerField(), Qt::Key_Return);
  ASSERT_TRUE(view.errorMessage());
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), place);

  // A row in the middle of the viewport has its button on screen, where the mouse click can land.
  QListWidgetItem* middle = list->itemAt(list->viewport()->rect().center());
  ASSERT_NE(middle, nullptr);
  const QString removed = middle->data(Qt::UserRole).toString();
  auto* remove = view.findChild<QPushButton*>("remove_" + removed);
  ASSERT_NE(remove, nullptr);
  QTest::mouseClick(remove, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(store.symbols.get().size(), 25u);
  EXPECT_EQ(bar->value(), place);
  EXPECT_FALSE(view.errorMessage());

  // The refused text stays in the field, so without this the keys would be added to AAPL1.
  view.tickerField()->clear();
  QTest::keyClicks(view.tickerField(), "zzz");
  QTest::keyClick(view.tickerField(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(store.symbols.get().back(), "ZZZ");
  // The new ticker is last in the list, well below the place held so far, so it is in view only if
  // the list scrolled to it.
  EXPECT_TRUE(rowVisible("ZZZ"));
  EXPECT_EQ(list->count(), 26);
}

// Under a dark desktop's icon theme the remove buttons stay red, the presets symbol white on its
// orange button and the lock orange.
TEST_F(WatchlistViewTest, SymbolsKeepTheirColoursUnderADarkIconTheme) {
  testing::ScopedDarkIconTheme theme;
  // The fixture's own view was built before the theme was set, so a second one is created under
  // it.
  AlertWatchlistView editor{store, running, 30, [] {}, manager};
  store.setSymbols({"AAPL", "MSFT"});
  // Asks for more than 10 pixels in the expected colour, so a blank icon fails, and for none in
  // another colour.
  auto ink = [](const QPixmap& pixmap, const QColor& colour) {
    const auto [inColour, otherwise] = testing::inkIn(pixmap.toImage(), colour);
    EXPECT_GT(inColour, 10);
    EXPECT_EQ(otherwise, 0);
  };
  auto* remove = editor.findChild<QPushButton*>("remove_AAPL");
  ASSERT_NE(remove, nullptr);
  ink(remove->icon().pixmap(remove->iconSize()), Palette::red());
  ink(editor.presetsButton()->icon().pixmap(editor.presetsButton()->iconSize()), Qt::white);
  running.set(true);
  for (QLabel* label : editor.findChildren<QLabel*>())
    if (!label->pixmap().isNull()) ink(label->pixmap(), Palette::orange());
}

}  // namespace
}  // namespace brevants
