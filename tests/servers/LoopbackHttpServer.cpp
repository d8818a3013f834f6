/*
 * Serves HTTP on one background thread: Impl accepts a connection, and a Session reads one
 * request, runs the handler, writes its answer and shuts the socket down. Each pending operation
 * holds a shared pointer to its Session, which keeps it alive between callbacks. Handlers
 * therefore run one at a time, but on another thread than the test's.
 */
#include "servers/LoopbackHttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <strings.h>

#include <thread>

namespace brevants::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return std::nullopt;
}

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const LoopbackHttpServer::Handler& handler)
      : stream_(std::move(socket)), handler_(handler) {}

  void start() {
    // One ten-second limit covers the read and, as it is not set again, the write too, so a
    // stalled client cannot hold the Session for ever.
    stream_.expires_after(std::chrono::seconds(10));
    http::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) self->answer();
    });
  }

 private:
  void answer() {
    RecordedRequest recorded;
    recorded.method = std::string(request_.method_string());
    recorded.target = std::string(request_.target());
    for (const auto& field : request_) recorded.headers.emplace_back(field.name_string(), field.value());
    recorded.body = request_.body();
    CannedResponse canned = handler_(recorded);
    response_.version(11);
    response_.result(static_cast<unsigned>(canned.status));
    response_.set(http::field::content_type, canned.contentType);
    response_.set(http::field::connection, "close");
    response_.body() = std::move(canned.body);
    // Derives Content-Length from the body, so it must follow the body assignment.
    response_.prepare_payload();
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  beast::tcp_stream stream_;
  // Refers to the handler in Impl, which is declared before io and so outlives the Sessions held
  // by io's pending operations.
  const LoopbackHttpServer::Handler& handler_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

}  // namespace

struct LoopbackHttpServer::Impl {
  explicit Impl(Handler h)
      : handler(std::move(h)), acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port = acceptor.local_endpoint().port();
    // The first accept is queued before the thread starts, because run() returns as soon as it has
    // no work.
    accept();
    thread = std::thread([this] { io.run(); });
  }

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      std::make_shared<Session>(std::move(socket), handler)->start();
      accept();
    });
  }

  void stop() {
    if (stopped) return;
    stopped = true;
    // The acceptor is in use on the server's thread, so it is closed there; after the join no
    // handler call is running.
    asio::post(io, [this] {
      beast::error_code ignored;
      acceptor.close(ignored);
      io.stop();
    });
    thread.join();
  }

  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread thread;
  uint16_t port = 0;
  bool stopped = false;
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
}

uint16_t LoopbackHttpServer::port() const {
  return impl_->port;
}

std::string LoopbackHttpServer::baseURL() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

void LoopbackHttpServer::stop() {
  impl_->stop();
}

std::string unreachableLoopbackURL() {
  LoopbackHttpServer server([](const RecordedRequest&) { return CannedResponse{}; });
  std::string url = server.baseURL();
  server.stop();
  return url;
}

}  // namespace brevants::testing
