// Renders the application's screens offscreen into PNG files, with sample data, so anyone can
// look at them without a desktop: brevants_screenshots <output-folder>. Every screen is rendered
// twice, into "light" and "dark": as the application starts on a light and on a dark desktop.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "CardScreens.h"
#include "SettingsScreens.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertVoiceSuite.h"
#include "alerts/PhoneAlertsStore.h"
#include "app/BrevantsWindow.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"
#include "storage/SymbolListStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/DarkDesktopPalette.h"
#include "support/DarkIconTheme.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecretStore.h"
#include "support/TestEnvironment.h"
#include "ui/AlertWatchlistView.h"
#include "ui/AlpacaKeysSheet.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsActiveStrip.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/BrevantsDisclaimerView.h"
#include "ui/BrevantsHeaderBar.h"
#include "ui/FocusScrolling.h"
#include "ui/PhoneAlertsView.h"

using namespace brevants;

namespace {

void save(QWidget& widget, const QString& folder, const QString& name, QSize size) {
  widget.resize(size);
  widget.show();
  QApplication::processEvents();
  const QString path = QDir(folder).filePath(name + ".png");
  if (!widget.grab().save(path)) std::cerr << "could not write " << path.toStdString() << "\n";
  std::cout << path.toStdString() << "\n";
}

using testing::darkDesktopPalette;

Brevant sampleAlert(const char* symbol, const char* granularity, Pattern pattern, Brevant::Side side,
                    double price, double minutesLeft) {
  const Date at = now();
  return Brevant{alertId(symbol, granularity, pattern, side, at),
                 symbol,
                 granularity,
                 side,
                 pattern,
                 price,
                 side == Brevant::Side::long_ ? 22.4 : 78.9,
                 at,
                 at,
                 at.adding(minutesLeft * 60)};
}

// The focused control of the open sheet, as a keyboard user finds it after `tabs` presses of Tab.
QWidget* tabThrough(QDialog& sheet, int tabs) {
  sheet.activateWindow();
  QApplication::setActiveWindow(&sheet);
  for (int i = 0; i < tabs; ++i)
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Tab);
  QApplication::processEvents();
  return QApplication::focusWidget();
}

// Each of the header's sheets as it opens over the smallest window, as presented (its size is what
// the window leaves it), with a control reached by Tab showing its focus ring.
void renderSheetsOverTheSmallestWindow(BrevantsDashboardView& dashboard, const QString& folder) {
  struct Shot {
    void (BrevantsDashboardView::*show)();
    const char* name;
    int tabs;
  };
  const Shot shots[] = {
      {&BrevantsDashboardView::showSettings, "settings-sheet-960x640", 2},
      {&BrevantsDashboardView::showDisclaimer, "legal-sheet-960x640", 1},
      {&BrevantsDashboardView::showWatchlist, "watchlist-sheet-960x640", 0},
      {&BrevantsDashboardView::showKeys, "keys-sheet-960x640", 3},
      {&BrevantsDashboardView::showPhone, "phone-sheet-960x640", 1},
  };
  for (const Shot& shot : shots) {
    (dashboard.*shot.show)();
    QApplication::processEvents();
    QDialog* sheet = dashboard.openSheet();
    if (!sheet) continue;
    tabThrough(*sheet, shot.tabs);
    save(*sheet, folder, shot.name, sheet->size());
    sheet->close();
    QApplication::processEvents();
  }
}

// The window at its smallest (960 × 640): the header's controls under the counts, a stream error,
// a strip with more chips than fit, and the keys sheet driven from the keyboard.
void renderMinimumWindow(const QString& folder) {
  auto& session = AlertSessionCoordinator::shared();
  (void)AlpacaCredentialsStore::shared().save("PKSAMPLE", "sample-secret");
  SymbolListStore::shared().setSymbols(watchlistPresetGroups()[2].symbols);
  session.isRunning.set(true);
  session.statusLine.set("Stream error: Alpaca 402: auth failed — check the key's market-data subscription");
  std::vector<Brevant> alerts;
  const auto& symbols = watchlistPresetGroups()[2].symbols;
  for (int i = 0; i < 20; ++i)
    alerts.push_back(sampleAlert(symbols[size_t(i)].c_str(), i % 2 ? "5m" : "15m", Pattern::hammer,
                                 i % 3 ? Brevant::Side::long_ : Brevant::Side::short_, 100 + i, 3 + i));
  AlertFeedStore::shared().active.set(alerts);
  {
    BrevantsDashboardView dashboard;
    save(dashboard, folder, "dashboard-960x640", QSize(960, 640));
    // Keys typed, Tab to the secret, Return: the sheet stays open with what was typed.
    dashboard.showKeys();
    QApplication::processEvents();
    if (auto* sheet =
            dashboard.openSheet() ? dashboard.openSheet()->findChild<AlpacaKeysSheet*>() : nullptr) {
      sheet->keyIDField()->clear();
      QTest::keyClicks(sheet->keyIDField(), "AKTYPEDBYHAND");
      QTest::keyClick(sheet->keyIDField(), Qt::Key_Tab);
      QTest::keyClicks(sheet->secretField(), "typed-secret");
      QTest::keyClick(sheet->secretField(), Qt::Key_Return);
      QApplication::processEvents();
      save(*dashboard.openSheet(), folder, "keys-sheet-after-return", dashboard.openSheet()->size());
      QTest::keyClick(sheet->secretField(), Qt::Key_Escape);
    }
    dashboard.showWatchlist();
    QApplication::processEvents();
    if (auto* view =
            dashboard.openSheet() ? dashboard.openSheet()->findChild<AlertWatchlistView*>() : nullptr) {
      session.isRunning.set(false);
      QTest::keyClicks(view->tickerField(), "brk-b");
      QTest::keyClick(view->tickerField(), Qt::Key_Return);
      QTest::keyClicks(view->tickerField(), "bad1");
      QTest::keyClick(view->tickerField(), Qt::Key_Return);
      QApplication::processEvents();
      save(*dashboard.openSheet(), folder, "watchlist-after-return", dashboard.openSheet()->size());
    }
    renderSheetsOverTheSmallestWindow(dashboard, folder);
  }
  session.isRunning.set(false);
  session.statusLine.set("Idle");
  AlertFeedStore::shared().active.set({});
}

// The smallest window in an alert storm: 10, 1,000 and 30,000 active alerts, the strip at its start,
// with the keyboard on a chip in the middle of those built, and scrolled to the row's end.
void renderAlertStorm(const QString& folder) {
  SymbolListStore::shared().setSymbols(watchlistPresetGroups()[2].symbols);
  const auto& symbols = watchlistPresetGroups()[2].symbols;
  const char* timeframes[] = {"1m", "5m", "30m", "1h"};
  for (int count : {10, 1000, 30000}) {
    std::vector<Brevant> alerts;
    for (int i = 0; i < count; ++i) {
      Brevant a =
          sampleAlert(symbols[size_t(i) % symbols.size()].c_str(), timeframes[i % 4], Pattern::hammer,
                      i % 3 ? Brevant::Side::long_ : Brevant::Side::short_, 100 + i, 1 + (i * 7) % 45);
      a.id += "-" + std::to_string(i);
      alerts.push_back(std::move(a));
    }
    AlertFeedStore::shared().active.set(alerts);
    BrevantsDashboardView dashboard;
    dashboard.resize(960, 640);
    dashboard.show();
    for (int i = 0; i < 10; ++i) {
      brevants::testing::testMainQueue().runDue();
      QApplication::processEvents();
    }
    const QString name = QString("dashboard-960x640-%1-alerts").arg(count);
    save(dashboard, folder, name, QSize(960, 640));
    const auto chips = dashboard.strip()->chips();
    QApplication::setActiveWindow(&dashboard);
    if (auto* dismiss = chips[chips.size() / 2]->findChild<QPushButton*>("dismiss")) {
      dismiss->setFocus(Qt::TabFocusReason);
      QTest::keyClick(dismiss, Qt::Key_Tab);
    }
    save(dashboard, folder, name + "-chip-focused", QSize(960, 640));
    QScrollBar* bar = dashboard.strip()->scrollArea()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    save(dashboard, folder, name + "-end", QSize(960, 640));
  }
  AlertFeedStore::shared().active.set({});
  brevants::testing::testMainQueue().runDue();
}

void renderAll(const QString& folder) {
  QDir().mkpath(folder);
  // Each set starts as a first run: disclosure not yet accepted, the default watchlist.
  preferences().remove("brevants_disclaimer_acceptedVersion");
  SymbolListStore::shared().setSymbols(defaultWatchlistSymbols());
  {
    BrevantsDisclaimerStore store;
    BrevantsWindow window(store);
    save(window, folder, "disclosure", QSize(1180, 780));
  }
  {
    BrevantsDisclaimerStore store;
    BrevantsDisclaimerView review(store, true, [] {});
    save(review, folder, "disclosure-review", QSize(720, 640));
  }
  {
    // The relay is not reached: the screens show the link states only.
    struct NoHttp final : HttpClient {
      std::expected<HttpResponse, HttpError> send(const HttpRequest&) override {
        return std::unexpected(HttpError{HttpError::Kind::cannotConnect, "offline"});
      }
    } http;
    brevants::testing::InMemoryPreferences prefs;
    PhoneAlertsStore store(prefs, http, AppFlavor::alerts, "https://relay.invalid/");
    PhoneAlertsView notLinked(store, [] {});
    save(notLinked, folder, "phone-setup", notLinked.sizeHint());
    store.markLinked(true, "Ann Trader");
    PhoneAlertsView linked(store, [] {});
    save(linked, folder, "phone-linked", linked.sizeHint());
  }
  {
    BrevantsDashboardView dashboard;
    save(dashboard, folder, "dashboard-idle", QSize(1180, 780));
    SymbolListStore::shared().setSymbols(watchlistPresetGroups()[2].symbols);
    std::string key = "AKXXXXXXXXXXXX", secret = "not-a-real-secret";
    AlpacaKeysSheet keys(AlpacaCredentialsStore::shared(), AlertVoiceSuite::shared(), key, secret, [] {});
    save(keys, folder, "keys-sheet", keys.sizeHint());
    AlertWatchlistView watchlist(
        SymbolListStore::shared(), AlertSessionCoordinator::shared().isRunning, 30, [] {},
        UserDefaultsManager::shared());
    save(watchlist, folder, "watchlist-editor", QSize(560, 620));
  }
  renderCardScreens(folder);
  renderSettingsScreens(folder);
  {
    // A running session with a few alerts in the strip; the feed is filled directly.
    BrevantsDisclaimerStore store;
    store.accept();
    (void)AlpacaCredentialsStore::shared().save("PKSAMPLE", "sample-secret");
    SymbolListStore::shared().setSymbols({"AAPL", "MSFT", "NVDA", "TSLA", "AMD", "META"});
    auto& session = AlertSessionCoordinator::shared();
    session.isRunning.set(true);
    session.statusLine.set("Live · 6 symbols on IEX stream");
    AlertFeedStore::shared().active.set({
        sampleAlert("NVDA", "5m", Pattern::hammer, Brevant::Side::long_, 131.42, 5),
        sampleAlert("TSLA", "15m", Pattern::engulfing, Brevant::Side::short_, 248.10, 14),
        sampleAlert("AAPL", "30m", Pattern::seven, Brevant::Side::long_, 187.25, 27),
    });
    BrevantsWindow window(store);
    save(window, folder, "dashboard-running", QSize(1180, 780));
    session.isRunning.set(false);
    session.statusLine.set("Idle");
    AlertFeedStore::shared().active.set({});
  }
  renderMinimumWindow(folder);
  renderAlertStorm(folder);
}

}  // namespace

int main(int argc, char** argv) {
  // brevants_screenshots [--dark-icons] [--font-size POINTS] [output-folder]
  QString folder("screenshots");
  bool darkIcons = false;
  double fontPoints = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dark-icons")
      darkIcons = true;
    else if (arg == "--font-size" && i + 1 < argc)
      fontPoints = std::atof(argv[++i]);
    else
      folder = QString::fromLocal8Bit(argv[i]);
  }
  // Sample data lives in a throwaway home, never the user's.
  brevants::testing::TempHome home;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // As the application does: a control reached from the keyboard is scrolled into view.
  keepFocusInView();
  // A desktop with a dark icon theme (light icons for dark panels) and a larger or smaller font.
  std::optional<brevants::testing::ScopedDarkIconTheme> iconTheme;
  if (darkIcons) iconTheme.emplace();
  if (fontPoints > 0) {
    QFont font = QApplication::font();
    font.setPointSizeF(fontPoints);
    QApplication::setFont(font);
  }
  brevants::testing::testMainQueue().install();
  // Sample keys stay in memory; no keyring is touched.
  static brevants::testing::InMemorySecretStore secrets;
  installSecretStore(&secrets);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

  // As the application starts on a light desktop, then on a dark one: it keeps its own palette.
  applyApplicationPalette();
  renderAll(QDir(folder).filePath("light"));
  QApplication::setPalette(darkDesktopPalette());
  applyApplicationPalette();
  renderAll(QDir(folder).filePath("dark"));
  return 0;
}
