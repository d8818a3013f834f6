#include "app/RunApplication.h"

#include <QApplication>
#include <QSessionManager>

#include <atomic>
#include <chrono>

#include "alerts/AlertSessionCoordinator.h"
#include "app/BrevantsWindow.h"
#include "app/QtMainQueue.h"
#include "app/SingleInstance.h"
#include "app/StartApplication.h"
#include "platform/BackgroundWork.h"
#include "platform/Console.h"
#include "platform/QuitFlush.h"
#include "platform/TaskStop.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/FocusScrolling.h"

namespace brevants {

namespace {

// How long the end of the process waits for a session's stream to close and for the work of its
// pools and queues to end: longer than a connection's close grace, short enough not to hold a quit.
constexpr auto kLongestEnd = std::chrono::seconds(3);

// Whether the orderly end saw every pool and queue come to rest; until then exit() must not
// destroy what their tasks may still use.
std::atomic<bool> workEnded{true};

void endInOrder() {
  const auto deadline = std::chrono::steady_clock::now() + kLongestEnd;
  // First, so a warmup page or relay request in flight is abandoned while the session ends.
  requestProcessStop();
  if (!AlertSessionCoordinator::endSharedForQuit(deadline))
    consolePrint("The alert session did not end within 3 s; quitting all the same.");
  const bool ended = endBackgroundWork(deadline);
  workEnded.store(ended);
  if (!ended) sayWorkOutlivedTheEnd();
}

}  // namespace

void endInOrderWhenQuitting(QGuiApplication& app) {
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
    endInOrder();
    runQuitFlushes();
  });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) { runQuitFlushes(); });
}

void endAtOnceUnlessWorkEnded(int status) {
  if (workEnded.load()) return;
  // A task still runs: the statics exit() would destroy are left alone. The stores' flushes have
  // run at the quit.
  endWithoutExit(status);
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
