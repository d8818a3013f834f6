// The dashboard's sheets driven from the keyboard, as presented over the window: Return, Escape
// and Tab go through the real key path (focused field, sheet content, dialog).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "CardTestSupport.h"
#include "KeptSharedStores.h"
#include "alerts/AlertFeedStore.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/SecretStore.h"
#include "settings/TradingSettingsStore.h"
#include "storage/SymbolListStore.h"
#include "support/DarkDesktopPalette.h"
#include "support/InMemorySecretStore.h"
#include "support/TestEnvironment.h"
#include "ui/AlertWatchlistView.h"
#include "ui/AlpacaKeysSheet.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsHeaderBar.h"
#include "ui/SwitchToggle.h"
#include "ui/cards/AlertCardView.h"
#include "ui/cards/AlertGranularitySectionView.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertHistoryTable.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/TradingSettingsSheet.h"

namespace brevants {
namespace {

class SheetKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from no active alert, whatever ran before it.
    AlertFeedStore::shared().active.set({});
    testing::testMainQueue().runDue();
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
    testing::testMainQueue().runDue();
  }
  bool sheetOpen() const { return dashboard.openSheet() && dashboard.openSheet()->isVisible(); }

  testing::KeptSharedStores kept;  // made before the window and put back after it is gone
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

// Every sheet the window opens: the header's five and a card's detail sheet.
struct SheetOpener {
  const char* name;
  std::function<QDialog*(BrevantsDashboardView&)> open;
};
std::vector<SheetOpener> everySheetAndTheDetail() {
  std::vector<SheetOpener> openers;
  for (Show show : kEverySheet)
    openers.push_back({"", [show](BrevantsDashboardView& dashboard) {
                         (dashboard.*show)();
                         QApplication::processEvents();
                         return dashboard.openSheet();
                       }});
  openers.push_back({"detailSheet", [](BrevantsDashboardView& dashboard) {
                       dashboard.grid()->open({"AAPL", "5m"});
                       QApplication::processEvents();
                       return qobject_cast<QDialog*>(dashboard.grid()->detailSheet());
                     }});
  return openers;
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
// The stops of Tab inside `root` (a sheet or the window), once round, from where the focus is.
std::vector<QWidget*> tabStops(QWidget* root) {
  root->activateWindow();
  QApplication::setActiveWindow(root->window());
  QApplication::processEvents();
  std::vector<QWidget*> stops;
  for (int i = 0; i < 300; ++i) {
    QWidget* from = QApplication::focusWidget();
    QTest::keyClick(from ? from : root, Qt::Key_Tab);
    QWidget* at = QApplication::focusWidget();
    if (!at) {
      ADD_FAILURE() << "Tab left no control focused";
      break;
    }
    if (std::ranges::find(stops, at) != stops.end()) break;  // round
    stops.push_back(at);
  }
  return stops;
}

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
