/*
 * Checks that the list of active alerts stays consistent through adding, removing, expiring and
 * replacing: its order, the look-up by id, the newest alert of each card and the dismissal times
 * must agree after each step. alert() builds the input, ids() reads the order back, and ChangeLog
 * turns each published change into one line, so the number of lines is also the number of
 * notifications. Where a test subscribes after its set-up, the log holds just the calls under
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/ActiveAlerts.h"

namespace brevants {
namespace {

const Date t0 = Date::fromEpoch(1'767'628'800);

// An alert of `card` ("AAPL 5m" is symbol AAPL, granularity 5m) dismissed `seconds` after t0.
Brevant alert(std::string id, double seconds = 600, std::string symbol = "AAPL",
              std::string granularity = "5m") {
  Brevant a;
  a.id = std::move(id);
  a.symbol = std::move(symbol);
  a.granularity = std::move(granularity);
  // All test alerts share one creation time, so "newest" in these tests is decided by the order of
  // adding and not by a timestamp.
  a.createdAt = t0;
  a.dismissAt = t0.adding(seconds);
  return a;
}

std::vector<std::string> ids(const ActiveAlerts& active) {
  std::vector<std::string> out;
  for (const Brevant& a : active) out.push_back(a.id);
  return out;
}

// Every change, as text: "reset", "+id" for each added, "-id" for each removed.
struct ChangeLog {
  // The callback captures this, so a ChangeLog has to stay where it was constructed while it is
  // subscribed.
  explicit ChangeLog(ActiveAlerts& active)
      : subscription(active.subscribe([this](const ActiveAlerts::Change& change) {
          std::string line = change.reset ? "reset" : "";
          for (const Brevant& a : change.added) line += (line.empty() ? "+" : " +") + a.id;
          for (const std::string& id : change.removed) line += (line.empty() ? "-" : " -") + id;
          lines.push_back(line);
        })) {}
  // Declared before the subscription, so it is constructed before the callback can run and
  // destroyed only after the subscription is gone.
  std::vector<std::string> lines;
  Subscription subscription;
};

TEST(ActiveAlerts, AddsNewestFirstAndRefusesAnIdAlreadyActive) {
  ActiveAlerts active;
  ChangeLog log(active);
  EXPECT_TRUE(active.add(alert("a")));
  EXPECT_TRUE(active.add(alert("b")));
  EXPECT_TRUE(active.add(alert("c")));
  // The same id with another symbol and a later dismissal is refused as a whole: the first entry
  // keeps its AAPL symbol and the log gains no line.
  EXPECT_FALSE(active.add(alert("b", 900, "MSFT")));
  EXPECT_EQ(ids(active), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"+a", "+b", "+c"}));
  EXPECT_EQ(active.front().id, "c");
  EXPECT_EQ(active.back().id, "a");
  ASSERT_NE(active.find("b"), nullptr);
  EXPECT_EQ(active.find("b")->symbol, "AAPL");
  // Sequence numbers rise with each add, so the newest alert has the highest, and iteration starts
  // with it.
  EXPECT_GT(*active.sequenceOf("c"), *active.sequenceOf("b"));
  EXPECT_EQ(active.begin().sequence(), *active.sequenceOf("c"));
}

TEST(ActiveAlerts, RemovingTakesTheAlertOutOfEveryLookUp) {
  ActiveAlerts active;
  active.add(alert("a", 100));
  active.add(alert("b", 200));
  ChangeLog log(active);
  EXPECT_TRUE(active.remove("a"));
  EXPECT_FALSE(active.remove("a"));
  EXPECT_FALSE(active.remove("never"));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"-a"}));
  EXPECT_FALSE(active.contains("a"));
  EXPECT_EQ(active.find("a"), nullptr);
  EXPECT_FALSE(active.sequenceOf("a"));
  // Cards are keyed as symbol, underscore, granularity. Both alerts were on this card, and b is
  // left.
  EXPECT_EQ(active.countOfCard("AAPL_5m"), 1u);
  // The next dismissal moves from 100 to 200 once a is gone.
  EXPECT_EQ(active.nextDismissal(), t0.adding(200));
  // A removed alert's dismissal time expires nothing later.
  EXPECT_EQ(active.removeDismissedBy(t0.adding(150)), 0u);
  // An id is free again after its removal, and the alert that reuses it counts as the newest.
  EXPECT_TRUE(active.add(alert("a", 100)));
  EXPECT_EQ(ids(active), (std::vector<std::string>{"a", "b"}));
}

TEST(ActiveAlerts, ExpiryTakesEveryDueAlertEarliestFirstInOneChange) {
  struct Case {
    const char* name;
    // Seconds after t0 at which the expiry runs. An alert due at exactly that moment is taken too.
    double at;
    // In the order of removal, earliest dismissal first, while `left` is in list order, newest
    // first.
    std::vector<std::string> expired;
    std::vector<std::string> left;
  };
  // Added in this order: a dismissed at 300, b at 100, c at 300, d at 200.
  const std::vector<Case> cases{
      {"before any", 99, {}, {"d", "c", "b", "a"}},
      {"exactly at the first", 100, {"b"}, {"d", "c", "a"}},
      {"ties go oldest first", 300, {"b", "d", "a", "c"}, {}},
      {"between", 250, {"b", "d"}, {"c", "a"}},
  };
  for (const Case& c : cases) {
    ActiveAlerts active;
    for (const Brevant& a : {alert("a", 300), alert("b", 100), alert("c", 300), alert("d", 200)})
      active.add(a);
    ChangeLog log(active);
    EXPECT_EQ(active.removeDismissedBy(t0.adding(c.at)), c.expired.size()) << c.name;
    EXPECT_EQ(ids(active), c.left) << c.name;
    // One change carries all expired ids. At 300 the line is "-b -d -a -c": b is due at 100, d at
    // 200, then a before c, as both are due at 300 and a was added first. With nothing due, no
    // change is published.
    std::string line;
    for (const std::string& id : c.expired) line += (line.empty() ? "-" : " -") + id;
    EXPECT_EQ(log.lines, c.expired.empty() ? std::vector<std::string>{} : std::vector<std::string>{line})
        << c.name;
  }
}

TEST(ActiveAlerts, EachCardKnowsItsNewestActiveAlert) {
  ActiveAlerts active;
  // The lower-case symbol belongs to the same card as "AAPL", which is why AAPL_5m counts two
  // alerts below.
  active.add(alert("aapl-old", 600, "aapl", "5m"));
  active.add(alert("msft", 600, "MSFT", "5m"));
  active.add(alert("aapl-new", 100, "AAPL", "5m"));
  active.add(alert("aapl-1h", 600, "AAPL", "1h"));
  EXPECT_EQ(active.newestOfCard("AAPL_5m")->id, "aapl-new");
  EXPECT_EQ(active.countOfCard("AAPL_5m"), 2u);
  EXPECT_EQ(active.newestOfCard("AAPL_1h")->id, "aapl-1h");
  EXPECT_EQ(active.newestOfCard("KO_5m"), nullptr);

  // Only aapl-new is due at 100, so the card has to fall back to its older alert, which is still
  // active.
  active.removeDismissedBy(t0.adding(100));
  EXPECT_EQ(active.newestOfCard("AAPL_5m")->id, "aapl-old");
  active.remove("aapl-old");
  EXPECT_EQ(active.newestOfCard("AAPL_5m"), nullptr);
  EXPECT_EQ(active.countOfCard("AAPL_5m"), 0u);
  EXPECT_EQ(active.newestOfCard("MSFT_5m")->id, "msft");
}

TEST(ActiveAlerts, SetReplacesEverythingAndKeepsTheNewestEntryOfAnIdListedTwice) {
  ActiveAlerts active;
  active.add(alert("gone"));
  ChangeLog log(active);
  // The list is given newest first, so the KO entry of x wins and the later MSFT one is dropped,
  // also from its card.
  active.set({alert("x", 100, "KO"), alert("y", 200), alert("x", 300, "MSFT"), alert("z", 50)});
  EXPECT_EQ(log.lines, (std::vector<std::string>{"reset"}));
  EXPECT_EQ(ids(active), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(active.find("x")->symbol, "KO");
  EXPECT_FALSE(active.contains("gone"));
  EXPECT_EQ(active.newestOfCard("KO_5m")->id, "x");
  EXPECT_EQ(active.newestOfCard("MSFT_5m"), nullptr);
  EXPECT_EQ(active.newestOfCard("AAPL_5m")->id, "y");
  // The entry left out leaves no dismissal time behind.
  EXPECT_EQ(active.removeDismissedBy(t0.adding(300)), 3u);
  EXPECT_TRUE(active.empty());
  // What comes after a replacement is newer than all of it.
  active.set({alert("q"), alert("p")});
  active.add(alert("r"));
  EXPECT_EQ(active.toVector().front().id, "r");
  EXPECT_EQ(ids(active), (std::vector<std::string>{"r", "q", "p"}));
}

TEST(ActiveAlerts, AnObserverMayLeaveWhileCalledAndTheOthersAreStillTold) {
  ActiveAlerts active;
  int first = 0, second = 0;
  Subscription leaving;
  leaving = active.subscribe([&](const ActiveAlerts::Change&) {
    // Only the first change reaches this observer, because it gives up its own subscription in the
    // middle of that call.
    ++first;
    leaving.reset();
  });
  auto staying = active.subscribe([&](const ActiveAlerts::Change& change) {
    ++second;
    // After the add both sides are 1, after the removal both are 0, which shows that the list is
    // already updated when observers hear of it.
    EXPECT_EQ(active.size(), change.added.size()) << "told after the change";
  });
  active.add(alert("a"));
  active.remove("a");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
}

}  // namespace
}  // namespace brevants
