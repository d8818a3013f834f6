// Renders the application's screens offscreen into PNG files, with sample data, so anyone can
// look at them without a desktop: brevants_screenshots <output-folder>
#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "alerts/PhoneAlertsStore.h"
#include "app/BrevantsWindow.h"
#include "support/InMemoryPreferences.h"
#include "support/TestEnvironment.h"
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
  return 0;
}
