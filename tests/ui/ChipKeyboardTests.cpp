// The active-alerts strip's chips from the keyboard: Tab runs through them where they are drawn, a
// focused chip shows whole, and Space dismisses the focused chip's alert and hands the focus on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "SheetKeyboardSupport.h"
#include "storage/SymbolListStore.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsHeaderBar.h"
#include "ui/cards/AlertWatchlistCardGrid.h"

namespace brevants {
namespace {

using testing::SheetKeyboardTest;
using testing::tabStops;

// Alerts that arrive while the window is open take their Tab stops where their chips are drawn:
// after the header's controls, left to right, before the cards and the legal line.
TEST_F(SheetKeyboardTest, TabRunsFromTheHeaderThroughTheChipsLeftToRightToTheGrid) {
  SymbolListStore::shared().setSymbols({"AAPL", "MSFT"});
  QApplication::processEvents();
  auto& active = AlertFeedStore::shared().active;
  const Date now = brevants::now();
  auto publish = [&](std::initializer_list<const char*> symbols) {
    for (const char* symbol : symbols)
      active.add(cardtests::makeAlert(symbol, "5m", Brevant::Side::long_, Pattern::five, 10, now, now));
    testing::testMainQueue().runDue();
    QApplication::processEvents();
  };
  // One at a time, then two in one turn: each new chip goes in front of those already shown.
  publish({"SPY"});
  publish({"QQQ"});
  publish({"IWM", "DIA"});
  const QList<QWidget*> chips = dashboard.strip()->chips();
  ASSERT_EQ(chips.size(), 4);

  // Round once from the header's first control: its controls, then the chips left to right, then
  // the cards.
  std::vector<QWidget*> stops = tabStops(&dashboard);
  auto first = std::ranges::find_if(stops, [&](QWidget* w) { return dashboard.header()->isAncestorOf(w); });
  ASSERT_NE(first, stops.end());
  std::ranges::rotate(stops, first);
  auto firstChip = std::ranges::find_if(stops, [&](QWidget* w) { return chips.front()->isAncestorOf(w); });
  ASSERT_NE(firstChip, stops.end());
  ASSERT_GE(stops.end() - firstChip, 5);
  EXPECT_TRUE(
      std::all_of(stops.begin(), firstChip, [&](QWidget* w) { return dashboard.header()->isAncestorOf(w); }));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(chips[i]->isAncestorOf(firstChip[i])) << i;
  EXPECT_TRUE(dashboard.grid()->isAncestorOf(firstChip[4]))
      << firstChip[4]->metaObject()->className() << " " << firstChip[4]->objectName().toStdString();

  active.set({});
  testing::testMainQueue().runDue();
}

// Tab and Shift+Tab through more chips than the strip shows: each chip whose dismiss button takes
// the focus shows whole, clear of the marks that count the chips beyond either edge.
TEST_F(SheetKeyboardTest, AFocusedChipShowsClearOfTheEdgeMarks) {
  const Date now = brevants::now();
  std::vector<Brevant> alerts;
  for (int i = 0; i < 24; ++i)
    alerts.push_back(cardtests::makeAlert(i % 2 ? "GOOGL" : "KO", i % 3 ? "30m" : "1h",
                                          i % 2 ? Brevant::Side::long_ : Brevant::Side::short_, Pattern::five,
                                          10, now.adding(-i), now.adding(-i)));
  AlertFeedStore::shared().active.set(alerts);
  testing::testMainQueue().runDue();
  QApplication::processEvents();
  BrevantsActiveStrip* strip = dashboard.strip();
  const std::vector<std::string> ids = strip->chipIds();
  ASSERT_EQ(ids.size(), 24u);
  auto dismissOf = [](QWidget* chip) { return chip->findChild<QPushButton*>("dismiss"); };
  // The chip of the focused dismiss button, and whether it is the row's chip `i`.
  auto focusedChip = [] {
    return QApplication::focusWidget() ? QApplication::focusWidget()->parentWidget() : nullptr;
  };
  auto isChip = [&](QWidget* chip, int i) {
    return chip && chip->property("alertId").toString().toStdString() == ids[size_t(i)];
  };
  auto clearOfTheMarks = [&](QWidget* chip) {
    const QRect shown(chip->mapTo(strip, QPoint(0, 0)), chip->size());
    QWidget* viewport = strip->scrollArea()->viewport();
    if (!QRect(viewport->mapTo(strip, QPoint(0, 0)), viewport->size()).contains(shown)) return false;
    for (QPushButton* mark : {strip->moreLeft(), strip->moreRight()})
      if (mark->isVisible() && QRect(mark->mapTo(strip, QPoint(0, 0)), mark->size()).intersects(shown))
        return false;
    return true;
  };
  QApplication::setActiveWindow(&dashboard);
  dismissOf(strip->chips().front())->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(isChip(focusedChip(), 0));
  EXPECT_TRUE(clearOfTheMarks(focusedChip()));
  for (int i = 1; i < int(ids.size()); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(isChip(focusedChip(), i)) << i;
    EXPECT_EQ(QApplication::focusWidget(), dismissOf(focusedChip())) << i;
    EXPECT_TRUE(clearOfTheMarks(focusedChip())) << "Tab to chip " << i;
  }
  for (int i = int(ids.size()) - 2; i >= 0; --i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(isChip(focusedChip(), i)) << i;
    EXPECT_TRUE(clearOfTheMarks(focusedChip())) << "Shift+Tab to chip " << i;
  }
  AlertFeedStore::shared().active.set({});
  testing::testMainQueue().runDue();
}

// Space on a focused chip's dismiss button dismisses its alert, and the focus stays where the user
// works: on the chip that takes its place, on its left neighbour at the row's end, and past the
// strip once the last chip goes.
TEST_F(SheetKeyboardTest, SpaceDismissesAFocusedChipAndTheFocusMovesToTheChipInItsPlace) {
  SymbolListStore::shared().setSymbols({"AAPL", "MSFT"});
  const Date now = brevants::now();
  std::vector<Brevant> alerts;
  for (int i = 0; i < 3; ++i)
    alerts.push_back(cardtests::makeAlert(i % 2 ? "GOOGL" : "KO", "30m", Brevant::Side::long_, Pattern::five,
                                          10, now.adding(-i), now.adding(-i)));
  AlertFeedStore::shared().active.set(alerts);
  auto settle = [] {
    for (int i = 0; i < 3; ++i) testing::testMainQueue().runDue();
    QApplication::processEvents();
  };
  settle();
  BrevantsActiveStrip* strip = dashboard.strip();
  const QList<QWidget*> chips = strip->chips();
  ASSERT_EQ(chips.size(), 3);
  auto dismissOf = [](QWidget* chip) { return chip->findChild<QPushButton*>("dismiss"); };
  QApplication::setActiveWindow(&dashboard);
  auto press = [&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
  };
  dismissOf(chips[1])->setFocus(Qt::TabFocusReason);
  press();
  ASSERT_EQ(strip->chips(), (QList<QWidget*>{chips[0], chips[2]}));
  EXPECT_EQ(QApplication::focusWidget(), dismissOf(chips[2]));
  press();
  ASSERT_EQ(strip->chips(), QList<QWidget*>{chips[0]});
  EXPECT_EQ(QApplication::focusWidget(), dismissOf(chips[0]));
  press();
  EXPECT_TRUE(strip->chips().isEmpty());
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(dashboard.grid()->isAncestorOf(focused)) << focused->metaObject()->className();
}

}  // namespace
}  // namespace brevants
