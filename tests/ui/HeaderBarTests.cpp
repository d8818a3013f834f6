#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QTextDocument>

#include <optional>

#include "HeaderAndStripSupport.h"
#include "alerts/AlertVoiceSuite.h"
#include "alerts/PhoneAlertsStore.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "storage/SecretsVault.h"
#include "support/DarkIconTheme.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecretStore.h"
#include "support/TestEnvironment.h"
#include "ui/BrevantsHeaderBar.h"
#include "ui/ElidingLabel.h"
#include "ui/Labels.h"
#include "ui/Palette.h"

namespace brevants {
namespace {

using namespace headerstrip;
using testing::testMainQueue;

class HeaderTest : public ::testing::Test {
 protected:
  testing::InMemorySecretStore secrets;
  SecretsVault vault{secrets, "com.brevants.app.secrets"};
  AlpacaCredentialsStore credentials{vault, secrets};
  testing::InMemoryPreferences prefs;
  struct NoHttp final : HttpClient {
    std::expected<HttpResponse, HttpError> send(const HttpRequest&) override {
      return std::unexpected(HttpError{HttpError::Kind::cannotConnect, "offline"});
    }
  } http;
  PhoneAlertsStore phone{prefs, http, AppFlavor::alerts, ""};
  Published<bool> running{false};
  Published<std::string> status{"Idle"};
  Published<int64_t> bars{0};
  ActiveAlerts active;
  Published<std::vector<Brevant>> history;
  int starts = 0, stops = 0;
  BrevantsHeaderBar header{HeaderBarModel{running, status, [this] { ++starts; }, [this] { ++stops; }, bars,
                                          active, history, credentials, AlertVoiceSuite::shared(), phone}};
};

TEST_F(HeaderTest, StartNeedsKeysAndFollowsTheSession) {
  EXPECT_EQ(header.keysButton()->text(), "Add keys");
  EXPECT_EQ(header.keysSymbol(), "key.fill");
  EXPECT_FALSE(header.sessionButton()->isEnabled());
  ASSERT_TRUE(credentials.save("AKID", "secret"));
  EXPECT_EQ(header.keysButton()->text(), "Alpaca keys");
  EXPECT_EQ(header.keysSymbol(), "checkmark.seal.fill");
  EXPECT_TRUE(header.sessionButton()->isEnabled());
  EXPECT_EQ(header.sessionButton()->text(), "Start alerts");
  header.sessionButton()->click();
  EXPECT_EQ(starts, 1);
  running.set(true);
  status.set("Streaming 30 symbols");
  EXPECT_EQ(header.sessionButton()->text(), "Stop");
  EXPECT_TRUE(header.sessionButton()->toolTip().startsWith("Stops the stream and writes a session log to "));
  EXPECT_EQ(header.statusLabel()->text(), "Streaming 30 symbols");
  header.sessionButton()->click();
  EXPECT_EQ(stops, 1);
}

TEST_F(HeaderTest, CountsAndLiveFigures) {
  header.setCounts(30, 2);
  EXPECT_EQ(header.countsLabel()->text(), "30 / 30 symbols · 2 timeframes · IEX");
  bars.set(1234);
  active.set({alert("a", Brevant::Side::long_, Date())});
  history.set({alert("a", Brevant::Side::long_, Date()), alert("b", Brevant::Side::short_, Date())});
  testing::testMainQueue().runDue();  // the counts catch up with the alerts once per turn
  EXPECT_EQ(header.liveLabel()->text(), "Bars in: 1234 · Active alerts: 1 · Saved: 2");
  EXPECT_EQ(header.watchlistButton()->toolTip(), "Choose up to 30 symbols (free Alpaca IEX limit)");
}

TEST_F(HeaderTest, VoiceAndPhoneSymbols) {
  auto& voice = AlertVoiceSuite::shared();
  voice.isEnabled.set(false);
  EXPECT_EQ(header.voiceSymbol(), "speaker.slash");
  header.voiceButton()->click();
  EXPECT_TRUE(voice.isEnabled.get());
  EXPECT_EQ(header.voiceSymbol(), "speaker.wave.2.fill");

  phone.markLinked(true, "Ann");
  phone.setEnabled(false);
  EXPECT_EQ(header.phoneSymbol(), "iphone");
  EXPECT_EQ(header.phoneButton()->toolTip(), "Telegram phone alerts are linked");
  phone.setEnabled(true);
  EXPECT_EQ(header.phoneSymbol(), "iphone.radiowaves.left.and.right");
  phone.markLinked(false, "");
  EXPECT_EQ(header.phoneSymbol(), "iphone");
  EXPECT_EQ(header.phoneButton()->toolTip(), "Get alerts on your phone via Telegram");
}

// Counts what re-styles a widget or changes its tooltip.
class RestyleCounter : public QObject {
 public:
  int restyles = 0;
  int toolTips = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    restyles += event->type() == QEvent::StyleChange ? 1 : 0;
    toolTips += event->type() == QEvent::ToolTipChange ? 1 : 0;
    return false;
  }
};

// Under a flood of bars and alerts the header rewrites its live line and nothing else: no style
// sheet, icon or tooltip is set again while it stays the same.
TEST_F(HeaderTest, LiveFiguresLeaveStylesIconsAndTooltipsAlone) {
  ASSERT_TRUE(credentials.save("AKID", "secret"));
  for (bool isRunning : {false, true}) {
    SCOPED_TRACE(isRunning);
    running.set(isRunning);
    header.show();
    QApplication::processEvents();
    RestyleCounter counter;
    for (QWidget* w : header.findChildren<QWidget*>()) w->installEventFilter(&counter);
    std::vector<qint64> icons;
    for (QPushButton* b : header.findChildren<QPushButton*>()) icons.push_back(b->icon().cacheKey());

    for (int i = 1; i <= 1000; ++i) bars.set(bars.get() + 1);
    active.set({alert("a", Brevant::Side::long_, Date())});
    history.set({alert("a", Brevant::Side::long_, Date())});
    status.set(status.get());
    QApplication::processEvents();

    EXPECT_EQ(header.liveLabel()->text(),
              QString("Bars in: %1 · Active alerts: 1 · Saved: 1").arg(bars.get()));
    EXPECT_EQ(counter.restyles, 0);
    EXPECT_EQ(counter.toolTips, 0);
    std::vector<qint64> iconsAfter;
    for (QPushButton* b : header.findChildren<QPushButton*>()) iconsAfter.push_back(b->icon().cacheKey());
    EXPECT_EQ(iconsAfter, icons);
  }
}

// Records the areas a widget is asked to paint.
class PaintedAreas : public QObject {
 public:
  std::vector<QRect> rects;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
};

// The window's pixels under `widget`, as last painted.
QImage shownPixels(QWidget* widget) {
  auto* image = dynamic_cast<QImage*>(widget->window()->backingStore()->paintDevice());
  if (!image) return {};
  const qreal ratio = image->devicePixelRatio();
  const QRect area(widget->mapTo(widget->window(), QPoint(0, 0)) * ratio, widget->size() * ratio);
  return image->copy(area);
}

// A new bar count repaints the count's part of the live line, not the whole line nor the header
// beneath it, and the window then shows what a full repaint of the line shows.
TEST_F(HeaderTest, NewBarCountRepaintsOnlyTheCount) {
  header.show();
  QLabel* live = header.liveLabel();
  const auto nextShowing = [] { testMainQueue().advance(BrevantsHeaderBar::kBarCountInterval); };
  for (const int64_t count : {int64_t(1000), int64_t(98'765)}) {
    SCOPED_TRACE(count);
    nextShowing();
    bars.set(count);
    // A count of a new length resizes the line: the window lays it out and repaints it first.
    for (int i = 0; i < 2; ++i) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    PaintedAreas painted;
    PaintedAreas beneath;
    live->installEventFilter(&painted);
    header.installEventFilter(&beneath);
    const QImage before = shownPixels(live);
    for (const int64_t next : {count + 1, count + 9, count + 10}) {
      nextShowing();
      bars.set(next);
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    live->removeEventFilter(&painted);
    header.removeEventFilter(&beneath);
    ASSERT_EQ(painted.rects.size(), 3u);
    EXPECT_TRUE(beneath.rects.empty());
    for (const QRect& r : painted.rects) EXPECT_LT(r.width(), live->width() / 2);
    const QImage partly = shownPixels(live);
    ASSERT_FALSE(partly.isNull());
    EXPECT_NE(partly, before);
    live->repaint();
    EXPECT_EQ(partly, shownPixels(live));
  }
}

// Under a flood the count is shown at once, then at most once per interval, and the last count is
// shown one interval after the bars stop.
TEST_F(HeaderTest, AFloodOfBarCountsIsShownAFewTimesASecondEndingWithTheLast) {
  header.show();
  testMainQueue().advance(BrevantsHeaderBar::kBarCountInterval);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  PaintedAreas painted;
  header.liveLabel()->installEventFilter(&painted);
  bars.set(bars.get() + 1);
  EXPECT_EQ(header.liveLabel()->text(), QString("Bars in: %1 · Active alerts: 0 · Saved: 0").arg(bars.get()));
  // A bar a millisecond for one second, a frame every 16 ms.
  for (int ms = 1; ms <= 1000; ++ms) {
    bars.set(bars.get() + 1);
    testMainQueue().advance(0.001);
    if (ms % 16 == 0) {
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
  }
  EXPECT_NE(header.liveLabel()->text(), QString("Bars in: %1 · Active alerts: 0 · Saved: 0").arg(bars.get()));
  testMainQueue().advance(BrevantsHeaderBar::kBarCountInterval);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  header.liveLabel()->removeEventFilter(&painted);
  EXPECT_EQ(header.liveLabel()->text(), QString("Bars in: %1 · Active alerts: 0 · Saved: 0").arg(bars.get()));
  EXPECT_GE(painted.rects.size(), 10u);
  EXPECT_LE(painted.rects.size(), 12u);
}

// Every label and button of the header, in header coordinates.
std::vector<std::pair<QWidget*, QRect>> headerPieces(BrevantsHeaderBar& header) {
  std::vector<std::pair<QWidget*, QRect>> out;
  for (QWidget* w : header.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&header) || !(qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w))) continue;
    out.emplace_back(w, QRect(w->mapTo(&header, QPoint(0, 0)), w->size()));
  }
  return out;
}

void layOut(BrevantsHeaderBar& header, int width) {
  header.resize(width, 120);
  header.show();
  QApplication::processEvents();
  header.resize(width, header.sizeHint().height());  // as the dashboard's column gives it
  QApplication::processEvents();
}

TEST_F(HeaderTest, EveryControlAndCountLineStaysWholeFromTheMinimumWidthUp) {
  ASSERT_TRUE(credentials.save("AKID", "secret"));
  header.setCounts(30, 8);
  bars.set(1234567);
  running.set(true);
  for (const char* line : {"Live · 27 symbols on IEX stream", "Stream error: Alpaca 402: auth failed"}) {
    status.set(line);
    for (int width : {960, 1000, 1080, 1180, 1600}) {
      SCOPED_TRACE(std::to_string(width) + " " + line);
      layOut(header, width);
      EXPECT_GE(width, header.minimumSizeHint().width());
      const auto pieces = headerPieces(header);
      for (size_t i = 0; i < pieces.size(); ++i) {
        const auto& [widget, rect] = pieces[i];
        EXPECT_TRUE(header.rect().contains(rect)) << widget->metaObject()->className();
        if (widget != header.statusLabel()) {
          EXPECT_GE(rect.width(), widget->sizeHint().width()) << widget->metaObject()->className();
        }
        for (size_t j = i + 1; j < pieces.size(); ++j)
          EXPECT_FALSE(rect.intersects(pieces[j].second))
              << widget->metaObject()->className() << " / " << pieces[j].first->metaObject()->className();
      }
      // The usual status lines are read whole at every width.
      EXPECT_FALSE(header.statusLabel()->isElided());
    }
  }
  layOut(header, 1600);
  EXPECT_TRUE(header.isOneRow());
  // Too narrow for one row (in a window, as the dashboard holds it), the controls go below the
  // title and the counts.
  QWidget window;
  header.setParent(&window);
  header.setMinimumSize(0, 0);  // as a window of its own, its one row had set its minimum
  header.setGeometry(0, 0, header.minimumSizeHint().width(), 200);
  header.show();
  window.show();
  QApplication::processEvents();
  EXPECT_FALSE(header.isOneRow());
  header.resize(header.width(), header.sizeHint().height());
  QApplication::processEvents();
  for (const auto& [widget, rect] : headerPieces(header))
    EXPECT_TRUE(header.rect().contains(rect)) << widget->metaObject()->className();
  header.setParent(nullptr);
}

TEST_F(HeaderTest, ALongStatusEndsWithAnEllipsisAndShowsWhollyInItsTooltip) {
  const std::string line = "Stream error: Alpaca 402: " + std::string(300, 'x') + " <b>end</b>";
  status.set(line);
  layOut(header, 960);
  ElidingLabel* label = header.statusLabel();
  EXPECT_TRUE(label->isElided());
  EXPECT_TRUE(label->shownText().endsWith(QStringLiteral("…")));
  EXPECT_TRUE(label->shownText().startsWith(QStringLiteral("Stream error: Alpaca 402: ")));
  QTextDocument tip;
  tip.setHtml(label->toolTip());  // markup in a server's text is shown, not interpreted
  EXPECT_EQ(tip.toPlainText().toStdString(), line);
  status.set("Idle");
  EXPECT_FALSE(label->isElided());
  EXPECT_TRUE(label->toolTip().isEmpty());
}

// An error is read as far as the header's width allows: widening the window never cuts it
// earlier (in one row the line once stopped at 360 points, so 1,400 showed less than 1,180).
TEST_F(HeaderTest, AWiderWindowShowsAtLeastAsMuchOfALongStatus) {
  ASSERT_TRUE(credentials.save("AKID", "secret"));
  header.setCounts(30, 8);
  running.set(true);
  status.set(
      "Stream error: Alpaca 402: auth failed — this key has no subscription to the market data it "
      "asked for; choose the IEX feed or upgrade the plan in the Alpaca dashboard, then start again");
  int shownBefore = 0;
  int shownAt1180 = 0;
  for (int width = 960; width <= 1800; width += 20) {
    SCOPED_TRACE(width);
    layOut(header, width);
    const int shown = int(header.statusLabel()->shownText().size());
    EXPECT_GE(shown, shownBefore);
    shownBefore = shown;
    if (width == 1180) shownAt1180 = shown;
    if (width == 1400) {
      EXPECT_GT(shown, shownAt1180);
    }
    EXPECT_TRUE(header.rect().contains(
        QRect(header.statusLabel()->mapTo(&header, QPoint(0, 0)), header.statusLabel()->size())));
  }
  EXPECT_FALSE(header.statusLabel()->isElided());  // 1,800 points hold it whole
}

// The header's height and its buttons' places follow the window's width and the font alone:
// no status line the session shows, and no swap of "Start alerts" and "Stop", moves them (a
// header that grew with a long status moved the whole card grid on every reconnect attempt).
TEST_F(HeaderTest, NoStatusLineAndNoSwapOfStartAndStopMovesTheHeadersButtons) {
  ASSERT_TRUE(credentials.save("AKID", "secret"));
  const std::string statuses[] = {
      "Idle",
      "Watchlist is empty.",
      "Add Alpaca keys to start.",
      "Warming up 1m bars…",
      "Warmup 30/30 syms · avg 8190 × 1m · starting stream…",
      "Warmup failed: Alpaca HTTP 403: {\"message\": \"forbidden\"} — streaming anyway",
      "Connecting to Alpaca IEX…",
      "Authenticating…",
      "Subscribed · finishing warmup…",
      "Live · 30 symbols on IEX stream",
      "Stream error: Could not connect to the server.",
      "Stream error: " + std::string(400, 'x'),
      "Disconnected",
      "Stopped · triage log saved",
  };
  struct Shape {
    int height = 0;
    std::vector<QRect> buttons;
    bool operator==(const Shape&) const = default;
  };
  const QFont desktop = QApplication::font();
  for (const int points : {0, 12}) {
    QFont font = desktop;
    if (points) font.setPointSize(points);
    QApplication::setFont(font);
    BrevantsHeaderBar bar{HeaderBarModel{
        running, status, {}, {}, bars, active, history, credentials, AlertVoiceSuite::shared(), phone}};
    bar.setCounts(30, 4);
    bars.set(123'456);
    for (const int width : {960, 1180}) {
      std::optional<Shape> first;
      for (const bool isRunning : {false, true}) {
        for (const std::string& line : statuses) {
          SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(points) + " pt, " +
                       (isRunning ? "running: " : "stopped: ") + line);
          running.set(isRunning);
          status.set(line);
          layOut(bar, width);
          Shape shape{bar.height(), {}};
          for (QPushButton* b :
               {bar.watchlistButton(), bar.voiceButton(), bar.phoneButton(), bar.keysButton(),
                bar.settingsButton(), bar.legalButton(), bar.sessionButton()})
            shape.buttons.emplace_back(b->mapTo(&bar, QPoint(0, 0)), b->size());
          if (!first) first = shape;
          EXPECT_EQ(shape.height, first->height);
          EXPECT_TRUE(shape.buttons == first->buttons);
          // One line, whole or ending with "…" and then whole in its tooltip.
          ElidingLabel* label = bar.statusLabel();
          EXPECT_EQ(label->height(), label->sizeHint().height());
          EXPECT_TRUE(bar.rect().contains(QRect(label->mapTo(&bar, QPoint(0, 0)), label->size())));
          if (label->isElided()) {
            QTextDocument tip;
            tip.setHtml(label->toolTip());
            EXPECT_EQ(tip.toPlainText().toStdString(), line);
          }
        }
      }
    }
  }
  QApplication::setFont(desktop);
}

// Under a dark desktop's icon theme (light icons for dark panels) the controls keep their
// symbols in the colours of their labels: orange on the watchlist button, the text colour on
// the others.
TEST_F(HeaderTest, ControlSymbolsKeepTheirColoursUnderADarkIconTheme) {
  testing::ScopedDarkIconTheme theme;
  ASSERT_TRUE(credentials.save("AKID", "secret"));
  BrevantsHeaderBar bar{HeaderBarModel{
      running, status, {}, {}, bars, active, history, credentials, AlertVoiceSuite::shared(), phone}};
  layOut(bar, 1400);
  const std::pair<QPushButton*, QColor> controls[] = {
      {bar.watchlistButton(), Palette::orange()},     {bar.voiceButton(), Palette::primaryText()},
      {bar.phoneButton(), Palette::primaryText()},    {bar.keysButton(), Palette::primaryText()},
      {bar.settingsButton(), Palette::primaryText()}, {bar.legalButton(), Palette::primaryText()},
  };
  for (const auto& [button, colour] : controls) {
    SCOPED_TRACE(button->text().toStdString());
    const auto [inColour, otherwise] =
        testing::inkIn(button->icon().pixmap(button->iconSize()).toImage(), colour);
    EXPECT_GT(inColour, 10);
    EXPECT_EQ(otherwise, 0);
  }
}

TEST(PlainToolTip, ShowsStoredAndRemoteTextsLiterally) {
  for (const char* text : {"Show AAPL · 5m details and alert history", "Remove <b>X</b>", "<img src=x>",
                           "a < b & c > d", "<qt>Stop</qt>"}) {
    const QString tip = plainToolTip(QString::fromUtf8(text));
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
      shown.setHtml(tip);
    else
      shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText().toStdString(), text);
  }
  EXPECT_EQ(plainToolTip("Remove AAPL"), "Remove AAPL");  // ordinary texts are left as they are
}

}  // namespace
}  // namespace brevants
