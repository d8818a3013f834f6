#pragma once

namespace brevants {

// Whether the live session runs, for readers on any thread (the card bots' loops report their
// errors from their own queues). The live session store keeps it equal to its published
// `isActive`, which only the main thread may read.
bool isLiveSessionActive();
void setLiveSessionActive(bool active);

}  // namespace brevants
