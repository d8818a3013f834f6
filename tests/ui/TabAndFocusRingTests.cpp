// Tab and Shift+Tab round the window and its sheets: every control is a stop and shows the focus,
// parts made while the window is open take their stops where they are drawn, and Return and Space
// use the focused control.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "SheetKeyboardSupport.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "support/DarkDesktopPalette.h"
#include "ui/AlertWatchlistView.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsHeaderBar.h"
#include "ui/SwitchToggle.h"
#include "ui/cards/AlertCardView.h"
#include "ui/cards/AlertGranularitySectionView.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertHistoryTable.h"
#include "ui/settings/SettingsControls.h"

namespace brevants {
namespace {

using testing::everySheetAndTheDetail;
using testing::SheetKeyboardTest;
using testing::SheetOpener;
using testing::tabStops;

// A control a mouse can use: a button, a field, a list, a slider or picker, a clickable row or
// table, or a scroll area that is the only way to move through its text.
// A scroll area's bars are not stops of their own: moving through the controls scrolls it.
bool isControl(QWidget* w) {
  if (qobject_cast<QScrollBar*>(w)) return false;
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
         qobject_cast<QAbstractSlider*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
         dynamic_cast<AlertHistoryTable*>(w) ||
         (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor) ||
         (qobject_cast<QAbstractScrollArea*>(w) && w->focusPolicy() != Qt::NoFocus);
}

// The widget as it shows over the window's background (where it paints nothing, the window does).
QImage onWindow(QWidget* w) {
  QImage image(w->size(), QImage::Format_RGB32);
  image.fill(w->window()->palette().color(QPalette::Window));
  QPainter painter(&image);
  painter.drawPixmap(0, 0, w->grab());
  return image;
}

// Whether `focused` shows a ring that `unfocused` lacks: the pixels that differ clearly form a line
// at least about two pixels thick around the area they cover (a one-pixel tint is not enough).
struct RingPixels {
  int count = 0;
  QRect bounds;
};
RingPixels clearlyChanged(const QImage& focused, const QImage& unfocused) {
  RingPixels changed;
  for (int y = 0; y < focused.height(); ++y)
    for (int x = 0; x < focused.width(); ++x) {
      const QColor a = focused.pixelColor(x, y), b = unfocused.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 120)
        continue;
      ++changed.count;
      changed.bounds |= QRect(x, y, 1, 1);
    }
  return changed;
}
bool showsAFocusRing(const QImage& focused, const QImage& unfocused) {
  if (focused.size() != unfocused.size()) return false;
  const RingPixels changed = clearlyChanged(focused, unfocused);
  return !changed.bounds.isEmpty() && changed.count >= 3 * (changed.bounds.width() + changed.bounds.height());
}

// Tab goes round every control inside `root` (a sheet or the window), Shift+Tab back the same way;
// every stop is a control and shows a ring while it has the focus, in the application's own style.
void expectTabGoesRoundEveryControl(QWidget* root) {
  std::vector<QWidget*> controls;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->isVisible() && w->isEnabled() && isControl(w)) controls.push_back(w);
  const std::vector<QWidget*> stops = tabStops(root);
  for (QWidget* control : controls)
    EXPECT_NE(std::ranges::find(stops, control), stops.end())
        << control->metaObject()->className() << " " << control->objectName().toStdString();
  for (QWidget* stop : stops) {
    const std::string name = stop->metaObject()->className() + std::string(" ") +
                             stop->objectName().toStdString() +
                             (qobject_cast<QAbstractButton*>(stop)
                                  ? " " + qobject_cast<QAbstractButton*>(stop)->text().toStdString()
                                  : std::string());
    EXPECT_TRUE(isControl(stop)) << name << " takes a stop without a purpose";
    stop->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage focused = onWindow(stop);
    root->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(showsAFocusRing(focused, onWindow(stop))) << name;
  }
  // Shift+Tab walks the same stops backwards.
  if (stops.size() > 2) {
    stops.back()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stops.back(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), stops[stops.size() - 2]);
  }
}

TEST_F(SheetKeyboardTest, TabReachesEveryControlOfEverySheetAndEachShowsTheFocus) {
  applyApplicationPalette();
  SymbolListStore::shared().setSymbols({"AAPL", "MSFT"});
  std::vector<Brevant> history;
  const Date t0 = Date::fromEpoch(1'767'628'800);
  for (int i = 0; i < 30; ++i)
    history.push_back(cardtests::makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10,
                                           t0.adding(-60.0 * i), t0.adding(-60.0 * i)));
  AlertFeedStore::shared().replaceHistory(history);
  for (const SheetOpener& opener : everySheetAndTheDetail()) {
    QDialog* sheet = opener.open(dashboard);
    ASSERT_NE(sheet, nullptr);
    SCOPED_TRACE(sheet->objectName().toStdString() + opener.name);
    expectTabGoesRoundEveryControl(sheet);
    sheet->close();
    QApplication::processEvents();
  }
}

// The window itself: its header's buttons, an alert's chip and every card take the focus in turn
// and show it; Return and Space press the focused button or open the focused card.
TEST_F(SheetKeyboardTest, TabReachesEveryControlOfTheWindowAndReturnUsesIt) {
  applyApplicationPalette();
  SymbolListStore::shared().setSymbols({"AAPL", "MSFT"});
  const Date now = brevants::now();
  AlertFeedStore::shared().active.set(
      {cardtests::makeAlert("AAPL", "5m", Brevant::Side::long_, Pattern::five, 10, now, now)});
  testing::testMainQueue().runDue();
  QApplication::processEvents();
  expectTabGoesRoundEveryControl(&dashboard);

  dashboard.activateWindow();
  QApplication::setActiveWindow(&dashboard);
  dashboard.header()->legalButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(dashboard.header()->legalButton(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_TRUE(sheetOpen());
  dashboard.openSheet()->close();
  QApplication::processEvents();

  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    ASSERT_FALSE(dashboard.grid()->sectionViews().empty());
    AlertCardView* card =
        dashboard.grid()->sectionViews().front()->tile("AAPL_" + dashboard.gridTimeframes().front());
    ASSERT_NE(card, nullptr);
    QApplication::setActiveWindow(&dashboard);
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, key);
    QApplication::processEvents();
    auto* detail = qobject_cast<QDialog*>(dashboard.grid()->detailSheet());
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    detail->close();
    QApplication::processEvents();
  }

  auto* dismiss = dashboard.strip()->findChild<QPushButton*>("dismiss");
  ASSERT_NE(dismiss, nullptr);
  QApplication::setActiveWindow(&dashboard);
  dismiss->setFocus(Qt::TabFocusReason);
  QTest::keyClick(dismiss, Qt::Key_Return);
  testing::testMainQueue().runDue();
  EXPECT_TRUE(AlertFeedStore::shared().active.get().empty());
}

std::vector<std::string> stopNames(const std::vector<QWidget*>& stops) {
  std::vector<std::string> names;
  for (QWidget* w : stops) {
    if (!w) {
      names.push_back("(none)");
    } else if (auto* card = dynamic_cast<AlertCardView*>(w)) {
      names.push_back(card->model().snapshot.symbol + "_" + card->model().snapshot.granularity);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && w->objectName().isEmpty()) {
      names.push_back(button->text().toStdString());
    } else {
      names.push_back(w->objectName().isEmpty() ? w->metaObject()->className()
                                                : w->objectName().toStdString());
    }
  }
  return names;
}

// Shift+Tab from the last of `stops` (a round of Tab that ends where it started) reaches the same
// stops in the reverse order.
void expectShiftTabWalksBack(const std::vector<QWidget*>& stops) {
  ASSERT_FALSE(stops.empty());
  const size_t n = stops.size();
  std::vector<QWidget*> expected, reached;
  for (size_t i = 1; i <= n; ++i) expected.push_back(stops[(2 * n - 1 - i) % n]);
  QApplication::setActiveWindow(stops.back()->window());
  stops.back()->setFocus(Qt::TabFocusReason);
  for (size_t i = 0; i < n; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    reached.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(stopNames(reached), stopNames(expected));
}

// Timeframes enabled and a symbol added while the window is open: the new sections and cards take
// the focus where they are drawn, after the header and the sections above them and before those
// below and the legal line's "Full disclosure"; Shift+Tab walks the same way back.
TEST_F(SheetKeyboardTest, SectionsAndCardsAddedWhileTheWindowIsOpenTakeTheFocusWhereTheyAreDrawn) {
  auto& settings = TradingSettingsStore::shared();
  SymbolListStore::shared().setSymbols({"AAPL", "MSFT"});
  AlertFeedStore::shared().active.set({});
  settings.enabledGranularities.set({"5m"});
  QApplication::processEvents();
  settings.enabledGranularities.set({"1h", "5m", "1m"});
  SymbolListStore::shared().setSymbols({"AAPL", "MSFT", "NVDA"});
  QApplication::processEvents();
  ASSERT_EQ(dashboard.gridTimeframes(), (std::vector<std::string>{"1h", "5m", "1m"}));

  QPushButton* disclosure = nullptr;
  for (auto* button : dashboard.findChildren<QPushButton*>())
    if (button->text() == "Full disclosure") disclosure = button;
  ASSERT_NE(disclosure, nullptr);
  std::vector<std::string> expected;
  for (const char* timeframe : {"1h", "5m", "1m"})
    for (const char* symbol : {"AAPL", "MSFT", "NVDA"})
      expected.push_back(std::string(symbol) + "_" + timeframe);
  expected.push_back("Full disclosure");

  // Round once from "Full disclosure": the header's controls, then the cards, then the link.
  QApplication::setActiveWindow(&dashboard);
  disclosure->setFocus(Qt::TabFocusReason);
  const std::vector<QWidget*> stops = tabStops(&dashboard);
  ASSERT_FALSE(stops.empty());
  size_t header = 0;
  while (header < stops.size() && dashboard.header()->isAncestorOf(stops[header])) ++header;
  EXPECT_GE(header, 6u);
  const std::vector<QWidget*> body(stops.begin() + std::ptrdiff_t(header), stops.end());
  EXPECT_EQ(stopNames(body), expected);

  expectShiftTabWalksBack(stops);
}

// In the watchlist editor Tab goes from the entry row through the list and each row's remove
// button, in row order, to "Done", also for a row added while the editor is open; Shift+Tab walks
// back the same way.
TEST_F(SheetKeyboardTest, TheWatchlistEditorTabsThroughItsRowsBeforeDone) {
  SymbolListStore::shared().setSymbols({"AAPL", "MSFT", "NVDA"});
  auto* view = open<AlertWatchlistView>(&BrevantsDashboardView::showWatchlist);
  ASSERT_NE(view, nullptr);
  QApplication::setActiveWindow(dashboard.openSheet());
  view->tickerField()->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(view->tickerField(), "tsla");
  QTest::keyClick(view->tickerField(), Qt::Key_Return);
  ASSERT_EQ(SymbolListStore::shared().symbols.get().size(), 4u);
  QApplication::processEvents();

  view->tickerField()->setFocus(Qt::TabFocusReason);
  const std::vector<QWidget*> stops = tabStops(dashboard.openSheet());
  const std::vector<std::string> expected = {"Add",         "Presets",     "QListWidget",
                                             "remove_AAPL", "remove_MSFT", "remove_NVDA",
                                             "remove_TSLA", "Done",        "QLineEdit"};
  EXPECT_EQ(stopNames(stops), expected);

  expectShiftTabWalksBack(stops);
}

// A switch and an option card show a ring that is plainly there whether they are on or off, on
// the application's light palette and under a dark one.
TEST_F(SheetKeyboardTest, AControlThatIsOnShowsItsFocusAsPlainlyAsOneThatIsOff) {
  applyApplicationPalette();
  using Make = std::function<QAbstractButton*(QWidget*)>;
  const std::pair<const char*, Make> controls[] = {
      {"switch", [](QWidget* host) { return new SwitchToggle(host); }},
      {"option card",
       [](QWidget* host) { return new OptionCard("chart.bar", "Longs only", "Buy setups", false, host); }},
  };
  const std::pair<const char*, QPalette> palettes[] = {{"light", applicationPalette()},
                                                       {"dark", testing::darkDesktopPalette()}};
  for (const auto& [paletteName, palette] : palettes)
    for (const auto& [controlName, make] : controls)
      for (bool on : {false, true}) {
        SCOPED_TRACE(std::string(controlName) + (on ? " on" : " off") + " over the " + paletteName +
                     " palette");
        QWidget host;
        host.setPalette(palette);
        auto* column = new QVBoxLayout(&host);
        QAbstractButton* control = make(&host);
        column->addWidget(control);
        if (auto* card = qobject_cast<OptionCard*>(control))
          card->setSelected(on);
        else
          control->setChecked(on);
        host.show();
        QApplication::setActiveWindow(&host);
        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
        const QImage focused = onWindow(control);
        host.setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        const QImage unfocused = onWindow(control);
        // A line about two pixels thick all round the control.
        const RingPixels ring = clearlyChanged(focused, unfocused);
        EXPECT_TRUE(showsAFocusRing(focused, unfocused)) << ring.count << " pixels changed";
        EXPECT_GE(ring.bounds.width(), control->width() * 4 / 5);
        EXPECT_GE(ring.bounds.height(), control->height() * 4 / 5);
      }
}

}  // namespace
}  // namespace brevants
