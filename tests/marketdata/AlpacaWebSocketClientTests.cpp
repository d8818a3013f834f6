/*
 * Runs the stream client against fake sockets and a main queue whose time moves by hand, so that
 * delays of seconds or minutes pass without waiting. A connection goes from connecting through
 * authentication to a confirmed subscription, then delivers bars. The fixture collects those bars,
 * and tests check them along with the sent messages, the published state and the number of
 * connections opened. Work passes between the client's queues and the main queue, so assertions
 * come after settle() or advance(). The last tests build their own client or call the delay
 * function directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "marketdata/AlpacaWebSocketClient.h"
#include "support/FakeWebSocket.h"
#include "support/TestEnvironment.h"

namespace brevants {
namespace {

using nlohmann::json;
using testing::FakeWebSocketConnection;
using testing::FakeWebSocketFactory;
using testing::testMainQueue;

// Member order matters here: keys and factory are declared before the client that uses them, so
// they are built first and outlive it. The subscription comes last and therefore ends first,
// before the vector its callback fills.
class StreamClientTest : public ::testing::Test {
 protected:
  // The key lambda reads the fixture's field at each call, so a test changes the credentials of
  // the next attempt just by assigning to keys.
  StreamClientTest()
      : client(AlpacaWebSocketClient::Dependencies{&factory, [this] { return keys; },
                                                   [] { return std::string("wss://stream.test/v2/iex"); }}) {
    client.setOnBar([this](const AlpacaStreamBar& bar) {
      std::lock_guard lock(barsMutex);
      bars.push_back(bar);
    });
    subscription = client.state.subscribe([this](const AlpacaStreamState& s) { states.push_back(s); });
  }

  // Lets the client's queues and the main queue run until nothing moves.
  void settle() {
    // Draining the client's queues can post work to the main queue, and running that can feed the
    // client again, so one pass is not enough. A round in which the main queue had nothing due
    // ends the loop; twenty rounds bound it if the two keep feeding each other.
    for (int i = 0; i < 20; ++i) {
      client.drainQueues();
      if (testMainQueue().runDue() == 0) return;
    }
  }
  // Moving the clock runs timers whose effects may still sit on the client's queues, hence the
  // settle before a caller asserts.
  void advance(double seconds) {
    testMainQueue().advance(seconds);
    settle();
  }
  std::shared_ptr<FakeWebSocketConnection> last() { return factory.last(); }

  // Connects and walks one connection through authentication and the subscription.
  void subscribe(const std::vector<std::string>& symbols) {
    client.connect(symbols);
    settle();
    advance(AlpacaWebSocketClient::kAuthenticationDelay);
    last()->deliverText(R"([{"T":"success","msg":"authenticated"}])");
    settle();
    // The reply names AAPL whatever was requested. The thirty-symbol test still expects
    // subscribed(30), so the published count comes from the request and not from this reply.
    last()->deliverText(R"([{"T":"subscription","bars":["AAPL"]}])");
    settle();
  }
  // Copies under the lock the bar handler takes, so a test never reads the vector while a bar is
  // being appended.
  std::vector<AlpacaStreamBar> receivedBars() {
    std::lock_guard lock(barsMutex);
    return bars;
  }

  AlpacaKeys keys{"key-id", "secret"};
  FakeWebSocketFactory factory;
  AlpacaWebSocketClient client;
  std::mutex barsMutex;
  std::vector<AlpacaStreamBar> bars;
  std::vector<AlpacaStreamState> states;
  Subscription subscription;
};

TEST_F(StreamClientTest, HealthyStartAuthenticatesSubscribesAndDeliversBars) {
  // Lower case, a duplicate and reversed order in one list: the subscription sent below must hold
  // just AAPL and MSFT, in that order.
  client.connect({"msft", "aapl", "AAPL"});
  settle();
  ASSERT_EQ(factory.count(), 1u);
  EXPECT_EQ(last()->url(), "wss://stream.test/v2/iex");
  EXPECT_EQ(client.state.get(), AlpacaStreamState::connecting());
  EXPECT_TRUE(last()->sentTexts().empty());

  // Authentication goes out on a timer and not on opening: nothing had been sent before this step,
  // and one message has been sent after it.
  advance(0.15);
  EXPECT_EQ(client.state.get(), AlpacaStreamState::authenticating());
  ASSERT_EQ(last()->sentTexts().size(), 1u);
  EXPECT_EQ(json::parse(last()->sentTexts()[0]),
            json({{"action", "auth"}, {"key", "key-id"}, {"secret", "secret"}}));

  // The greeting must not trigger a send, so the count stays at one. Only the "authenticated"
  // message that follows brings out the subscription.
  last()->deliverText(R"([{"T":"success","msg":"connected"}])");
  settle();
  EXPECT_EQ(last()->sentTexts().size(), 1u);
  last()->deliverText(R"([{"T":"success","msg":"authenticated"}])");
  settle();
  ASSERT_EQ(last()->sentTexts().size(), 2u);
  EXPECT_EQ(json::parse(last()->sentTexts()[1]),
            json({{"action", "subscribe"}, {"bars", {"AAPL", "MSFT"}}, {"updatedBars", {"AAPL", "MSFT"}}}));

  last()->deliverText(R"([{"T":"subscription","bars":["AAPL","MSFT"]}])");
  settle();
  EXPECT_EQ(client.state.get(), AlpacaStreamState::subscribed(2));

  // One frame carries a bar and an update. The lower-case symbol must come out as AAPL, and the
  // update, which has no "v", gets volume 0. Both count as received, and the last bar time keeps
  // the update's half second.
  last()->deliverText(
      R"([{"T":"b","S":"aapl","o":1,"h":2.5,"l":0.5,"c":2,"v":100,"t":"2024-03-01T14:30:00Z"},)"
      R"({"T":"u","S":"MSFT","o":3,"h":4,"l":2,"c":3.5,"t":"2024-03-01T14:30:00.5Z"}])");
  settle();
  const auto got = receivedBars();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (AlpacaStreamBar{"AAPL", 1, 2.5, 0.5, 2, 100, *Date::parseISO8601("2024-03-01T14:30:00Z"),
                                     false}));
  EXPECT_EQ(got[1].symbol, "MSFT");
  EXPECT_TRUE(got[1].isUpdate);
  EXPECT_EQ(got[1].volume, 0);
  EXPECT_EQ(client.barsReceived.get(), 2);
  EXPECT_EQ(client.lastBarAt.get(), got[1].timestamp);
}

TEST_F(StreamClientTest, SubscribesToTheFirstThirtySymbolsInAscendingOrder) {
  std::vector<std::string> symbols;
  // Builds 35 names from SBI down to SAA. Index 29 gives 29 / 26 = 1 and 29 % 26 = 3, hence SBD as
  // the thirtieth in ascending order. BAD1 would sort ahead of SAA, so the check on the first
  // element also shows that it was left out.
  for (int i = 34; i >= 0; --i) symbols.push_back(std::string("S") + char('A' + i / 26) + char('A' + i % 26));
  symbols.push_back("BAD1");  // not a ticker: never sent
  subscribe(symbols);
  const auto sent = json::parse(last()->sentTexts().at(1));
  ASSERT_EQ(sent["bars"].size(), 30u);
  EXPECT_EQ(sent["bars"][0], "SAA");
  EXPECT_EQ(sent["bars"][29], "SBD");
  EXPECT_EQ(client.state.get(), AlpacaStreamState::subscribed(30));
}

TEST_F(StreamClientTest, ErrorObjectFailsAfterEarlierBarsAndLaterBarsOfTheFrame) {
  subscribe({"AAPL"});
  // The two errors lack a code and message or hold them with the wrong types, and the published
  // text falls back to code 0 and "unknown". The bar behind them must still be delivered, so an
  // error may not stop the reading of its frame.
  last()->deliverText(R"([{"T":"b","S":"AAPL","o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"},)"
                      R"({"T":"error"},)"
                      R"({"T":"error","code":"x","msg":7},)"
                      R"({"T":"b","S":"AAPL","o":2,"h":2,"l":2,"c":2,"t":"2024-03-01T14:31:00Z"}])");
  settle();
  EXPECT_EQ(receivedBars().size(), 2u);
  EXPECT_EQ(client.state.get(), AlpacaStreamState::failed("Alpaca 0: unknown"));
  EXPECT_TRUE(factory.connections()[0]->isClosed());
  EXPECT_EQ(factory.connections()[0]->closeCode(), 1001);
  // One reconnect for the one connection, after 2 seconds.
  advance(1.9);
  EXPECT_EQ(factory.count(), 1u);
  advance(0.1);
  EXPECT_EQ(factory.count(), 2u);
  EXPECT_EQ(client.state.get(), AlpacaStreamState::connecting());
  // Long enough for a second reconnect timer to fire if the frame's second error had started one.
  advance(60);
  EXPECT_EQ(factory.count(), 2u);
}

TEST_F(StreamClientTest, ReconnectDelaysGrowToThirtyAndResetOnceTheConnectionProvedHealthy) {
  // Fails the current connection and brackets the reopening: still nothing 0.01 seconds before the
  // delay is up, exactly one new connection once it is. The client is left with a fresh
  // connection, so calls can be chained.
  const auto failAndExpectReopenAfter = [&](double delay) {
    const size_t before = factory.count();
    last()->fail("The network connection was lost.");
    settle();
    EXPECT_EQ(client.state.get(), AlpacaStreamState::failed("The network connection was lost."));
    advance(delay - 0.01);
    EXPECT_EQ(factory.count(), before) << "delay " << delay;
    advance(0.01);
    EXPECT_EQ(factory.count(), before + 1) << "delay " << delay;
  };
  client.connect({"AAPL"});
  settle();
  // The delay doubles from 2, and the fifth step would be 32 but is capped at 30. The repeated 30
  // shows that it stays there.
  for (double delay : {2, 4, 8, 16, 30, 30}) failAndExpectReopenAfter(delay);

  struct Case {
    const char* name;
    std::function<void()> afterSubscription;
    double nextDelay;
  };
  // The rows build on each other and must keep their order. They start with the delay at 30, and
  // the first two leave it there because a confirmed subscription alone proves nothing. After the
  // reset at 60 seconds the next failure waits 2; without another reset the one after would wait
  // 4, so the two bar rows show that a bar or an update resets as well.
  const Case cases[] = {
      {"failure right after the subscription", [] {}, 30},
      {"59 s without a bar", [&] { advance(59); }, 30},
      {"a minute without an error", [&] { advance(60); }, 2},
      {"a bar",
       [&] {
         last()->deliverText(R"([{"T":"b","S":"AAPL","o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"}])");
         settle();
       },
       2},
      {"an updated bar after the reset",
       [&] {
         last()->deliverText(R"([{"T":"u","S":"AAPL","o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"}])");
         settle();
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    advance(0.15);
    last()->deliverText(R"([{"T":"subscription"}])");
    settle();
    c.afterSubscription();
    failAndExpectReopenAfter(c.nextDelay);
  }
  // A new connect starts the count again, whatever it stood at.
  failAndExpectReopenAfter(4);
  // The failure just before waited 4 seconds, so the next would wait 8 if this connect did not
  // restart the count.
  client.connect({"AAPL"});
  settle();
  failAndExpectReopenAfter(2);
}

TEST_F(StreamClientTest, StaleConnectionReportsAreIgnored) {
  subscribe({"AAPL"});
  auto first = last();
  first->failNextSend("broken pipe");
  client.connect({"AAPL", "MSFT"});  // replaces the connection
  settle();
  ASSERT_EQ(factory.count(), 2u);
  EXPECT_TRUE(first->isClosed());
  auto second = last();
  // The replaced connection still reports a failure and a frame: neither touches the new one.
  first->fail("late failure");
  settle();
  EXPECT_FALSE(second->isClosed());
  EXPECT_EQ(client.state.get(), AlpacaStreamState::connecting());
  // If the late failure had counted, its 2-second reconnect would have opened a third connection
  // by now. Only the second connection's own authentication timer takes effect.
  advance(60);
  EXPECT_EQ(factory.count(), 2u);
  EXPECT_EQ(client.state.get(), AlpacaStreamState::authenticating());
}

TEST_F(StreamClientTest, SendFailureFailsWithItsDescription) {
  client.connect({"AAPL"});
  settle();
  // Set before the timer fires, so the send that fails is the authentication message. It is
  // handled like a lost connection: the state carries the reason, and a new connection opens 2
  // seconds later.
  last()->failNextSend("Socket is not connected");
  advance(0.15);
  EXPECT_EQ(client.state.get(), AlpacaStreamState::failed("Send failed: Socket is not connected"));
  advance(2);
  EXPECT_EQ(factory.count(), 2u);
}

TEST_F(StreamClientTest, DisconnectDuringReconnectDelayOpensNothing) {
  subscribe({"AAPL"});
  last()->fail("dropped");
  settle();
  // The failure has already scheduled a reopening in 2 seconds. Disconnecting must call that off,
  // not just change the state, so the clock then runs well past it.
  client.disconnect();
  settle();
  EXPECT_EQ(client.state.get(), AlpacaStreamState::disconnected());
  advance(60);
  EXPECT_EQ(factory.count(), 1u);
}

TEST_F(StreamClientTest, DisconnectClosesWithGoingAway) {
  subscribe({"AAPL"});
  auto connection = last();
  client.disconnect();
  settle();
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(connection->closeCode(), AlpacaWebSocketClient::kGoingAwayCloseCode);
  EXPECT_EQ(client.state.get(), AlpacaStreamState::disconnected());
  // The fake can still deliver after being closed. A bar arriving that way must not reach the
  // handler.
  connection->deliverText(R"([{"T":"b","S":"AAPL","o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"}])");
  settle();
  EXPECT_TRUE(receivedBars().empty());
}

TEST_F(StreamClientTest, WithoutKeysFailsAndDoesNotRetryUntilTheNextConnect) {
  keys = {"key-id", ""};
  client.connect({"AAPL"});
  settle();
  EXPECT_EQ(client.state.get(), AlpacaStreamState::failed("Add Alpaca API keys first."));
  // Four times the longest reconnect delay, so any scheduled retry would have shown. Missing keys
  // stop the attempt before a connection is made, and only a new connect reads the keys again.
  advance(120);
  EXPECT_EQ(factory.count(), 0u);
  keys = {"key-id", "secret"};
  client.connect({"AAPL"});
  settle();
  EXPECT_EQ(factory.count(), 1u);
}

TEST_F(StreamClientTest, BinaryFramesHoldingTextAreRead) {
  subscribe({"AAPL"});
  last()->deliverBinary(R"([{"T":"b","S":"AAPL","o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:30:00Z"}])");
  // The symbol holds a byte that never occurs in valid UTF-8. Its bar is not delivered, while the
  // one from the frame before it is.
  last()->deliverBinary(
      "[{\"T\":\"b\",\"S\":\"\xff\",\"o\":1,\"h\":1,\"l\":1,\"c\":1,\"t\":\"2024-03-01T14:30:00Z\"}]");
  settle();
  EXPECT_EQ(receivedBars().size(), 1u);
}

// A burst of 10,000 bars reaches the main thread as a few count changes, not one per bar: the
// header redraws on each change.
TEST_F(StreamClientTest, ABurstOfBarsIsCountedInAFewMainThreadChanges) {
  subscribe({"AAPL"});
  int changes = 0;
  Subscription counting = client.barsReceived.subscribe([&](int64_t) { ++changes; });
  for (int frame = 0; frame < 100; ++frame) {
    std::string text = "[";
    for (int i = 0; i < 100; ++i) {
      // Bars are one second apart and wrap after an hour. The last index, 9999, gives second 39
      // and minute 166 % 60 = 46, hence the expected 14:46:39. Earlier bars reach 14:59:59, so the
      // published time is that of the last bar received and not the latest one seen.
      const int second = (frame * 100 + i) % 60, minute = (frame * 100 + i) / 60 % 60;
      text +=
          fmt::format(R"({}{{"T":"b","S":"AAPL","o":1,"h":1,"l":1,"c":1,"t":"2024-03-01T14:{:02}:{:02}Z"}})",
                      i == 0 ? "" : ",", minute, second);
    }
    // The frames are delivered without settling in between, so their counts can merge before the
    // main queue runs.
    last()->deliverText(text + "]");
  }
  settle();
  EXPECT_EQ(receivedBars().size(), 10000u);
  EXPECT_EQ(client.barsReceived.get(), 10000);
  EXPECT_LE(changes, 3);
  EXPECT_EQ(client.lastBarAt.get(), *Date::parseISO8601("2024-03-01T14:46:39Z"));
}

// A client's end is final: a connect still waiting on the client queue when the client goes opens
// no connection, whose frames and timers would hand work to queues that are gone by then.
TEST(StreamClientEnd, AConnectStillQueuedAtTheEndOpensNothing) {
  FakeWebSocketFactory factory;
  // One promise reports that the client queue is waiting inside the key read, the other lets it go
  // on. Together they fix an order that would otherwise depend on thread timing.
  std::promise<void> held;
  std::promise<void> release;
  auto isHeld = held.get_future();
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> keyReads{0};
  auto client = std::make_unique<AlpacaWebSocketClient>(AlpacaWebSocketClient::Dependencies{
      &factory,
      [&] {
        // The second read is the authentication's: the client queue waits in it, with the first
        // connection current, until the end closes that connection.
        if (++keyReads == 2) {
          held.set_value();
          released.wait();
        }
        return AlpacaKeys{"key-id", "secret"};
      },
      [] { return std::string("wss://stream.test/v2/iex"); }});
  client->connect({"AAPL"});
  client->drainQueues();
  ASSERT_EQ(factory.count(), 1u);
  // Closing the connection is the only thing that frees the client queue, so the second connect
  // cannot run before the client's end has begun.
  factory.last()->whenClosed([&] { release.set_value(); });
  testMainQueue().advance(AlpacaWebSocketClient::kAuthenticationDelay);
  isHeld.wait();
  client->connect({"MSFT"});  // queued behind the held authentication

  // The end has to close the connection without first waiting for the client queue, which is
  // itself held until that close; otherwise this call would never return.
  client.reset();

  EXPECT_EQ(factory.count(), 1u) << "the client opened a connection on its way out";
  for (const auto& connection : factory.connections()) EXPECT_TRUE(connection->isClosed());
  // Runs whatever was still posted to the main queue, now that the client it belonged to is gone.
  testMainQueue().runDue();
}

// The argument is the number of the attempt: 4 gives 2 to the power of 4, or 16, and 5 would give
// 32 but is capped.
TEST(StreamClientDelays, FollowTheDoublingUpToThirtySeconds) {
  EXPECT_EQ(AlpacaWebSocketClient::reconnectDelay(1), 2);
  EXPECT_EQ(AlpacaWebSocketClient::reconnectDelay(4), 16);
  EXPECT_EQ(AlpacaWebSocketClient::reconnectDelay(5), 30);
  EXPECT_EQ(AlpacaWebSocketClient::reconnectDelay(9), 30);
}

}  // namespace
}  // namespace brevants
