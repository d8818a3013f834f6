// The card detail sheet under a stream of alerts: when it renders, and what it then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "CardDetailTestSupport.h"
#include "CardTestSupport.h"
#include "alerts/AlertFeedStore.h"
#include "support/TestEnvironment.h"
#include "ui/cards/AlertCardView.h"
#include "ui/cards/AlertGranularitySectionView.h"
#include "ui/cards/AlertWatchlistCardGrid.h"
#include "ui/detail/AlertCardDetailView.h"
#include "ui/detail/AlertHistoryTable.h"

namespace brevants {
namespace {

using namespace cardtests;
using testing::testMainQueue;

class CardDetailFeed : public CardDetailStores {
 protected:
  int made = 0;

  // A new alert of the card, shown for `minutes`.
  Brevant next(const std::string& symbol, const std::string& granularity, double minutes = 20) {
    const Date t = testMainQueue().now().adding(made);
    Brevant a = makeAlert(symbol, granularity, Brevant::Side::long_, Pattern::five, 100, t, t,
                          symbol + "-" + granularity + "-" + std::to_string(made));
    a.dismissAt = testMainQueue().now().adding(60 * minutes);
    ++made;
    return a;
  }
  Brevant publish(const std::string& symbol, const std::string& granularity, double minutes = 20) {
    Brevant a = next(symbol, granularity, minutes);
    feed.publish(a);
    return a;
  }

  // The texts of the sheet's labels that the user can see.
  static std::vector<std::string> shownTexts(const QWidget& sheet) {
    std::vector<std::string> texts;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
      if (label->isVisibleTo(&sheet)) texts.push_back(label->text().toStdString());
    return texts;
  }
  static bool shows(const QWidget& sheet, const std::string& prefix) {
    return std::ranges::any_of(shownTexts(sheet),
                               [&](const std::string& t) { return t.starts_with(prefix); });
  }
  // The value under a stat tile's title.
  static std::string tile(const QWidget& sheet, const std::string& title) {
    const auto texts = shownTexts(sheet);
    for (size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i] == title) return texts[i + 1];
    return "(no tile " + title + ")";
  }
};

// A burst publishes both lists for each alert; the sheet renders once, after the turn, and then
// shows the newest alert of its card and of its other timeframes.
TEST_F(CardDetailFeed, ABurstRendersTheSheetOnceAfterTheTurn) {
  AlertCardDetailView sheet("AAPL", {"5m", "15m", "30m"}, "5m", snapshots, feed, session);
  sheet.show();
  testMainQueue().runDue();
  const int before = sheet.renderCount();
  std::string newest5m, newest15m;
  for (int i = 0; i < 240; ++i) {
    const Brevant a = publish(i % 3 == 0 ? "AAPL" : "MSFT", i % 2 ? "5m" : "15m");
    if (a.symbol == "AAPL") (a.granularity == "5m" ? newest5m : newest15m) = a.id;
  }
  EXPECT_EQ(sheet.renderCount(), before);  // nothing inside the publications
  testMainQueue().runDue();
  EXPECT_EQ(sheet.renderCount(), before + 1);
  testMainQueue().runDue();
  EXPECT_EQ(sheet.renderCount(), before + 1);

  const AlertCardDetailModel m = sheet.model();
  ASSERT_TRUE(m.activeAlert.has_value());
  EXPECT_EQ(m.activeAlert->id, newest5m);
  EXPECT_EQ(m.cardHistory.size(), 40u);
  ASSERT_TRUE(m.otherTimeframes[0].activeAlert.has_value());
  EXPECT_EQ(m.otherTimeframes[0].activeAlert->id, newest15m);
  EXPECT_TRUE(shows(sheet, "LONG alert active · Pattern 5"));
  EXPECT_EQ(tile(sheet, "Alerts"), "40");
  EXPECT_TRUE(sheet.footerText().startsWith(QStringLiteral("240 alerts saved on this computer")));
}

// Alerts the sheet shows nothing of (another symbol, a timeframe the sheet does not switch to)
// never render it, neither when they come, nor when they are dismissed or expire, nor when they
// push other alerts out of a full history; the footer still counts them.
TEST_F(CardDetailFeed, AlertsOfOtherCardsNeverRenderIt) {
  for (int i = 0; i < int(AlertFeedStore::maxHistory); ++i) publish("KO", "5m", 1);
  AlertCardDetailView sheet("AAPL", {"5m", "15m"}, "5m", snapshots, feed, session);
  sheet.show();
  testMainQueue().runDue();
  const int before = sheet.renderCount();
  struct Case {
    std::string symbol, granularity;
  } cases[] = {{"MSFT", "5m"}, {"AAPL", "1h"}, {"AAP", "5m"}, {"AAPLX", "15m"}};
  for (const Case& c : cases) {
    std::vector<Brevant> sent;
    for (int i = 0; i < 30; ++i) sent.push_back(publish(c.symbol, c.granularity, 5));
    testMainQueue().runDue();
    feed.removeActive(sent[29].id);  // the newest of its card
    testMainQueue().runDue();
    EXPECT_EQ(sheet.renderCount(), before) << c.symbol << " " << c.granularity;
    EXPECT_TRUE(shows(sheet, sheet.footerText().toStdString()));  // the footer counts them
  }
  testMainQueue().advance(6 * 60);  // every one of them expires
  EXPECT_EQ(feed.active.size(), 0u);
  EXPECT_EQ(sheet.renderCount(), before);
}

// The sheet catches up with its own card and its other timeframes, and only with what it shows:
// an older active alert of the card going changes nothing on it.
TEST_F(CardDetailFeed, CatchesUpWithItsOwnCardsAndOnlyWithWhatItShows) {
  AlertCardDetailView sheet("AAPL", {"5m", "15m", "30m"}, "5m", snapshots, feed, session);
  sheet.show();
  testMainQueue().runDue();
  EXPECT_TRUE(shows(sheet, "No alerts yet on AAPL · 5m"));
  const Brevant older = publish("AAPL", "5m");
  const Brevant newer = publish("aapl", "5m");  // the card key upper-cases the symbol
  testMainQueue().runDue();
  int renders = sheet.renderCount();
  ASSERT_TRUE(sheet.model().activeAlert.has_value());
  EXPECT_EQ(sheet.model().activeAlert->id, newer.id);
  EXPECT_EQ(tile(sheet, "Alerts"), "2");

  feed.removeActive(older.id);
  testMainQueue().runDue();
  EXPECT_EQ(sheet.renderCount(), renders);
  feed.removeActive(newer.id);
  testMainQueue().runDue();
  EXPECT_EQ(sheet.renderCount(), ++renders);
  EXPECT_FALSE(shows(sheet, "LONG alert active"));
  EXPECT_EQ(tile(sheet, "Alerts"), "2");  // the history keeps them

  publish("AAPL", "30m", 5);
  testMainQueue().runDue();
  EXPECT_EQ(sheet.renderCount(), ++renders);
  EXPECT_TRUE(shows(sheet, "LONG alert active"));  // the 30m row's state
  EXPECT_FALSE(sheet.model().activeAlert.has_value());
  testMainQueue().advance(6 * 60);
  EXPECT_EQ(sheet.renderCount(), ++renders);
  EXPECT_FALSE(shows(sheet, "LONG alert active"));
  EXPECT_TRUE(shows(sheet, "Last alert LONG · "));
}

// A storm pushes the card's active alert out of the 2000 alerts the history keeps: the sheet
// still lists it under the banner that shows it, and counts it.
TEST_F(CardDetailFeed, TheBannerAndTheCountsAgreeOnceTheHistoryLetsTheAlertGo) {
  const Brevant spy = publish("SPY", "1h", 60);
  for (int i = 0; i < int(AlertFeedStore::maxHistory); ++i) publish("KO", "5m", 60);
  ASSERT_TRUE(feed.active.contains(spy.id));
  ASSERT_TRUE(std::ranges::none_of(feed.history.get(), [&](const Brevant& a) { return a.id == spy.id; }));
  AlertCardDetailView sheet("SPY", {"1h"}, "1h", snapshots, feed, session);
  sheet.show();
  testMainQueue().runDue();
  EXPECT_TRUE(shows(sheet, "LONG alert active · Pattern 5"));
  EXPECT_FALSE(shows(sheet, "No alerts yet"));
  EXPECT_EQ(tile(sheet, "Alerts"), "1");
  EXPECT_EQ(tile(sheet, "Long / short"), "1 / 0");
  const AlertCardDetailModel m = sheet.model();
  ASSERT_EQ(m.cardHistory.size(), 1u);
  EXPECT_EQ(m.cardHistory[0]->id, spy.id);
  ASSERT_EQ(m.chartMarkers.size(), 1u);
  ASSERT_EQ(m.groups.size(), 1u);

  // Once it expires the sheet agrees with the history again.
  testMainQueue().advance(61 * 60);
  EXPECT_FALSE(shows(sheet, "LONG alert active"));
  EXPECT_TRUE(shows(sheet, "No alerts yet on SPY · 1h"));
  EXPECT_EQ(tile(sheet, "Alerts"), "0");
}

// An alert of the card leaving the full history, and a new one coming, change counts only: the
// table, the counts and the pattern card are rewritten in place, not built again.
TEST_F(CardDetailFeed, CountsThatChangeAreRewrittenInPlace) {
  for (int i = 0; i < 30; ++i) publish("AAPL", "5m", 1);
  for (int i = 30; i < int(AlertFeedStore::maxHistory); ++i) publish("KO", "5m", 1);
  testMainQueue().advance(120);  // none is active any more
  AlertCardDetailView sheet("AAPL", {"5m"}, "5m", snapshots, feed, session);
  sheet.show();
  testMainQueue().runDue();
  auto labelReading = [&](const QString& text) -> QLabel* {
    for (QLabel* label : sheet.findChildren<QLabel*>())
      if (label->text() == text) return label;
    return nullptr;
  };
  QPointer<AlertHistoryTable> table;
  for (QWidget* w : sheet.findChildren<QWidget*>())
    if (auto* t = dynamic_cast<AlertHistoryTable*>(w)) table = t;
  QPointer<QPushButton> expand = sheet.findChild<QPushButton*>(QStringLiteral("expandHistory"));
  QPointer<QLabel> patternTotal = labelReading(QStringLiteral("30×"));
  ASSERT_TRUE(table && expand && patternTotal);
  EXPECT_EQ(tile(sheet, "Alerts"), "30");

  publish("KO", "5m", 1);  // the card's oldest alert leaves the history
  testMainQueue().runDue();
  EXPECT_EQ(tile(sheet, "Alerts"), "29");
  EXPECT_EQ(tile(sheet, "Long / short"), "29 / 0");
  ASSERT_TRUE(table && expand && patternTotal);
  EXPECT_EQ(expand->text(), QStringLiteral("Show all 29"));
  EXPECT_EQ(patternTotal->text(), QStringLiteral("29×"));
  EXPECT_TRUE(labelReading(QStringLiteral("LONG · 29×")));

  // A new alert on the card pushes the next oldest out: still 29, now every one listed.
  expand->click();
  publish("AAPL", "5m");
  testMainQueue().runDue();
  ASSERT_TRUE(table && expand && patternTotal);
  EXPECT_EQ(table->rowAt(table->rowRect(28).center()), 28);
  EXPECT_EQ(expand->text(), QStringLiteral("Show fewer"));
  EXPECT_EQ(patternTotal->text(), QStringLiteral("29×"));
  EXPECT_TRUE(shows(sheet, "LONG alert active · Pattern 5"));
}

// From the keyboard: the sheet the grid opens keeps the focus where Tab put it when a burst of its
// card's alerts renders it, and Escape closes it while the catch-up of the next burst waits.
TEST_F(CardDetailFeed, TabAndEscapeOnTheSheetWhileAlertsArrive) {
  AlertWatchlistCardGrid grid({"5m", "15m"}, {"AAPL", "MSFT"}, snapshots, feed, nullptr, session);
  grid.resize(900, 700);
  grid.show();
  QTest::mouseClick(grid.sectionViews()[0]->tile("AAPL_5m"), Qt::LeftButton);
  auto* sheet = dynamic_cast<AlertCardDetailView*>(grid.detailSheet());
  ASSERT_NE(sheet, nullptr);
  QApplication::setActiveWindow(sheet);
  QWidget* focused = nullptr;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_Tab);
    focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(sheet->isAncestorOf(focused));
  }
  const int renders = sheet->renderCount();
  for (int i = 0; i < 240; ++i) publish(i % 2 ? "AAPL" : "MSFT", "5m");
  testMainQueue().runDue();
  EXPECT_EQ(sheet->renderCount(), renders + 1);
  EXPECT_TRUE(shows(*sheet, "LONG alert active"));
  EXPECT_EQ(QApplication::focusWidget(), focused);

  for (int i = 0; i < 240; ++i) publish(i % 2 ? "AAPL" : "MSFT", "5m");
  QPointer<QWidget> closing = sheet;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(grid.detailSheet(), nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closing.isNull());
  testMainQueue().runDue();  // the catch-up the burst asked for finds no sheet
}

}  // namespace
}  // namespace brevants
