// Tab into a part of the window or of a sheet that scrolls focuses a control the user can see, so
// Space and Return never act on one out of sight.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CardTestSupport.h"
#include "SheetKeyboardSupport.h"
#include "storage/SymbolListStore.h"
#include "ui/AlertWatchlistView.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertHistoryTable.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/TradingSettingsSheet.h"

namespace brevants {
namespace {

using testing::SheetKeyboardTest;
using testing::tabStops;

// Lays the windows out to the end, as the event loop would over as many turns as it takes: a part
// laid out anew may ask for its parent's layout again, which one turn leaves for the next.
void settleLayouts() {
  class Counter : public QObject {
   public:
    int requests = 0;

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::LayoutRequest) ++requests;
      return false;
    }
  } counter;
  QApplication::processEvents();
  qApp->installEventFilter(&counter);
  for (int round = 0; round < 100; ++round) {
    counter.requests = 0;
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (counter.requests == 0) break;
  }
  qApp->removeEventFilter(&counter);
}

// Whether the focused control shows where it shows the focus (a list's current row, a table's
// ringed row, else the whole control): inside the viewport of every scroll area and list around it,
// along each direction that area scrolls.
bool focusInView(QWidget* focus) {
  QWidget* from = focus;
  QRect part = focus->rect();
  if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
    from = view->viewport();
    part = view->visualRect(view->currentIndex());
  } else if (dynamic_cast<AlertHistoryTable*>(focus)) {
    part = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  }
  for (QWidget* w = focus; w && !w->isWindow(); w = w->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area || !(area->viewport() == from || area->viewport()->isAncestorOf(from))) continue;
    // Along a direction the area does not scroll, what it clips stays clipped whatever the focus.
    const QRect shown(from->mapTo(area->viewport(), part.topLeft()), part.size());
    const QRect view = area->viewport()->rect();
    const bool across = area->horizontalScrollBar()->maximum() > 0;
    const bool down = area->verticalScrollBar()->maximum() > 0;
    if (across && (shown.left() < view.left() || shown.right() > view.right())) return false;
    if (down && (shown.top() < view.top() || shown.bottom() > view.bottom())) return false;
  }
  return true;
}

// Scrolls `region` and every scroll area around it to its start or to its far end.
void scrollEveryArea(QWidget* region, bool toEnd) {
  for (QWidget* w = region; w && !w->isWindow(); w = w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
      for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
        bar->setValue(toEnd ? bar->maximum() : bar->minimum());
}

// The scroll area that moves `region`: itself when it scrolls, else the nearest around it.
QAbstractScrollArea* scrollingOf(QWidget* region) {
  for (QWidget* w = region; w; w = w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
  return nullptr;
}

// A part of the window or of a sheet that scrolls. `open` shows it and names the window or sheet
// that Tab goes round and the region itself.
struct ScrolledRegion {
  const char* name;
  std::function<std::pair<QWidget*, QWidget*>(BrevantsDashboardView&)> open;
};

TradingSettingsSheet* openSettings(BrevantsDashboardView& dashboard) {
  dashboard.showSettings();
  QApplication::processEvents();
  return dashboard.openSheet()->findChild<TradingSettingsSheet*>();
}

std::pair<QWidget*, AlertHistoryTable*> openDetail(BrevantsDashboardView& dashboard) {
  dashboard.grid()->open({"AAPL", "5m"});
  QApplication::processEvents();
  QWidget* sheet = dashboard.grid()->detailSheet();
  for (QWidget* w : sheet->findChildren<QWidget*>())
    if (auto* table = dynamic_cast<AlertHistoryTable*>(w)) return {sheet, table};
  return {sheet, nullptr};
}

const ScrolledRegion kScrolledRegions[] = {
    {"card grid",
     [](BrevantsDashboardView& d) {
       return std::pair<QWidget*, QWidget*>{&d, d.grid()->widget()};
     }},
    {"alert strip",
     [](BrevantsDashboardView& d) {
       return std::pair<QWidget*, QWidget*>{&d, d.strip()->scrollArea()->viewport()};
     }},
    {"settings body",
     [](BrevantsDashboardView& d) {
       TradingSettingsSheet* sheet = openSettings(d);
       return std::pair<QWidget*, QWidget*>{d.openSheet(), sheet->tradingScroll()->widget()};
     }},
    {"settings patterns",
     [](BrevantsDashboardView& d) {
       TradingSettingsSheet* sheet = openSettings(d);
       sheet->tabPicker()->segment(1)->click();
       QApplication::processEvents();
       return std::pair<QWidget*, QWidget*>{d.openSheet(),
                                            sheet->findChild<QScrollArea*>("patternsTab")->widget()};
     }},
    {"watchlist",
     [](BrevantsDashboardView& d) {
       d.showWatchlist();
       QApplication::processEvents();
       return std::pair<QWidget*, QWidget*>{d.openSheet(),
                                            d.openSheet()->findChild<AlertWatchlistView*>()->list()};
     }},
    {"detail sheet",
     [](BrevantsDashboardView& d) {
       auto [sheet, table] = openDetail(d);
       return std::pair<QWidget*, QWidget*>{sheet, qobject_cast<QScrollArea*>(scrollingOf(table))->widget()};
     }},
    {"history table",
     [](BrevantsDashboardView& d) {
       auto [sheet, table] = openDetail(d);
       return std::pair<QWidget*, QWidget*>{sheet, table};
     }},
};

// Tab or Shift+Tab from a control outside a region that scrolls, with the region scrolled to its
// start or to its far end, focuses a control of the region that shows: never one out of sight,
// which Space or Return would then act on unseen.
TEST_F(SheetKeyboardTest, TabIntoAScrolledRegionFocusesAControlInView) {
  SymbolListStore::shared().setSymbols(defaultWatchlistSymbols());
  const Date now = brevants::now();
  std::vector<Brevant> active;
  for (const char* symbol : {"SPY", "QQQ", "IWM", "DIA", "AAPL", "NFLX", "JPM", "BAC", "WMT", "KO"})
    active.push_back(cardtests::makeAlert(symbol, "5m", Brevant::Side::long_, Pattern::five, 10, now, now));
  AlertFeedStore::shared().active.set(active);
  testing::testMainQueue().runDue();
  std::vector<Brevant> history;
  for (int i = 0; i < 30; ++i)
    history.push_back(cardtests::makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10,
                                           now.adding(-60.0 * i), now.adding(-60.0 * i)));
  AlertFeedStore::shared().replaceHistory(history);
  settleLayouts();

  for (const ScrolledRegion& region : kScrolledRegions) {
    SCOPED_TRACE(region.name);
    auto [root, inner] = region.open(dashboard);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(inner, nullptr);
    QAbstractScrollArea* area = scrollingOf(inner);
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->verticalScrollBar()->maximum() + area->horizontalScrollBar()->maximum(), 0)
        << "the region has nothing to scroll";
    const std::vector<QWidget*> stops = tabStops(root);
    auto inside = [&](QWidget* w) { return w == inner || inner->isAncestorOf(w); };
    const size_t n = stops.size();
    int entries = 0;
    for (size_t k = 0; k < n; ++k) {
      QWidget* here = stops[k];
      QWidget* next = stops[(k + 1) % n];
      if (inside(here) == inside(next)) continue;
      // Into the region: forwards from `here`, or backwards from `next`.
      const bool forwards = inside(next);
      QWidget* from = forwards ? here : next;
      const Qt::Key key = forwards ? Qt::Key_Tab : Qt::Key_Backtab;
      for (bool toEnd : {false, true}) {
        SCOPED_TRACE(std::string(forwards ? "Tab" : "Shift+Tab") + " from " +
                     from->metaObject()->className() + " " + from->objectName().toStdString() +
                     " with the region scrolled to its " + (toEnd ? "end" : "start"));
        ++entries;
        QApplication::setActiveWindow(root->window());
        from->setFocus(Qt::TabFocusReason);
        scrollEveryArea(inner, toEnd);
        QTest::keyClick(from, key);
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(inside(at)) << at->metaObject()->className();
        EXPECT_TRUE(focusInView(at)) << at->metaObject()->className() << " "
                                     << at->objectName().toStdString();
      }
    }
    EXPECT_GE(entries, 4);
    if (root != &dashboard) {
      root->close();
      QApplication::processEvents();
    }
  }
}

// In the watchlist editor scrolled to its end, Tab from the ticker field walks to a row's remove
// button the user can see, and Space removes that row and no other.
TEST_F(SheetKeyboardTest, SpaceAfterATabWalkInTheWatchlistRemovesARowInView) {
  auto& store = SymbolListStore::shared();
  store.setSymbols(defaultWatchlistSymbols());
  auto* view = open<AlertWatchlistView>(&BrevantsDashboardView::showWatchlist);
  ASSERT_NE(view, nullptr);
  QApplication::setActiveWindow(dashboard.openSheet());
  view->tickerField()->setFocus(Qt::TabFocusReason);
  view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum());
  QAbstractButton* remove = nullptr;
  for (int i = 0; i < 10 && !remove; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    EXPECT_TRUE(focusInView(at)) << at->metaObject()->className() << " " << at->objectName().toStdString();
    if (at->objectName().startsWith("remove_")) remove = qobject_cast<QAbstractButton*>(at);
  }
  ASSERT_NE(remove, nullptr);
  const std::string symbol = remove->objectName().mid(int(std::strlen("remove_"))).toStdString();
  std::vector<std::string> expected = store.symbols.get();
  std::erase(expected, symbol);
  // The row of the button is the one in view.
  const QRect shown(remove->mapTo(view->list()->viewport(), QPoint(0, 0)), remove->size());
  EXPECT_TRUE(view->list()->viewport()->rect().contains(shown)) << symbol;
  QTest::keyClick(remove, Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_EQ(store.symbols.get(), expected);
  EXPECT_EQ(store.symbols.get().size(), 24u);
}

}  // namespace
}  // namespace brevants
