#include <QApplication>

#include "app/BrevantsWindow.h"
#include "app/QtMainQueue.h"
#include "app/StartApplication.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/FocusScrolling.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Brevants");
  brevants::applyApplicationPalette();
  brevants::keepFocusInView();
  brevants::QtMainQueue mainQueue;
  brevants::installMainQueue(&mainQueue);
  brevants::setApplicationNames();
  brevants::BrevantsWindow window(brevants::BrevantsDisclaimerStore::shared());
  window.show();
  brevants::flushStoresWhenQuitting(app);
  // Launch has finished once the event loop runs.
  QMetaObject::invokeMethod(
      &app, [] { brevants::startApplication(); }, Qt::QueuedConnection);
  return app.exec();
}
