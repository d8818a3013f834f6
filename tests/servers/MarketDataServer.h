#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brevants::testing {

// One minute bar as the loopback server serves it.
struct ServerBar {
  std::string symbol;
  Date time;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;
};

struct ServerSplit {
  std::string symbol;
  std::string exDate;  // yyyy-MM-dd
  double oldRate = 1;
  double newRate = 1;
  bool reverse = false;
};

// Faults the next REST replies can carry.
enum class RestFault { status429, status500, slowReply, malformedJson, dropConnection };
// Faults the next stream connections can carry.
// silentAfterSubscribe confirms the subscription and then sends nothing more and reads nothing
// (pings go unanswered), as a connection behind a NAT that forgot it.
enum class StreamFault {
  rejectAuth,
  closeDuringHandshake,
  errorAfterSubscribe,
  dropAfterSubscribe,
  silentAfterSubscribe
};

struct MarketDataRequest {
  std::string target;  // path and query as sent
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::map<std::string, std::string> headers;              // names in lower case
  // When the server had read the request whole, before it began to answer it.
  std::chrono::steady_clock::time_point received;
};

// A stand-in for the Alpaca market-data service on 127.0.0.1: the bars listing with paging, the
// corporate actions and the IEX-style stream, over plain HTTP/ws or, with a certificate, over
// HTTPS/wss. Everything runs on one thread of its own; the methods may be called from any thread.
class MarketDataServer {
 public:
  struct Options {
    std::string certificateFile;  // PEM; with a key, the server speaks TLS
    std::string privateKeyFile;
    std::string keyID = "test-key";
    std::string secretKey = "test-secret";
    int pageSize = 10000;         // bars per page at most (the request's limit also applies)
    double slowReplySeconds = 5;  // how late a slow reply comes
  };

  MarketDataServer();
  explicit MarketDataServer(Options options);
  ~MarketDataServer();
  MarketDataServer(const MarketDataServer&) = delete;
  MarketDataServer& operator=(const MarketDataServer&) = delete;

  // Listens on 127.0.0.1; port 0 picks a free one. Returns the port.
  uint16_t start(uint16_t port = 0);
  void stop();
  uint16_t port() const;
  std::string restURL() const;    // http(s)://127.0.0.1:<port>
  std::string streamURL() const;  // ws(s)://127.0.0.1:<port>; the client appends /v2/iex

  // ---- REST
  void setSeries(const std::string& symbol, std::vector<ServerBar> bars);
  // The close of the newest bar served for the symbol.
  std::optional<double> lastClose(const std::string& symbol) const;
  // A random walk of one bar per minute for each symbol, from `start` on.
  void generateSeries(const std::vector<std::string>& symbols, Date start, int minutes, uint32_t seed = 1);
  // The same at the given times (oldest first).
  void generateSeries(const std::vector<std::string>& symbols, const std::vector<Date>& times,
                      uint32_t seed = 1);
  // What a person trying the application by hand meets: the last 21 days of minute bars before
  // `end` for each symbol, in the regular session only (09:30–16:00 New York time, Monday to
  // Friday), so that a warmup of eight symbols stays well inside its 12-page cap; or every minute
  // of every day, which makes such a warmup reach the cap.
  enum class SampleHours { regular, aroundTheClock };
  static constexpr int kSampleDays = 21;
  void serveSampleMarket(const std::vector<std::string>& symbols, Date end,
                         SampleHours hours = SampleHours::regular);
  void setPageSize(int bars);
  void addSplit(ServerSplit split);
  void failNextRequests(RestFault fault, int count = 1);
  std::vector<MarketDataRequest> requests() const;

  // ---- stream
  void failNextStreamConnections(StreamFault fault, int count = 1);
  // Sends the bar to every session subscribed to its symbol (bars, or updated bars).
  void pushBar(const ServerBar& bar, bool isUpdate = false);
  // Sends a raw frame to every open session.
  void pushFrame(const std::string& bytes, bool binary = false);
  // Cuts every open stream connection without a closing handshake.
  void dropStreamConnections();
  int streamConnectionsAccepted() const;
  int subscriptionsConfirmed() const;
  int openStreamSessions() const;
  std::vector<std::string> lastSubscribedSymbols() const;
  std::vector<std::string> receivedStreamMessages() const;

  // The bars listing reply for a request, as the server builds it (exposed for benchmarks).
  static std::string barsPageJson(const std::vector<ServerBar>& bars, const std::string& nextPageToken);
  static std::string streamBarJson(const ServerBar& bar, bool isUpdate);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevants::testing
