#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <map>

#include "HeaderAndStripSupport.h"
#include "alerts/AlertFeedStore.h"
#include "support/TestEnvironment.h"
#include "ui/AlertCountdown.h"
#include "ui/AlertSideStyle.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsDashboardView.h"

namespace brevants {
namespace {

using namespace headerstrip;
using testing::testMainQueue;

TEST(ActiveStrip, WheelScrollsTheChipsSidewaysAndTheEdgesSayHowManyAreHidden) {
  auto& q = testMainQueue();
  ActiveAlerts active;
  std::vector<Brevant> alerts;
  for (int i = 0; i < 20; ++i)
    alerts.push_back(alert("chip" + std::to_string(i), i % 2 ? Brevant::Side::long_ : Brevant::Side::short_,
                           q.now().adding(600)));
  active.set(alerts);
  BrevantsActiveStrip strip(active, [](const std::string&) {});
  strip.resize(960, strip.height());
  strip.show();
  QApplication::processEvents();
  QScrollBar* bar = strip.scrollArea()->horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_TRUE(strip.moreRight()->isVisible());
  EXPECT_FALSE(strip.moreLeft()->isVisible());
  const int hiddenAtStart = strip.moreRight()->text().split(' ').front().toInt();
  EXPECT_GT(hiddenAtStart, 0);
  EXPECT_LT(hiddenAtStart, 20);

  // A wheel over a chip is left to its parents (Qt passes it up to the strip's viewport), and
  // the viewport scrolls the row sideways.
  auto wheel = [&](QWidget* target, QPoint pixels, QPoint angle) {
    QWheelEvent event(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
  };
  QWidget* viewport = strip.scrollArea()->viewport();
  EXPECT_FALSE(wheel(strip.chips()[1], {}, {0, -120}));
  EXPECT_EQ(bar->value(), 0);
  // An ordinary mouse wheel turned down.
  EXPECT_TRUE(wheel(viewport, {}, {0, -120}));
  const int afterWheel = bar->value();
  EXPECT_GT(afterWheel, 0);
  EXPECT_TRUE(strip.moreLeft()->isVisible());
  // A trackpad swipe to the left moves by its pixels.
  wheel(viewport, {-50, 0}, {-50, 0});
  EXPECT_EQ(bar->value(), std::min(bar->maximum(), afterWheel + 50));
  // Enough turns reach the last chip, and the right mark goes away.
  for (int i = 0; i < 100; ++i) wheel(viewport, {}, {0, -120});
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_FALSE(strip.moreRight()->isVisible());
  EXPECT_FALSE(wheel(viewport, {}, {0, -120}));  // at the end the wheel goes on to the page
  strip.moreLeft()->click();
  EXPECT_LT(bar->value(), bar->maximum());

  // Laid out by a window column as on the dashboard, with the alerts there from the start.
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* inColumn = new BrevantsActiveStrip(
      active, [](const std::string&) {}, &window);
  column->addWidget(inColumn);
  column->addStretch(1);
  window.resize(960, 640);
  window.show();
  QApplication::processEvents();
  EXPECT_TRUE(inColumn->moreRight()->isVisible());
  EXPECT_GT(inColumn->moreRight()->text().split(' ').front().toInt(), 0);
}

// A shown strip whose chips are all replaced at once keeps the height that shows them whole: every
// new chip counts in that height, not only the ones already on screen.
TEST(ActiveStrip, ReplacingEveryChipOfAShownStripKeepsTheChipsWhole) {
  auto& q = testMainQueue();
  ActiveAlerts active;
  active.set({alert("old", Brevant::Side::long_, q.now().adding(600))});
  BrevantsActiveStrip strip(active, [](const std::string&) {});
  strip.resize(960, strip.height());
  strip.show();
  QApplication::processEvents();
  const int shownHeight = strip.height();
  ASSERT_GT(shownHeight, 0);

  active.set({alert("new1", Brevant::Side::short_, q.now().adding(600)),
              alert("new2", Brevant::Side::long_, q.now().adding(600))});
  q.runDue();
  QApplication::processEvents();
  EXPECT_EQ(strip.height(), shownHeight);
  QAbstractScrollArea* area = strip.scrollArea();
  for (QWidget* chip : strip.chips()) {
    EXPECT_TRUE(chip->isVisible());
    const QRect shown(chip->mapTo(area->viewport(), QPoint(0, 0)), chip->size());
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(shown.bottom(), area->viewport()->rect().bottom());
  }
}

TEST(ActiveStrip, ChipsCountDownAndDismiss) {
  auto& q = testMainQueue();
  ActiveAlerts active;
  std::vector<std::string> dismissed;
  BrevantsActiveStrip strip(active, [&](const std::string& id) { dismissed.push_back(id); });
  EXPECT_TRUE(strip.chips().isEmpty());
  EXPECT_EQ(strip.height(), 0);
  // Chips are built for the part of the row in view.
  strip.resize(960, 0);
  strip.show();

  active.set({alert("short", Brevant::Side::short_, q.now().adding(90)),
              alert("long", Brevant::Side::long_, q.now().adding(600))});
  q.runDue();
  auto chips = strip.chips();
  ASSERT_EQ(chips.size(), 2);
  auto countdown = [&](int i) { return strip.chips()[i]->findChild<QLabel*>("countdown")->text(); };
  auto texts = [](QWidget* chip) {
    QStringList out;
    for (auto* l : chip->findChildren<QLabel*>()) out << l->text();
    return out;
  };
  EXPECT_TRUE(texts(chips[0]).contains("SHORT"));
  EXPECT_TRUE(texts(chips[0]).contains("AAPL 5m"));
  EXPECT_TRUE(texts(chips[1]).contains("LONG"));
  EXPECT_EQ(countdown(0), "2m");
  q.advance(30);
  EXPECT_EQ(countdown(0), "1m");
  q.advance(60);
  EXPECT_EQ(countdown(0), "0m");

  chips[1]->findChild<QPushButton*>("dismiss")->click();
  EXPECT_EQ(dismissed, std::vector<std::string>{"long"});
  active.set({});
  q.runDue();
  EXPECT_TRUE(strip.chips().isEmpty());
}

// Alerts on symbols and timeframes of every length, on both sides, with counts of one and two digits.
std::vector<Brevant> manyAlerts(int count, Date now) {
  const char* symbols[] = {"A", "KO", "SPY", "AAPL", "GOOGL", "BRK.B"};
  const char* timeframes[] = {"1m", "5m", "30m", "1h"};
  std::vector<Brevant> alerts;
  for (int i = 0; i < count; ++i) {
    Brevant a = alert("storm" + std::to_string(i), i % 3 ? Brevant::Side::long_ : Brevant::Side::short_,
                      now.adding(30 + (37 * i) % 1800));
    a.symbol = symbols[i % 6];
    a.granularity = timeframes[i % 4];
    alerts.push_back(std::move(a));
  }
  return alerts;
}

// The strip in a window column, as the dashboard holds it.
struct StripWindow {
  ActiveAlerts active;
  QWidget window;
  BrevantsActiveStrip* strip = new BrevantsActiveStrip(
      active, [](const std::string&) {}, &window);
  StripWindow() {
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel("header"));
    column->addWidget(strip);
    column->addStretch(1);
    window.resize(960, 640);
    window.show();
    QApplication::processEvents();
  }
  // Until the row has caught up with the feed, however many turns that takes.
  void settle() {
    for (int i = 0; i < 20; ++i) testMainQueue().runDue();
    QApplication::processEvents();
  }
};

// In the dashboard's own column, at the window's smallest size: the layout there gives the strip
// no more room than the window has, and no chip may be squeezed for it. The row is walked from its
// start to its end, as the wheel would.
TEST(ActiveStrip, AThousandChipsKeepTheirWholeTextsInARowThatScrolls) {
  auto& q = testMainQueue();
  BrevantsDashboardView dashboard;
  dashboard.resize(960, 640);
  dashboard.show();
  QApplication::processEvents();
  auto& active = AlertFeedStore::shared().active;
  const std::vector<Brevant> alerts = manyAlerts(1000, q.now());
  active.set(alerts);
  for (int i = 0; i < 20; ++i) q.runDue();
  QApplication::processEvents();
  BrevantsActiveStrip* strip = dashboard.strip();
  ASSERT_EQ(strip->chipCount(), 1000u);
  std::map<std::string, const Brevant*> alertOf;
  for (size_t i = 0; i < alerts.size(); ++i) {
    EXPECT_EQ(strip->chipIds()[i], alerts[i].id) << i;  // newest first
    alertOf[alerts[i].id] = &alerts[i];
  }
  QAbstractScrollArea* area = strip->scrollArea();
  QScrollBar* bar = area->horizontalScrollBar();
  const int viewportHeight = area->viewport()->height();
  // Where each chip shows in the row, from the row's start.
  std::map<std::string, QRect> placed;
  for (int value = 0;; value += area->viewport()->width() / 2) {
    bar->setValue(value);
    QApplication::processEvents();
    for (QWidget* chip : strip->chips()) {
      const std::string id = chip->property("alertId").toString().toStdString();
      SCOPED_TRACE(id);
      ASSERT_TRUE(alertOf.contains(id));
      const Brevant& a = *alertOf[id];
      const QRect shown = chip->geometry().translated(bar->value(), 0);
      if (auto [it, first] = placed.emplace(id, shown); !first) {
        EXPECT_EQ(it->second, shown);
      }
      // Wholly within the row's height, every text whole.
      EXPECT_GE(shown.top(), 0);
      EXPECT_LE(shown.bottom(), viewportHeight - 1);
      QStringList texts;
      for (QLabel* label : chip->findChildren<QLabel*>()) {
        texts << label->text();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
        EXPECT_TRUE(chip->rect().contains(label->geometry())) << label->text().toStdString();
      }
      EXPECT_TRUE(texts.contains(QString::fromStdString(a.symbol + " " + a.granularity)));
      EXPECT_TRUE(texts.contains(sideText(a.side)));
      EXPECT_TRUE(texts.contains(QString("%1m").arg(alertMinutesLeft(a.dismissAt, q.now()))));
    }
    if (::testing::Test::HasFailure() || bar->value() == bar->maximum()) break;
  }
  // Newest first, none over the row's padding or over another.
  ASSERT_EQ(placed.size(), 1000u);
  int end = 0;
  for (size_t i = 0; i < alerts.size(); ++i) {
    const QRect& shown = placed[alerts[i].id];
    EXPECT_GE(shown.left(), end + (i == 0 ? 14 : 10)) << i;
    end = shown.left() + shown.width();
  }
  // At its end the row shows its last chip whole.
  EXPECT_EQ(bar->maximum(), end + 14 - area->viewport()->width());
  const QList<QWidget*> chips = strip->chips();
  ASSERT_FALSE(chips.isEmpty());
  EXPECT_EQ(chips.back()->property("alertId").toString().toStdString(), alerts.back().id);
  const QRect last(chips.back()->mapTo(area->viewport(), QPoint(0, 0)), chips.back()->size());
  EXPECT_TRUE(area->viewport()->rect().contains(last));
  EXPECT_FALSE(strip->moreRight()->isVisible());
  EXPECT_TRUE(strip->moreLeft()->isVisible());
  active.set({});
  q.runDue();
}

// Counts the events of one type that reach the widgets it watches.
class EventCounter : public QObject {
 public:
  explicit EventCounter(QEvent::Type type) : type_(type) {}
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == type_ ? 1 : 0;
    return false;
  }

 private:
  QEvent::Type type_;
};

// A storm adds chips at the front while the oldest expire at the back: the row catches up once per
// turn, builds only the chips that come into view, keeps the widgets of those that stay in view,
// resizes none and never makes the window lay itself out again; a countdown's tick moves nothing.
TEST(ActiveStrip, AnAlertStormTouchesOnlyTheChipsThatComeAndGo) {
  auto& q = testMainQueue();
  StripWindow w;
  std::vector<Brevant> alerts = manyAlerts(60, q.now());
  w.active.set(alerts);
  w.settle();
  ASSERT_EQ(w.strip->chipCount(), 60u);
  const QList<QWidget*> before = w.strip->chips();
  ASSERT_GE(before.size(), 6);
  const int height = w.strip->height();
  EventCounter moves(QEvent::Move), resizes(QEvent::Resize), windowLayouts(QEvent::LayoutRequest);
  for (QWidget* chip : before) chip->installEventFilter(&resizes);
  w.window.installEventFilter(&windowLayouts);

  // Two alerts at the front and twenty expired at the back, each change on its own: the row waits
  // for the turn's end, then builds the two and keeps the others in view as they were.
  std::vector<Brevant> burst = manyAlerts(300, q.now().adding(600));
  for (auto& a : burst) a.id = "burst-" + a.id;
  const uint64_t built = w.strip->chipsBuilt();
  for (int i = 0; i < 2; ++i) w.active.add(burst[size_t(i)]);
  for (int i = 0; i < 20; ++i) w.active.remove(std::string(w.active.back().id));
  EXPECT_EQ(w.strip->chips(), before);
  q.runDue();
  QApplication::processEvents();
  QList<QWidget*> after = w.strip->chips();
  ASSERT_EQ(w.strip->chipCount(), 42u);
  EXPECT_EQ(w.strip->chipsBuilt() - built, 2u);
  ASSERT_GE(after.size(), 4);
  EXPECT_EQ(after[0]->property("alertId").toString().toStdString(), burst[1].id);
  EXPECT_EQ(after[1]->property("alertId").toString().toStdString(), burst[0].id);
  for (int i = 2; i < after.size(); ++i) EXPECT_EQ(after[i], before[i - 2]) << i;

  // A burst of 240 publications before the row's turn: widgets for the chips in view only.
  for (size_t i = 2; i < 242; ++i) w.active.add(burst[i]);
  q.runDue();
  QApplication::processEvents();
  after = w.strip->chips();
  ASSERT_EQ(w.strip->chipCount(), 282u);
  EXPECT_LE(after.size(), before.size() + 2);
  EXPECT_EQ(after.front()->property("alertId").toString().toStdString(), burst[241].id);
  EXPECT_EQ(resizes.count, 0);
  EXPECT_EQ(windowLayouts.count, 0);
  EXPECT_EQ(w.strip->height(), height);

  // Every countdown ticks.
  for (QWidget* chip : after) {
    chip->installEventFilter(&moves);
    chip->installEventFilter(&resizes);
  }
  q.advance(kCountdownRefreshSeconds);
  QApplication::processEvents();
  EXPECT_EQ(moves.count, 0);
  EXPECT_EQ(resizes.count, 0);
  EXPECT_EQ(windowLayouts.count, 0);
}

}  // namespace
}  // namespace brevants
