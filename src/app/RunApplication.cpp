#include "app/RunApplication.h"

#include <QApplication>
#include <QSessionManager>

#include <chrono>

#include "alerts/AlertSessionCoordinator.h"
#include "app/BrevantsWindow.h"
#include "app/QtMainQueue.h"
#include "app/SingleInstance.h"
#include "app/StartApplication.h"
#include "platform/Console.h"
#include "platform/QuitFlush.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/FocusScrolling.h"

namespace brevants {

namespace {

// How long the end of the process waits for a session's stream to close and its queues to run
// what they hold: longer than a connection's close grace, short enough not to hold a quit.
constexpr auto kLongestSessionEnd = std::chrono::seconds(3);

void endAlertSession() {
  if (!AlertSessionCoordinator::endSharedForQuit(std::chrono::steady_clock::now() + kLongestSessionEnd))
    consolePrint("The alert session did not end within 3 s; quitting all the same.");
}

}  // namespace

void endInOrderWhenQuitting(QGuiApplication& app) {
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
    endAlertSession();
    runQuitFlushes();
  });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) { runQuitFlushes(); });
}

int runApplication(QApplication& app, SingleInstance* instance) {
  applyApplicationPalette();
  keepFocusInView();
  QtMainQueue& mainQueue = QtMainQueue::install();
  int status = 0;
  {
    BrevantsWindow window(BrevantsDisclaimerStore::shared());
    window.show();
    if (instance) instance->setWindow(&window);
    endInOrderWhenQuitting(app);
    // Launch has finished once the event loop runs.
    QMetaObject::invokeMethod(
        &app, [] { startApplication(); }, Qt::QueuedConnection);
    status = app.exec();
    // The loop has ended for good: what the window's end or a thread still posts runs nowhere.
    mainQueue.close();
  }
  return status;
}

}  // namespace brevants
