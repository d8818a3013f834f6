/*
 * Imitates a market data service on loopback: paged bars and splits over HTTP and live bars over a
 * WebSocket, on one port, with TLS when a certificate is configured. An accepted socket starts as
 * an HttpSession, which records and answers requests until an upgrade moves its stream into a
 * StreamSession. One thread runs the io_context and owns the sessions; calls from the test take
 * the mutex to reach shared data or post work to that thread. Queued faults are used up one per
 * request or upgrade.
 */
#include "servers/MarketDataServer.h"

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "platform/Calendar.h"

namespace brevants::testing {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Turns a % followed by two hex digits into one byte, so "%2C" becomes a comma. A % without two
// digits after it, as in "5%", is copied as it stands, and so is a plus sign, which is not read as
// a space.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits before decoding, so an encoded & or = inside a value stays part of that value. "a=1&b"
// gives (a, 1) and (b, empty).
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> items;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto item = query.substr(0, amp);
    const auto eq = item.find('=');
    items.emplace_back(percentDecode(item.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return items;
}

// The first entry with the key wins, and a missing key looks the same as an empty value.
std::string queryItem(const MarketDataRequest& request, const std::string& key) {
  for (const auto& [k, v] : request.query)
    if (k == key) return v;
  return {};
}

// An empty text gives no items, but a trailing comma gives an empty last one: "A,B," becomes A, B
// and an empty string.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size() && !text.empty()) {
    const auto comma = text.find(',', pos);
    out.push_back(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::string frame(const nlohmann::json& objects) {
  return objects.dump();
}

}  // namespace

// Doubled braces in the format string stand for single ones. The vw field is the midpoint of high
// and low, so a bar from 9 to 11 reports 10.
std::string MarketDataServer::streamBarJson(const ServerBar& bar, bool isUpdate) {
  return fmt::format(R"({{"T":"{}","S":"{}","o":{},"h":{},"l":{},"c":{},"v":{},"t":"{}","n":1,"vw":{}}})",
                     isUpdate ? "u" : "b", bar.symbol, bar.open, bar.high, bar.low, bar.close, bar.volume,
                     bar.time.iso8601(), (bar.high + bar.low) / 2);
}

// Expects the bars of one symbol to stand together, because a change of symbol closes one array
// and opens the next; a symbol that came back later would get its key written twice. An empty
// token is written as null.
std::string MarketDataServer::barsPageJson(const std::vector<ServerBar>& bars,
                                           const std::string& nextPageToken) {
  std::string out = R"({"bars":{)";
  std::string current;
  bool firstSymbol = true;
  bool firstBar = true;
  for (const auto& bar : bars) {
    // firstSymbol also means that no array is open yet, which decides whether a closing bracket is
    // due here and after the loop.
    if (firstSymbol || bar.symbol != current) {
      if (!firstSymbol) out += "],";
      out += fmt::format(R"("{}":[)", bar.symbol);
      current = bar.symbol;
      firstSymbol = false;
      firstBar = true;
    }
    if (!firstBar) out += ',';
    firstBar = false;
    out += fmt::format(R"({{"c":{},"h":{},"l":{},"n":12,"o":{},"t":"{}","v":{},"vw":{}}})", bar.close,
                       bar.high, bar.low, bar.open, bar.time.iso8601(), bar.volume, (bar.high + bar.low) / 2);
  }
  if (!firstSymbol) out += "]";
  out += "},\"next_page_token\":";
  out += nextPageToken.empty() ? "null" : "\"" + nextPageToken + "\"";
  out += "}";
  return out;
}

// ---------------------------------------------------------------------------------------------

struct StreamSessionBase {
  // The common base lets Impl keep plain and TLS sessions, which are different template instances,
  // in one list.
  virtual ~StreamSessionBase() = default;
  virtual void sendBar(const ServerBar& bar, bool isUpdate) = 0;
  virtual void send(std::string bytes, bool binary) = 0;
  virtual void drop() = 0;
};

// State shared by the sessions and the public methods. The fields from series to subscriptions are
// reached under the mutex, since the test's thread and the server's thread both use them.
struct MarketDataServer::Impl {
  Options options;
  std::optional<ssl::context> tls;  // before the io_context: streams die with its handlers
  net::io_context ioc;
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  uint16_t port = 0;

  mutable std::mutex mutex;
  std::map<std::string, std::vector<ServerBar>> series;
  std::vector<ServerSplit> splits;
  std::deque<RestFault> restFaults;
  std::deque<StreamFault> streamFaults;
  std::vector<MarketDataRequest> requests;
  std::vector<std::string> streamMessages;
  std::vector<std::string> lastSubscribed;
  int streamAccepted = 0;
  int subscriptions = 0;
  // Touched on the server thread only.
  std::vector<std::weak_ptr<StreamSessionBase>> sessions;
  // Silent sessions have no read or write pending that would keep them alive.
  std::vector<std::shared_ptr<StreamSessionBase>> silentSessions;

  // Faults leave in the order they were queued, one per request; nullopt means the request is
  // served normally.
  std::optional<RestFault> takeRestFault() {
    std::lock_guard lock(mutex);
    if (restFaults.empty()) return std::nullopt;
    auto fault = restFaults.front();
    restFaults.pop_front();
    return fault;
  }
  std::optional<StreamFault> takeStreamFault() {
    std::lock_guard lock(mutex);
    if (streamFaults.empty()) return std::nullopt;
    auto fault = streamFaults.front();
    streamFaults.pop_front();
    return fault;
  }
  // Returns owning pointers, so a session stays alive while the caller uses it. Expired entries
  // are erased on the way.
  std::vector<std::shared_ptr<StreamSessionBase>> liveSessions() {
    std::vector<std::shared_ptr<StreamSessionBase>> live;
    std::erase_if(sessions, [](auto& weak) { return weak.expired(); });
    for (auto& weak : sessions)
      if (auto session = weak.lock()) live.push_back(std::move(session));
    return live;
  }

  // Looks the names up in lower case because HttpSession::handle() stores them that way.
  bool authorized(const MarketDataRequest& request) const {
    auto id = request.headers.find("apca-api-key-id");
    auto secret = request.headers.find("apca-api-secret-key");
    return id != request.headers.end() && secret != request.headers.end() && id->second == options.keyID &&
           secret->second == options.secretKey;
  }

  http::response<http::string_body> reply(http::status status, std::string body) {
    http::response<http::string_body> response{status, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  // Filters by symbol and time, both ends included, then cuts one page out of the flattened list.
  // The map iterates by symbol and each series is sorted by time, so the order is stable from page
  // to page and symbols stay grouped as barsPageJson() needs.
  http::response<http::string_body> bars(const MarketDataRequest& request) {
    const auto symbols = splitList(queryItem(request, "symbols"));
    const auto start = Date::parseISO8601(queryItem(request, "start"));
    const auto end = Date::parseISO8601(queryItem(request, "end"));
    if (!start || !end || symbols.empty())
      return reply(http::status::bad_request, R"({"code":42210000,"message":"invalid request"})");
    const std::set<std::string> wanted(symbols.begin(), symbols.end());
    std::vector<ServerBar> matching;
    {
      std::lock_guard lock(mutex);
      for (const auto& [symbol, list] : series) {
        if (!wanted.count(symbol)) continue;
        for (const auto& bar : list)
          if (bar.time >= *start && bar.time <= *end) matching.push_back(bar);
      }
    }
    // The token is an index into the matching bars. With 250 matches and a page size of 100, the
    // first page holds 0 to 99 with token page-100, the second 100 to 199 with page-200, the last
    // 200 to 249 with null. The list is built again for each request, so changing the series
    // between pages shifts what an index refers to.
    size_t offset = 0;
    const auto token = queryItem(request, "page_token");
    if (!token.empty()) {
      if (token.rfind("page-", 0) != 0)
        return reply(http::status::bad_request, R"({"code":42210000,"message":"invalid page token"})");
      offset = std::stoul(token.substr(5));
    }
    // The page size caps the client's limit: 1000 asked with a page size of 100 gives 100. A limit
    // below 1, or text that atoi reads as 0, becomes 1, so that paging moves forward.
    size_t limit = size_t(std::max(1, options.pageSize));
    const auto limitText = queryItem(request, "limit");
    if (!limitText.empty()) limit = std::min(limit, size_t(std::max(1, std::atoi(limitText.c_str()))));
    // An offset past the end gives an empty last page rather than an invalid iterator range.
    offset = std::min(offset, matching.size());
    const size_t stop = std::min(matching.size(), offset + limit);
    const std::vector<ServerBar> page(matching.begin() + long(offset), matching.begin() + long(stop));
    return reply(http::status::ok,
                 barsPageJson(page, stop < matching.size() ? fmt::format("page-{}", stop) : ""));
  }

  // Filters by symbol only, whatever dates the query holds, and returns the whole result as one
  // page. Without symbols both lists are empty.
  http::response<http::string_body> corporateActions(const MarketDataRequest& request) {
    const auto symbols = splitList(queryItem(request, "symbols"));
    const std::set<std::string> wanted(symbols.begin(), symbols.end());
    nlohmann::json forward = nlohmann::json::array(), reverse = nlohmann::json::array();
    {
      std::lock_guard lock(mutex);
      for (const auto& split : splits) {
        if (!wanted.count(split.symbol)) continue;
        nlohmann::json item = {{"symbol", split.symbol},
                               {"ex_date", split.exDate},
                               {"old_rate", split.oldRate},
                               {"new_rate", split.newRate},
                               {"process_date", split.exDate}};
        (split.reverse ? reverse : forward).push_back(std::move(item));
      }
    }
    nlohmann::json body = {{"corporate_actions", {{"forward_splits", forward}, {"reverse_splits", reverse}}},
                           {"next_page_token", nullptr}};
    return reply(http::status::ok, body.dump());
  }

  // Credentials are checked before the path, so a wrong key gets 403 even where the path is
  // unknown.
  http::response<http::string_body> route(const MarketDataRequest& request) {
    if (!authorized(request)) return reply(http::status::forbidden, R"({"message":"forbidden"})");
    if (request.path == "/v2/stocks/bars") return bars(request);
    if (request.path == "/v1/corporate-actions") return corporateActions(request);
    return reply(http::status::not_found, R"({"message":"Not Found"})");
  }
};

namespace {

using Impl = MarketDataServer::Impl;

template <bool Tls>
using Layer = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

// One WebSocket client, which must authenticate before it can subscribe and then receives the bars
// it asked for. Pending reads and writes hold shared pointers to the session; when none is left
// and nothing else owns it, it is destroyed and its weak entry in Impl expires.
template <bool Tls>
class StreamSession final : public StreamSessionBase,
                            public std::enable_shared_from_this<StreamSession<Tls>> {
 public:
  StreamSession(Impl& server, Layer<Tls>&& stream, std::optional<StreamFault> fault)
      : server_(server), ws_(std::move(stream)), fault_(fault) {}

  void accept(http::request<http::string_body> request) {
    auto self = this->shared_from_this();
    ws_.async_accept(request, [self](error_code ec) {
      if (ec) return;
      // Must precede send(), which discards messages while the session is not open.
      self->open_ = true;
      self->server_.sessions.push_back(self);
      {
        std::lock_guard lock(self->server_.mutex);
        ++self->server_.streamAccepted;
      }
      self->send(frame(nlohmann::json::array({{{"T", "success"}, {"msg", "connected"}}})), false);
      self->read();
    });
  }

  void sendBar(const ServerBar& bar, bool isUpdate) override {
    // Updates have a subscription list of their own, and "*" in a list matches every symbol.
    const auto& wanted = isUpdate ? updatedBars_ : bars_;
    if (wanted.count(bar.symbol) || wanted.count("*"))
      send("[" + MarketDataServer::streamBarJson(bar, isUpdate) + "]", false);
  }

  // Beast allows one write at a time on a stream, so messages queue here. Only a send that finds
  // no write running starts the chain; writeNext() continues it from each completion.
  void send(std::string bytes, bool binary) override {
    if (!open_ || silent_) return;
    writes_.emplace_back(std::move(bytes), binary);
    if (!writing_) writeNext();
  }

  void drop() override {
    // Cleared first so that callbacks still to come start no further read or write.
    open_ = false;
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  // Each completion arms the next read, so messages are handled one by one. An error, which
  // includes the client closing, ends the chain, as does a dropped or silent session.
  void read() {
    auto self = this->shared_from_this();
    ws_.async_read(buffer_, [self](error_code ec, size_t) {
      if (ec) {
        self->open_ = false;
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->handle(text);
      if (self->open_ && !self->silent_) self->read();
    });
  }

  // Stores the raw text before parsing, so the test sees malformed messages as well. Text that is
  // not a JSON object, or has no string action, falls through to the 400 error at the bottom, and
  // the connection stays open.
  void handle(const std::string& text) {
    {
      std::lock_guard lock(server_.mutex);
      server_.streamMessages.push_back(text);
    }
    const auto message = nlohmann::json::parse(text, nullptr, false);
    const std::string action =
        message.is_object() && message.contains("action") && message["action"].is_string()
            ? message["action"].get<std::string>()
            : "";
    if (action == "auth") {
      const bool ok = message.value("key", "") == server_.options.keyID &&
                      message.value("secret", "") == server_.options.secretKey;
      // A rejected login leaves the connection open; without an earlier successful one, a
      // subscribe still gets the 401 message.
      if (fault_ == StreamFault::rejectAuth || !ok)
        return send(frame(nlohmann::json::array({{{"T", "error"}, {"code", 402}, {"msg", "auth failed"}}})),
                    false);
      authenticated_ = true;
      return send(frame(nlohmann::json::array({{{"T", "success"}, {"msg", "authenticated"}}})), false);
    }
    if (action == "subscribe") {
      if (!authenticated_)
        return send(
            frame(nlohmann::json::array({{{"T", "error"}, {"code", 401}, {"msg", "not authenticated"}}})),
            false);
      // A missing key, or one that is not an array, counts as an empty list.
      auto names = [&](const char* key) {
        std::set<std::string> out;
        if (message.contains(key) && message[key].is_array())
          for (const auto& item : message[key])
            if (item.is_string()) out.insert(item.get<std::string>());
        return out;
      };
      // Replaces the earlier lists rather than adding to them, so subscribing to A and then to B
      // leaves only B.
      bars_ = names("bars");
      updatedBars_ = names("updatedBars");
      {
        std::lock_guard lock(server_.mutex);
        server_.lastSubscribed.assign(bars_.begin(), bars_.end());
        ++server_.subscriptions;
      }
      send(frame(nlohmann::json::array({{{"T", "subscription"},
                                         {"trades", nlohmann::json::array()},
                                         {"quotes", nlohmann::json::array()},
                                         {"bars", bars_},
                                         {"updatedBars", updatedBars_}}})),
           false);
      if (fault_ == StreamFault::errorAfterSubscribe)
        send(frame(nlohmann::json::array({{{"T", "error"}, {"code", 500}, {"msg", "internal error"}}})),
             false);
      // The confirmation is still being written at this point. The flag makes writeNext() drop the
      // connection once the queue is empty, so the confirmation goes out before the close.
      if (fault_ == StreamFault::dropAfterSubscribe) dropAfterWrites_ = true;
      if (fault_ == StreamFault::silentAfterSubscribe) {
        // Set after the confirmation was queued, because send() discards messages from here on.
        // The read loop stops too, so the socket stays open with nothing more coming.
        silent_ = true;
        server_.silentSessions.push_back(this->shared_from_this());
      }
      return;
    }
    send(frame(nlohmann::json::array({{{"T", "error"}, {"code", 400}, {"msg", "invalid syntax"}}})), false);
  }

  void writeNext() {
    if (writes_.empty() || !open_) {
      if (dropAfterWrites_ && writes_.empty()) drop();
      return;
    }
    writing_ = true;
    ws_.binary(writes_.front().second);
    auto self = this->shared_from_this();
    // The write only refers to the bytes, so the text stays at the front of the queue until
    // completion; appending to a deque does not move it.
    ws_.async_write(net::buffer(writes_.front().first), [self](error_code ec, size_t) {
      self->writing_ = false;
      self->writes_.pop_front();
      if (ec) {
        self->open_ = false;
        return;
      }
      self->writeNext();
    });
  }

  Impl& server_;
  websocket::stream<Layer<Tls>> ws_;
  std::optional<StreamFault> fault_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<std::string, bool>> writes_;
  std::set<std::string> bars_, updatedBars_;
  bool open_ = false;
  bool writing_ = false;
  bool authenticated_ = false;
  bool dropAfterWrites_ = false;
  bool silent_ = false;
};

// One TCP connection: a handshake when TLS is used, then rounds of read, handle and write while
// keep-alive holds.
template <bool Tls>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Tls>> {
 public:
  HttpSession(Impl& server, tcp::socket socket)
      : server_(server), stream_(makeLayer(server, std::move(socket))), timer_(server.ioc) {}

  void run() {
    if constexpr (Tls) {
      auto self = this->shared_from_this();
      stream_.async_handshake(ssl::stream_base::server, [self](error_code ec) {
        if (!ec) self->read();
      });
    } else {
      read();
    }
  }

 private:
  static Layer<Tls> makeLayer(Impl& server, tcp::socket socket) {
    if constexpr (Tls)
      return Layer<Tls>(beast::tcp_stream(std::move(socket)), *server.tls);
    else
      return Layer<Tls>(std::move(socket));
  }

  void read() {
    // Each round parses into a fresh message, while buffer_ is kept because it may already hold
    // the start of the next request.
    request_ = {};
    auto self = this->shared_from_this();
    http::async_read(stream_, buffer_, request_, [self](error_code ec, size_t) {
      if (!ec) self->handle();
    });
  }

  void handle() {
    const auto received = std::chrono::steady_clock::now();
    if (websocket::is_upgrade(request_)) {
      // The fault is taken before the path is compared, so an upgrade to another path uses one up
      // as well. Upgrades are not added to the recorded requests.
      const auto fault = server_.takeStreamFault();
      if (fault == StreamFault::closeDuringHandshake || request_.target() != "/v2/iex") return close();
      // The stream now belongs to the new session, so this one must not touch it again.
      std::make_shared<StreamSession<Tls>>(server_, std::move(stream_), fault)->accept(std::move(request_));
      return;
    }
    MarketDataRequest recorded;
    recorded.received = received;
    recorded.target = std::string(request_.target());
    const auto question = recorded.target.find('?');
    recorded.path = recorded.target.substr(0, question);
    if (question != std::string::npos)
      recorded.query = parseQuery(std::string_view(recorded.target).substr(question + 1));
    for (const auto& field : request_) {
      // Header names are case-insensitive, so they are stored in lower case for lookup; a repeated
      // header keeps its last value.
      std::string name(field.name_string());
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      recorded.headers[name] = std::string(field.value());
    }
    {
      std::lock_guard lock(server_.mutex);
      server_.requests.push_back(recorded);
    }
    // Taken after recording, so requests that fail on purpose are recorded too, and before
    // route(), so a fault also replaces the answer to wrong credentials.
    const auto fault = server_.takeRestFault();
    if (fault == RestFault::dropConnection) return close();
    if (fault == RestFault::status429)
      response_ = server_.reply(http::status::too_many_requests, R"({"message":"too many requests."})");
    else if (fault == RestFault::status500)
      response_ = server_.reply(http::status::internal_server_error, "internal server error");
    else if (fault == RestFault::malformedJson)
      response_ = server_.reply(http::status::ok, R"({"bars":{"AAPL":[{"t":"2024-)");
    else
      response_ = server_.route(recorded);
    response_.keep_alive(request_.keep_alive());
    // The reply is already built from the data as it was on arrival; only sending it is delayed. A
    // timer is used instead of a sleep because all sessions share one thread.
    if (fault == RestFault::slowReply) {
      auto self = this->shared_from_this();
      timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(server_.options.slowReplySeconds)));
      timer_.async_wait([self](error_code ec) {
        if (!ec) self->write();
      });
      return;
    }
    write();
  }

  void write() {
    auto self = this->shared_from_this();
    http::async_write(stream_, response_, [self](error_code ec, size_t) {
      if (ec) return;
      if (self->response_.keep_alive())
        self->read();
      else
        self->close();
    });
  }

  void close() {
    error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  Impl& server_;
  Layer<Tls> stream_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

// Each accepted socket arms the next accept; an error, as when the acceptor is closed, ends the
// chain.
void acceptNext(Impl& server) {
  server.acceptor->async_accept([&server](error_code ec, tcp::socket socket) {
    if (ec) return;
    if (server.tls)
      std::make_shared<HttpSession<true>>(server, std::move(socket))->run();
    else
      std::make_shared<HttpSession<false>>(server, std::move(socket))->run();
    acceptNext(server);
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

MarketDataServer::MarketDataServer() : MarketDataServer(Options{}) {}

// Without a certificate file tls stays empty, which selects plain sessions and the http and ws
// URLs.
MarketDataServer::MarketDataServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (!impl_->options.certificateFile.empty()) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(impl_->options.certificateFile);
    impl_->tls->use_private_key_file(impl_->options.privateKeyFile, ssl::context::pem);
  }
}

MarketDataServer::~MarketDataServer() {
  stop();
}

// With port 0 the system picks a free port, which is read back from the bound acceptor. The first
// accept is queued before the thread starts, because run() returns when it has no work.
uint16_t MarketDataServer::start(uint16_t port) {
  auto& impl = *impl_;
  impl.acceptor.emplace(impl.ioc);
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
  impl.acceptor->open(endpoint.protocol());
  impl.acceptor->set_option(net::socket_base::reuse_address(true));
  impl.acceptor->bind(endpoint);
  impl.acceptor->listen();
  impl.port = impl.acceptor->local_endpoint().port();
  acceptNext(impl);
  impl.thread = std::thread([&impl] { impl.ioc.run(); });
  return impl.port;
}

// Does nothing when the thread is not running, so the destructor can follow an explicit call.
void MarketDataServer::stop() {
  auto& impl = *impl_;
  if (!impl.thread.joinable()) return;
  impl.ioc.stop();
  impl.thread.join();
  // The thread is gone, so the listening socket and the sessions can be closed from here.
  error_code ignored;
  impl.acceptor->close(ignored);
  // Pending handlers in the stopped io_context still own the stream sessions, so they are found
  // here and their clients see the close now rather than when the server is destroyed.
  for (auto& session : impl.liveSessions()) session->drop();
}

uint16_t MarketDataServer::port() const {
  return impl_->port;
}

std::string MarketDataServer::restURL() const {
  return fmt::format("{}://127.0.0.1:{}", impl_->tls ? "https" : "http", impl_->port);
}

// Leaves out the path; upgrades are accepted only at /v2/iex.
std::string MarketDataServer::streamURL() const {
  return fmt::format("{}://127.0.0.1:{}", impl_->tls ? "wss" : "ws", impl_->port);
}

// Replaces the symbol's series. Sorting gives bars() its time order and lastClose() its last
// element, and each bar's symbol is overwritten to match the key.
void MarketDataServer::setSeries(const std::string& symbol, std::vector<ServerBar> bars) {
  std::sort(bars.begin(), bars.end(), [](const ServerBar& a, const ServerBar& b) { return a.time < b.time; });
  for (auto& bar : bars) bar.symbol = symbol;
  std::lock_guard lock(impl_->mutex);
  impl_->series[symbol] = std::move(bars);
}

std::optional<double> MarketDataServer::lastClose(const std::string& symbol) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->series.find(symbol);
  if (it == impl_->series.end() || it->second.empty()) return std::nullopt;
  return it->second.back().close;
}

void MarketDataServer::generateSeries(const std::vector<std::string>& symbols, Date start, int minutes,
                                      uint32_t seed) {
  std::vector<Date> times;
  times.reserve(size_t(std::max(0, minutes)));
  for (int i = 0; i < minutes; ++i) times.push_back(start.adding(60.0 * i));
  generateSeries(symbols, times, seed);
}

// Builds a random walk that repeats for the same seed, symbols and times within one standard
// library. One generator runs through the symbols in turn, so a symbol added at the end leaves the
// earlier series alone, while more times change the later ones.
void MarketDataServer::generateSeries(const std::vector<std::string>& symbols, const std::vector<Date>& times,
                                      uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step(0, 0.15);
  std::uniform_real_distribution<double> volume(100, 5000);
  int index = 0;
  for (const auto& symbol : symbols) {
    std::vector<ServerBar> bars;
    bars.reserve(times.size());
    // Start prices follow the position in the list: 50, 60, 70 and so on.
    double price = 50 + 10 * index++;
    for (const Date time : times) {
      const double open = price;
      // Rounded to cents and kept at 1 or more: an open of 50 with a step of 0.1234 closes at
      // 50.12.
      const double close = std::max(1.0, std::round((open + step(random)) * 100) / 100);
      auto cents = [](double value) { return std::round(value * 100) / 100; };
      // The absolute steps push high up from the larger of open and close and low down from the
      // smaller, so both prices stay inside the range.
      const double high = cents(std::max(open, close) + std::abs(step(random)));
      const double low = cents(std::min(open, close) - std::abs(step(random)));
      bars.push_back(ServerBar{symbol, time, open, high, low, close, std::round(volume(random))});
      price = close;
    }
    setSeries(symbol, std::move(bars));
  }
}

// Covers the kSampleDays days before end, either minute by minute or only within New York weekday
// sessions. The times are built in ascending order, which the random walk relies on for each open
// to match the close before it.
void MarketDataServer::serveSampleMarket(const std::vector<std::string>& symbols, Date end,
                                         SampleHours hours) {
  // An end of 125 seconds gives 120, and only times below that are taken, so the last bar starts
  // at 60 and is complete.
  const double last = std::floor(end.epoch() / 60) * 60;  // the minute in progress is not served
  const Date first = Date::fromEpoch(last - kSampleDays * 86400);
  std::vector<Date> times;
  if (hours == SampleHours::aroundTheClock) {
    for (double t = first.epoch(); t < last; t += 60) times.push_back(Date::fromEpoch(t));
  } else {
    const TimeZone newYork = TimeZone::newYork();
    std::set<std::tuple<int, int, int>> days;
    // Steps are 24 hours long, so on a 25-hour day at a clock change two of them can fall on one
    // date; the set keeps that date from being added twice.
    for (int day = 0; day <= kSampleDays + 1; ++day) {
      const DateComponents c = newYork.components(first.adding(86400.0 * day));
      const bool weekday = c.weekday >= 2 && c.weekday <= 6;  // Monday … Friday
      if (!weekday || !days.insert({c.year, c.month, c.day}).second) continue;
      // Worked out for each date, so the session opens at 9:30 local time on both sides of a clock
      // change. Its 390 minutes run from 9:30 to 15:59, and weekday holidays get bars too.
      const Date open = newYork.date(c.year, c.month, c.day, 9, 30);
      for (int minute = 0; minute < 390; ++minute) {
        const Date t = open.adding(60.0 * minute);
        if (t >= first && t.epoch() < last) times.push_back(t);
      }
    }
  }
  generateSeries(symbols, times);
}

void MarketDataServer::setPageSize(int bars) {
  std::lock_guard lock(impl_->mutex);
  impl_->options.pageSize = bars;
}

void MarketDataServer::addSplit(ServerSplit split) {
  std::lock_guard lock(impl_->mutex);
  impl_->splits.push_back(std::move(split));
}

// Appends to what is still queued, so two calls play out one after the other, whatever path the
// requests ask for; a count of zero or less adds nothing.
void MarketDataServer::failNextRequests(RestFault fault, int count) {
  std::lock_guard lock(impl_->mutex);
  for (int i = 0; i < count; ++i) impl_->restFaults.push_back(fault);
}

std::vector<MarketDataRequest> MarketDataServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Used up per upgrade, so a fault that acts after subscribing is spent even when that client never
// subscribes.
void MarketDataServer::failNextStreamConnections(StreamFault fault, int count) {
  std::lock_guard lock(impl_->mutex);
  for (int i = 0; i < count; ++i) impl_->streamFaults.push_back(fault);
}

// Returns before the bar is sent. The task holds a copy because the caller's bar may be gone by
// then, and it runs on the server's thread because the sessions may be touched only there.
void MarketDataServer::pushBar(const ServerBar& bar, bool isUpdate) {
  net::post(impl_->ioc, [impl = impl_.get(), bar, isUpdate] {
    for (auto& session : impl->liveSessions()) session->sendBar(bar, isUpdate);
  });
}

// Skips the subscription check that sendBar() makes, so open sessions that are not silent get the
// bytes as given, malformed or not.
void MarketDataServer::pushFrame(const std::string& bytes, bool binary) {
  net::post(impl_->ioc, [impl = impl_.get(), bytes, binary] {
    for (auto& session : impl->liveSessions()) session->send(bytes, binary);
  });
}

// Breaks the sockets without a WebSocket close handshake, silent sessions included.
void MarketDataServer::dropStreamConnections() {
  net::post(impl_->ioc, [impl = impl_.get()] {
    for (auto& session : impl->liveSessions()) session->drop();
  });
}

// Counts completed WebSocket handshakes, so upgrades refused by a fault or a wrong path are left
// out.
int MarketDataServer::streamConnectionsAccepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->streamAccepted;
}

// Goes up just before the confirmation is sent, so the client may not have received it yet.
int MarketDataServer::subscriptionsConfirmed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->subscriptions;
}

int MarketDataServer::openStreamSessions() const {
  // Counted on the server thread, where the sessions live.
  std::promise<int> count;
  auto future = count.get_future();
  net::post(impl_->ioc, [impl = impl_.get(), &count] { count.set_value(int(impl->liveSessions().size())); });
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? future.get() : -1;
}

// Holds the bars names of the latest accepted subscribe message from any session, sorted and
// unique because they pass through a set; updatedBars names are left out.
std::vector<std::string> MarketDataServer::lastSubscribedSymbols() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastSubscribed;
}

std::vector<std::string> MarketDataServer::receivedStreamMessages() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->streamMessages;
}

}  // namespace brevants::testing
