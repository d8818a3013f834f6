// Renders the application's screens offscreen into PNG files, with sample data, so anyone can
// look at them without a desktop: brevants_screenshots <output-folder>
#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "CardScreens.h"
#include "SettingsScreens.h"
#include "alerts/AlertFeedStore.h"
#include "alerts/AlertSessionCoordinator.h"
#include "alerts/AlertVoiceSuite.h"
#include "alerts/PhoneAlertsStore.h"
#include "app/BrevantsWindow.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/SecretStore.h"
#include "storage/SymbolListStore.h"
#include "storage/UserDefaultsManager.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecretStore.h"
#include "support/TestEnvironment.h"
#include "ui/AlertWatchlistView.h"
#include "ui/AlpacaKeysSheet.h"
#include "ui/BrevantsDashboardView.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/BrevantsDisclaimerView.h"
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

}  // namespace

int main(int argc, char** argv) {
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots");
  // Sample data lives in a throwaway home, never the user's.
  brevants::testing::TempHome home;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  brevants::testing::testMainQueue().install();
  QDir().mkpath(folder);
  // Sample keys stay in memory; no keyring is touched.
  static brevants::testing::InMemorySecretStore secrets;
  installSecretStore(&secrets);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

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
    const Date at = now();
    auto sample = [&](const char* symbol, const char* granularity, Pattern pattern, Brevant::Side side,
                      double price, double minutesLeft) {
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
    };
    AlertFeedStore::shared().active.set({
        sample("NVDA", "5m", Pattern::hammer, Brevant::Side::long_, 131.42, 5),
        sample("TSLA", "15m", Pattern::engulfing, Brevant::Side::short_, 248.10, 14),
        sample("AAPL", "30m", Pattern::seven, Brevant::Side::long_, 187.25, 27),
    });
    BrevantsWindow window(store);
    save(window, folder, "dashboard-running", QSize(1180, 780));
    session.isRunning.set(false);
    session.statusLine.set("Idle");
    AlertFeedStore::shared().active.set({});
  }
  return 0;
}
