#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "alerts/AlertHistoryChain.h"
#include "platform/QuitGate.h"

namespace brevants {
namespace {

Brevant numbered(int n) {
  Brevant a;
  a.id = std::to_string(n);
  a.symbol = "AAPL";
  a.granularity = "1m";
  return a;
}

TEST(AlertHistoryChain, RecordsAreTheNewestUpToTheLimit) {
  std::vector<Brevant> newestFirst;
  for (int n = 9; n >= 0; --n) newestFirst.push_back(numbered(n));
  AlertHistoryChain chain = chainOf(newestFirst);
  chain = linkedInFront(numbered(10), chain);
  EXPECT_EQ(chain->length, 11u);
  const auto records = recordsOf(chain, 4);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records.front().id, "10");
  EXPECT_EQ(records.back().id, "7");
  EXPECT_EQ(recordsOf(chain, 100).size(), 11u);
  EXPECT_TRUE(recordsOf(nullptr, 100).empty());
}

// A chain as long as many histories, let go of at once, ends without going as deep as it is long.
TEST(AlertHistoryChain, AVeryLongChainEndsLinkByLink) {
  AlertHistoryChain chain;
  for (int n = 0; n < 1'000'000; ++n) chain = linkedInFront(numbered(n % 10), std::move(chain));
  chain.reset();
}

// The writer reads a link inside the main thread's chain and lets go of it; the main thread then
// lets go of the chain. Nothing orders the writer's read before the main thread's end of the chain
// but the link's shared count, so the link must be ended by whichever thread takes its count to
// zero, not by one that only saw it held once. (The flag below is relaxed on purpose: it orders
// nothing, as a reader on another queue orders nothing.) ThreadSanitizer reports the other way.
TEST(AlertHistoryChain, ALinkTheWriterLetGoOfIsEndedOnlyThroughItsCount) {
  for (int round = 0; round < 20; ++round) {
    AlertHistoryChain chain = chainOf({numbered(2), numbered(1), numbered(0)});
    AlertHistoryChain inside = chain->older;
    std::atomic<bool> read{false};
    size_t seen = 0;
    std::thread writer([&seen, &read, head = std::move(inside)]() mutable {
      for (const AlertHistoryLink* link = head.get(); link; link = link->older.get()) ++seen;
      head.reset();
      read.store(true, std::memory_order_relaxed);
    });
    while (!read.load(std::memory_order_relaxed)) std::this_thread::yield();
    chain.reset();
    writer.join();
    EXPECT_EQ(seen, 2u);
  }
}

// The main thread links alerts on and now and then starts a chain afresh, handing each newest head
// to the writer as the history store does, while the writer reads the newest head it finds and
// lets go of it. The heads the writer skipped and the old chains are let go of on the main thread,
// down into links the writer has read and let go of. Whichever thread lets go of a link last ends
// it; the other never touches a link it does not own (ThreadSanitizer reports it if it does), and
// every head reads whole.
TEST(AlertHistoryChain, TheMainThreadAndTheWriterLetGoOfHeadsInsideOneChain) {
  constexpr int kHeads = 20'000;
  constexpr size_t kKept = 50;  // how many alerts a fresh chain starts with
  constexpr int kRelinkEvery = 16;
  NewestSave<AlertHistoryChain> newest;
  std::atomic<int> handed{0};
  std::atomic<int> read{0}, unreadable{0};
  std::thread writer([&] {
    for (int seen = 0; seen < kHeads;) {
      if (auto head = newest.take()) {
        size_t links = 0;
        for (const AlertHistoryLink* link = head->get(); link; link = link->older.get()) ++links;
        if (links != (*head)->length) unreadable.fetch_add(1);
        read.fetch_add(1);
      }
      // As a write of the file does, the writer lets go of the head and takes no lock until the
      // main thread has relinked at least once: what it read is ordered before nothing there.
      seen = handed.load();
      while (handed.load() < std::min(seen + 2 * kRelinkEvery, kHeads)) std::this_thread::yield();
      seen = handed.load();
    }
  });
  std::vector<Brevant> newestFirst;
  AlertHistoryChain chain;
  for (int n = 0; n < kHeads; ++n) {
    newestFirst.insert(newestFirst.begin(), numbered(n));
    if (newestFirst.size() > kKept) newestFirst.pop_back();
    chain = n % kRelinkEvery == kRelinkEvery - 1 ? chainOf(newestFirst)
                                                 : linkedInFront(newestFirst.front(), std::move(chain));
    newest.hand(chain, [] {});
    handed.store(n + 1);
  }
  writer.join();
  EXPECT_GT(read.load(), 0);
  EXPECT_EQ(unreadable.load(), 0);
}

}  // namespace
}  // namespace brevants
