#include <QApplication>
#include <QSessionManager>

#include "app/BrevantsWindow.h"
#include "app/QtMainQueue.h"
#include "app/StartApplication.h"
#include "platform/QuitFlush.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDisclaimerStore.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Brevants");
  brevants::applyApplicationPalette();
  brevants::QtMainQueue mainQueue;
  brevants::installMainQueue(&mainQueue);
  brevants::setApplicationNames();
  brevants::BrevantsWindow window(brevants::BrevantsDisclaimerStore::shared());
  window.show();
  // Quitting (the window closed, the desktop session ending) writes what the stores still hold
  // back: the preferences' last turn, the activity log's pending save, the audit records. SIGTERM
  // and a normal exit reach the same flushes without Qt.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { brevants::runQuitFlushes(); });
  QObject::connect(&app, &QGuiApplication::commitDataRequest,
                   [](QSessionManager&) { brevants::runQuitFlushes(); });
  // Launch has finished once the event loop runs.
  QMetaObject::invokeMethod(
      &app, [] { brevants::startApplication(); }, Qt::QueuedConnection);
  return app.exec();
}
