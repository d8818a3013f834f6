// Runs the loopback market-data server by hand:
//   marketdata_server [--port N] [--scenario NAME] [--symbols AAPL,MSFT] [--tls FOLDER] [--flood N]
// Scenarios: normal (default), page-cap, http-429, http-500, slow, malformed, drop, auth-error,
// handshake-close, stream-error, stream-silent. Keys: APCA key id "test-key", secret "test-secret".
// The symbols default to the application's default watchlist. --flood N streams N bars a second
// for every symbol, each a minute after the one before, instead of one every 30 seconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

#include "platform/Clock.h"
#include "servers/MarketDataServer.h"
#include "servers/TestCertificates.h"
#include "storage/SymbolListStore.h"

using namespace brevants;
using namespace brevants::testing;

namespace {

std::atomic<bool> stopping{false};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    const auto comma = text.find(',', pos);
    out.push_back(text.substr(pos, comma - pos));
    if (comma == std::string::npos) return out;
    pos = comma + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string watchlist;
  for (const auto& symbol : defaultWatchlistSymbols()) watchlist += (watchlist.empty() ? "" : ",") + symbol;
  std::map<std::string, std::string> args{
      {"--port", "8765"}, {"--scenario", "normal"}, {"--symbols", watchlist}, {"--flood", "0"}};
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];

  MarketDataServer::Options options;
  if (args.count("--tls")) {
    const auto files = makeTestCertificates(args["--tls"]);
    options.certificateFile = files.certificateFile;
    options.privateKeyFile = files.privateKeyFile;
    std::cout << "CA certificate: " << files.authorityFile << "\n";
  }
  MarketDataServer server(options);
  const auto symbols = split(args["--symbols"]);
  const std::string scenario = args["--scenario"];
  // page-cap serves every minute of every day, as a server that also sent the night's bars would:
  // a warmup chunk of eight symbols then outgrows its 12 pages and its last symbols stay empty.
  server.serveSampleMarket(symbols, now(),
                           scenario == "page-cap" ? MarketDataServer::SampleHours::aroundTheClock
                                                  : MarketDataServer::SampleHours::regular);

  const int many = 1000000;
  if (scenario == "http-429") server.failNextRequests(RestFault::status429, many);
  if (scenario == "http-500") server.failNextRequests(RestFault::status500, many);
  if (scenario == "slow") server.failNextRequests(RestFault::slowReply, many);
  if (scenario == "malformed") server.failNextRequests(RestFault::malformedJson, many);
  if (scenario == "drop") server.failNextRequests(RestFault::dropConnection, many);
  if (scenario == "auth-error") server.failNextStreamConnections(StreamFault::rejectAuth, many);
  if (scenario == "handshake-close")
    server.failNextStreamConnections(StreamFault::closeDuringHandshake, many);
  if (scenario == "stream-error") server.failNextStreamConnections(StreamFault::errorAfterSubscribe, many);
  if (scenario == "stream-silent") server.failNextStreamConnections(StreamFault::silentAfterSubscribe, many);

  const auto port = server.start(uint16_t(std::atoi(args["--port"].c_str())));
  std::cout << "Market data on " << server.restURL() << ", stream on " << server.streamURL() << "/v2/iex ("
            << scenario << ")\n"
            << "  BREVANTS_MARKET_DATA_URL=" << server.restURL()
            << " BREVANTS_MARKET_STREAM_URL=" << server.streamURL() << std::endl;
  (void)port;
  std::signal(SIGINT, [](int) { stopping = true; });
  std::signal(SIGTERM, [](int) { stopping = true; });

  // A new bar for every symbol each minute of wall time, and an updated bar half-way through.
  std::map<std::string, double> last;
  // The stream goes on from where the served bars end, so a chart shows no jump.
  for (size_t i = 0; i < symbols.size(); ++i)
    last[symbols[i]] = server.lastClose(symbols[i]).value_or(50 + 10 * double(i));
  const int flood = std::max(0, std::atoi(args["--flood"].c_str()));
  if (flood > 0) {
    Date minute = Date::fromEpoch(std::floor(now().epoch() / 60) * 60);
    auto due = std::chrono::steady_clock::now();
    for (int tick = 0; !stopping; ++tick) {
      for (const auto& symbol : symbols) {
        double& price = last[symbol];
        // A slow swing around the last close, so prices neither drift away nor stand still.
        const double close = std::max(1.0, price + 0.15 * std::sin(tick / 12.0));
        server.pushBar(ServerBar{symbol, minute, price, std::max(price, close) + 0.05,
                                 std::min(price, close) - 0.05, close, 1000},
                       false);
        price = close;
      }
      minute = minute.adding(60);
      due += std::chrono::microseconds(1'000'000 / flood);
      std::this_thread::sleep_until(due);
    }
  }
  int tick = 0;
  while (!stopping) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (++tick % 30 != 0) continue;
    const Date minute = Date::fromEpoch(std::floor(now().epoch() / 60) * 60);
    for (const auto& symbol : symbols) {
      double& price = last[symbol];
      const double close = price + ((tick / 30) % 2 ? 0.1 : -0.1);
      server.pushBar(ServerBar{symbol, minute, price, std::max(price, close) + 0.05,
                               std::min(price, close) - 0.05, close, 1000},
                     (tick / 30) % 2 == 1);
      price = close;
    }
  }
  server.stop();
  return 0;
}
