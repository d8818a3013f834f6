#pragma once

#include <QApplication>

#include <cstdlib>

#include "support/TestEnvironment.h"
#include "ui/ApplicationPalette.h"

namespace brevants::bench {

// An offscreen application with the application's palette and the manual main queue, for the
// whole program; another benchmark of the program may have made them already.
inline void ensureUiApplication() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(argc, argv);
    applyApplicationPalette();
  }
  testing::testMainQueue().install();
}

}  // namespace brevants::bench
