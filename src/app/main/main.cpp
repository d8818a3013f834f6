#include <QApplication>

#include "app/RunApplication.h"
#include "app/SingleInstance.h"
#include "app/StartApplication.h"
#include "storage/AppFolder.h"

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
  const int status = brevants::runApplication(app, instance);
  brevants::endAtOnceUnlessWorkEnded(status);
  return status;
}
