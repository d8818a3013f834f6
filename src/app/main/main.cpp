#include <QApplication>

#include "app/BrevantsWindow.h"
#include "app/QtMainQueue.h"
#include "app/SingleInstance.h"
#include "app/StartApplication.h"
#include "storage/AppFolder.h"
#include "ui/ApplicationPalette.h"
#include "ui/BrevantsDisclaimerStore.h"
#include "ui/FocusScrolling.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Brevants");
  brevants::setApplicationNames();
  // Before any store exists: a launch on a data folder another process owns hands over to that
  // process's window and ends without reading or writing a store.
  auto claimed = brevants::SingleInstance::claim(brevants::appFolder());
  if (!claimed) return claimed.error();
  // The claim is never given up: the stores still write at exit, after main returns.
  static brevants::SingleInstance* const instance = claimed->release();
  brevants::applyApplicationPalette();
  brevants::keepFocusInView();
  brevants::QtMainQueue mainQueue;
  brevants::installMainQueue(&mainQueue);
  brevants::BrevantsWindow window(brevants::BrevantsDisclaimerStore::shared());
  window.show();
  instance->setWindow(&window);
  brevants::flushStoresWhenQuitting(app);
  // Launch has finished once the event loop runs.
  QMetaObject::invokeMethod(
      &app, [] { brevants::startApplication(); }, Qt::QueuedConnection);
  return app.exec();
}
