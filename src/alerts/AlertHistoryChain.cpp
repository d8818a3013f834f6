#include "alerts/AlertHistoryChain.h"

#include <algorithm>

namespace brevants {

AlertHistoryLink::~AlertHistoryLink() {
  // Only the shared count says who holds a link last, on whichever thread. A link ending inside
  // another's end hands its older link to the outermost one on this thread, which lets go of them
  // one at a time: a link ends only when its count reaches zero, never because this thread saw it
  // held once.
  thread_local std::vector<AlertHistoryChain>* ending = nullptr;
  if (!older) return;
  if (ending) {
    ending->push_back(std::move(older));
    return;
  }
  std::vector<AlertHistoryChain> pending;
  ending = &pending;
  pending.push_back(std::move(older));
  while (!pending.empty()) {
    AlertHistoryChain next = std::move(pending.back());
    pending.pop_back();
    next.reset();  // when it was the last holder, the link's end queues its older link here
  }
  ending = nullptr;
}

AlertHistoryChain linkedInFront(const Brevant& alert, AlertHistoryChain chain) {
  const size_t length = chain ? chain->length + 1 : 1;
  return std::make_shared<const AlertHistoryLink>(AlertHistoryLink{alert, std::move(chain), length});
}

AlertHistoryChain chainOf(const std::vector<Brevant>& newestFirst) {
  AlertHistoryChain chain;
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
    chain = linkedInFront(*it, std::move(chain));
  return chain;
}

std::vector<BrevantRecord> recordsOf(const AlertHistoryChain& chain, size_t limit) {
  std::vector<BrevantRecord> records;
  records.reserve(std::min(chain ? chain->length : 0, limit));
  for (const AlertHistoryLink* link = chain.get(); link && records.size() < limit; link = link->older.get())
    records.push_back(BrevantRecord::from(link->alert));
  return records;
}

}  // namespace brevants
