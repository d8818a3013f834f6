#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/FailedSave.h"
#include "platform/FailureRun.h"
#include "platform/SoundDeviceBackoff.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

// The waits of a save that keeps failing and of a sound device that keeps failing come from one
// piece: each twice the last up to the longest, and the first again once a try has worked.
TEST(FailureRun, EachWaitIsTwiceTheLastUpToTheLongestAndARunIsToldWhenItStartsAndEnds) {
  struct Case {
    double first;
    double longest;
    std::vector<double> waits;
  };
  for (const Case& c : {
           Case{FailedSave::kFirstRetrySeconds, FailedSave::kLongestRetrySeconds, {2, 4, 8, 16, 32, 60, 60}},
           Case{SoundDeviceBackoff::kFirstWaitSeconds,
                SoundDeviceBackoff::kLongestWaitSeconds,
                {30, 60, 120, 240, 480, 600, 600}},
       }) {
    SCOPED_TRACE(c.first);
    testing::ConsoleCapture console;
    FailureRun run(c.first, c.longest,
                   {.failing = [](std::string_view reason) { return "failing: " + std::string(reason); },
                    .workingAgain = "working again"});
    run.succeeded();  // nothing had failed: nothing to tell
    EXPECT_FALSE(run.isFailing());
    std::vector<double> waits;
    for (size_t i = 0; i < c.waits.size(); ++i) waits.push_back(run.failed("reason " + std::to_string(i)));
    EXPECT_EQ(waits, c.waits);
    EXPECT_TRUE(run.isFailing());
    run.succeeded();
    run.succeeded();
    EXPECT_FALSE(run.isFailing());
    EXPECT_EQ(run.failed("again"), c.first);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"failing: reason 0", "working again", "failing: again"}));
  }
}

}  // namespace
}  // namespace brevants
