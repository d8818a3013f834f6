#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "alerts/Brevant.h"

namespace brevants {

// The alert history as the file holds it, newest first. Each alert links to the ones before it,
// so handing the newest history to the writer costs one link however long the history is; the
// records are made on the writer's side.
//
// A chain is shared between the main thread, which links new alerts onto it and lets go of it
// when it relinks, and the save queue, which reads a head and lets go of it after the write.
struct AlertHistoryLink {
  Brevant alert;
  std::shared_ptr<const AlertHistoryLink> older;
  size_t length = 1;

  // A long chain let go of at once would otherwise end one link inside the other, as deep as the
  // chain is long.
  ~AlertHistoryLink();
};

using AlertHistoryChain = std::shared_ptr<const AlertHistoryLink>;

// `alert` linked in front of `chain`.
AlertHistoryChain linkedInFront(const Brevant& alert, AlertHistoryChain chain);
AlertHistoryChain chainOf(const std::vector<Brevant>& newestFirst);
// The newest `limit` records of `chain`.
std::vector<BrevantRecord> recordsOf(const AlertHistoryChain& chain, size_t limit);

}  // namespace brevants
