#pragma once
// What the card detail sheet's tests share: the stores a sheet reads, private to each test.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CardTestSupport.h"
#include "alerts/AlertCardSnapshot.h"
#include "alerts/AlertFeedStore.h"
#include "platform/Published.h"
#include "ui/detail/AlertSessionPort.h"

namespace brevants::cardtests {

// A running session with no chart yet, and a record of the cards a sheet asked it to follow.
class CardDetailStores : public ::testing::Test {
 protected:
  AlertCardSnapshotStore snapshots;
  std::unique_ptr<AlertFeedStore> feedStore = makeFeed();
  AlertFeedStore& feed = *feedStore;
  Published<bool> running{true};
  Published<AlertSessionPort::ChartCandles> charts;
  std::vector<std::string> requests;  // the cards the sheet followed
  int following = 0;
  AlertSessionPort session{&running, &charts,
                           [this](const std::string& symbol, const std::string& granularity, int64_t count) {
                             requests.push_back(symbol + "/" + granularity + "/" + std::to_string(count));
                             ++following;
                             return Subscription([this] { --following; });
                           }};
};

}  // namespace brevants::cardtests
