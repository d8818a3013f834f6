#pragma once

namespace brevants {

// The application object's names, set before any window content is built.
void setApplicationNames();
// The start-up sequence, run once on the main thread when launching has finished.
void startApplication();

}  // namespace brevants
