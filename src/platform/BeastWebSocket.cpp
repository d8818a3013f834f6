// The WebSocket adapter: Boost.Beast over TCP, with OpenSSL for wss (SNI, peer and host-name
// verification on). Each connection runs its own io_context on its own thread.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Hosts.h"
#include "platform/HttpClient.h"
#include "platform/WebSocket.h"

namespace brevants {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// Set before the TCP connect and lifted only after the TLS handshake, so one span of 30 s covers
// both together; name resolution comes before it starts.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr auto kCloseGrace = std::chrono::seconds(2);
// A connection can stay "open" with nothing arriving after a NAT timeout, a network change or a
// sleep. Beast pings the peer once half of this passes without a frame, and gives the connection
// up when the whole of it passes without anything (a pong included).
constexpr auto kIdleTimeout = std::chrono::seconds(20);
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

// What the owner sees of a session: callbacks that stop for good once the owner closes, and a
// failure that is reported at most once.
class Callbacks {
 public:
  explicit Callbacks(WebSocketConnection::Handlers handlers) : handlers_(std::move(handlers)) {}

  // Runs `fn` with the mutex held, so a close from another thread waits for a callback in
  // progress, and once it returns no further one starts. After a close or a failure the call is
  // dropped silently.
  template <typename F>
  void run(F&& fn) {
    std::lock_guard lock(mutex_);
    if (!closedByOwner_ && !failed_) fn(handlers_);
  }
  void failure(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (closedByOwner_ || failed_) return;
    failed_ = true;
    if (handlers_.onFailure) handlers_.onFailure(message);
  }
  // Returns false when the owner had already closed.
  bool markClosedByOwner() {
    std::lock_guard lock(mutex_);
    return !std::exchange(closedByOwner_, true);
  }
  bool closedByOwner() {
    std::lock_guard lock(mutex_);
    return closedByOwner_;
  }

 private:
  // Recursive: an owner may close from inside one of its own callbacks.
  std::recursive_mutex mutex_;
  WebSocketConnection::Handlers handlers_;
  bool closedByOwner_ = false;
  bool failed_ = false;
};

// Turns an error code into a sentence for the owner. `closeCode` counts only when the peer closed:
// 1011 gives "(code 1011)" at the end, while 0 leaves the bracket out. A TLS stream cut without
// its shutdown reads as a lost connection, just like a plain end of file.
std::string describe(const error_code& ec, int closeCode = 0) {
  if (ec == websocket::error::closed)
    return closeCode ? "The server closed the connection (code " + std::to_string(closeCode) + ")."
                     : "The server closed the connection.";
  if (ec == beast::error::timeout) return "The connection timed out.";
  if (ec == net::error::eof || ec == net::ssl::error::stream_truncated)
    return "The network connection was lost.";
  if (ec == net::error::connection_refused) return "Could not connect to the server.";
  return ec.message();
}

// Lets the handle hold a secure or a plain session alike. shared_from_this yields this base type,
// so Session casts it back before capturing it.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual void start() = 0;
  virtual void send(std::string text, std::function<void(bool, std::string)> completion) = 0;
  virtual void close(int code) = 0;
};

// One connection's steps: resolve, connect, TLS if Secure, WebSocket handshake, then a read loop
// beside a write queue. Once the thread runs, all changing state but callbacks_ is touched on the
// io_context's thread alone; send() and close() may come from other threads and so post their work
// there. Each pending operation captures a shared pointer to the session, which keeps its buffers
// alive until the handler is gone.
template <bool Secure>
class Session final : public SessionBase {
  using Layer = std::conditional_t<Secure, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

 public:
  Session(net::io_context& ioc, hosts::ServiceAddress address, WebSocketConnection::Handlers handlers)
      : address_(std::move(address)),
        callbacks_(std::move(handlers)),
        ioc_(ioc),
        resolver_(ioc_),
        closeTimer_(ioc_),
        sslContext_(ssl::context::tls_client),
        ws_(makeStream()) {}

  // Kept out of the constructor, because shared_from_this needs a shared_ptr that already owns the
  // session.
  void start() override {
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    resolver_.async_resolve(address_.host, address_.port,
                            [self](error_code ec, tcp::resolver::results_type results) {
                              self->onResolve(ec, std::move(results));
                            });
  }

  void send(std::string text, std::function<void(bool, std::string)> completion) override {
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    net::post(ioc_, [self, text = std::move(text), completion = std::move(completion)]() mutable {
      // Text sent before the handshake is done waits in the queue, and onHandshake starts it. With
      // a write in flight, onWrite picks up the next, so messages leave in the order they were
      // posted.
      self->writes_.emplace_back(std::move(text), std::move(completion));
      if (self->open_ && !self->writing_) self->writeNext();
    });
  }

  void close(int code) override {
    if (!callbacks_.markClosedByOwner()) return;
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    net::post(ioc_, [self, code] { self->closeOnThread(code); });
  }

 private:
  Layer makeLayer() {
    if constexpr (Secure) {
      const std::string caFile = testCertificateAuthorityFile();
      error_code ec;
      // A test authority replaces the system's roots rather than adding to them. A load error is
      // not reported here: with verify_peer set, a server whose issuer is unknown fails the TLS
      // handshake.
      if (caFile.empty())
        sslContext_.set_default_verify_paths(ec);
      else
        sslContext_.load_verify_file(caFile, ec);
      sslContext_.set_verify_mode(ssl::verify_peer);
      return Layer(ioc_, sslContext_);
    } else {
      return Layer(ioc_);
    }
  }
  websocket::stream<Layer> makeStream() { return websocket::stream<Layer>(makeLayer()); }

  beast::tcp_stream& tcpLayer() { return beast::get_lowest_layer(ws_); }

  void failWith(const error_code& ec) {
    // Ending a session makes its pending operations fail too. The first end, whether an error or
    // the owner's close, sets finished_, and later errors stop here.
    if (finished_) return;
    finished_ = true;
    callbacks_.failure(describe(ec, int(ws_.reason().code)));
    teardown();
  }

  // Runs on the io_context's thread. Closing the socket aborts what is pending on it, and stop()
  // makes run() return without waiting for the aborted handlers.
  void teardown() {
    error_code ignored;
    resolver_.cancel();
    closeTimer_.cancel();
    tcpLayer().socket().shutdown(tcp::socket::shutdown_both, ignored);
    tcpLayer().close();
    for (auto& write : writes_)
      if (write.second) callbacks_.run([&](auto&) { write.second(false, "The connection is closed."); });
    writes_.clear();
    // The stream's own timers may still be pending; the connection is over, so the thread ends now.
    ioc_.stop();
  }

  void onResolve(error_code ec, tcp::resolver::results_type results) {
    // The owner may have closed while the look-up ran, with its posted close still behind this
    // handler. The session then ends as aborted, and failure() stays silent because the owner
    // closed.
    if (ec || callbacks_.closedByOwner()) return failWith(ec ? ec : net::error::operation_aborted);
    tcpLayer().expires_after(kConnectTimeout);
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    tcpLayer().async_connect(results, [self](error_code ec, const tcp::endpoint&) { self->onConnect(ec); });
  }

  void onConnect(error_code ec) {
    if (ec) return failWith(ec);
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    if constexpr (Secure) {
      SSL* native = ws_.next_layer().native_handle();
      // SNI, and the certificate must name the host we asked for.
      if (!SSL_set_tlsext_host_name(native, address_.host.c_str()) ||
          !SSL_set1_host(native, address_.host.c_str()))
        return failWith(net::error::invalid_argument);
      ws_.next_layer().async_handshake(ssl::stream_base::client,
                                       [self](error_code ec) { self->onTlsHandshake(ec); });
    } else {
      onTlsHandshake({});
    }
  }

  void onTlsHandshake(error_code ec) {
    if (ec) return failWith(ec);
    // The WebSocket stream has timers of its own, and Beast wants the TCP layer's deadline off
    // while they run; left on, the 30 s set for connecting would end a healthy session.
    tcpLayer().expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = kIdleTimeout;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(16 * 1024 * 1024);
    const bool defaultPort = address_.port == (address_.secure ? "443" : "80");
    // The brackets keep an IPv6 address's colons apart from the port's. Host "::1" with port 8080
    // gives "[::1]:8080"; "example.com" over wss on 443 stays "example.com".
    std::string hostHeader =
        address_.host.find(':') != std::string::npos ? "[" + address_.host + "]" : address_.host;
    if (!defaultPort) hostHeader += ":" + address_.port;
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    ws_.async_handshake(hostHeader, address_.target, [self](error_code ec) { self->onHandshake(ec); });
  }

  void onHandshake(error_code ec) {
    if (ec) return failWith(ec);
    open_ = true;
    callbacks_.run([](auto& handlers) {
      if (handlers.onOpen) handlers.onOpen();
    });
    if (!writes_.empty()) writeNext();
    readNext();
  }

  void readNext() {
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    ws_.async_read(buffer_, [self](error_code ec, size_t) { self->onRead(ec); });
  }

  // One read is outstanding at a time, each for a whole message. The handler runs on this thread
  // before the next read starts, so a slow one holds back reads, writes and pings alike.
  void onRead(error_code ec) {
    if (ec) return failWith(ec);
    std::string bytes = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    const bool text = ws_.got_text();
    callbacks_.run([&](auto& handlers) {
      auto& handler = text ? handlers.onText : handlers.onBinary;
      if (handler) handler(std::move(bytes));
    });
    readNext();
  }

  // Beast allows one write at a time, which writing_ keeps track of. The text stays at the front
  // of the deque until onWrite, since async_write only refers to it; appending to a deque leaves
  // references to its elements valid.
  void writeNext() {
    if (writes_.empty() || finished_) return;
    writing_ = true;
    ws_.text(true);
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    ws_.async_write(net::buffer(writes_.front().first), [self](error_code ec, size_t) { self->onWrite(ec); });
  }

  void onWrite(error_code ec) {
    writing_ = false;
    if (writes_.empty()) return;
    auto completion = std::move(writes_.front().second);
    writes_.pop_front();
    // The completion comes before failWith, because after failure() has run it would be dropped.
    if (completion) callbacks_.run([&](auto&) { completion(!ec, ec ? describe(ec) : std::string()); });
    if (ec) return failWith(ec);
    writeNext();
  }

  void closeOnThread(int code) {
    if (finished_) return;
    if (!open_) {
      finished_ = true;
      return teardown();
    }
    // Set before async_close, so a read that ends because of the close is not treated as a
    // failure. Either the end of the closing handshake or the timer then calls teardown.
    finished_ = true;
    // A peer that never answers the closing handshake must not keep the thread alive.
    auto self = std::static_pointer_cast<Session>(shared_from_this());
    closeTimer_.expires_after(kCloseGrace);
    closeTimer_.async_wait([self](error_code ec) {
      if (!ec) self->teardown();
    });
    ws_.async_close(websocket::close_reason(websocket::close_code(code)),
                    [self](error_code) { self->teardown(); });
  }

  hosts::ServiceAddress address_;
  Callbacks callbacks_;
  net::io_context& ioc_;
  tcp::resolver resolver_;
  net::steady_timer closeTimer_;
  ssl::context sslContext_;
  // Declared after ioc_ and sslContext_, because makeStream() uses both and members are
  // initialised in declaration order.
  websocket::stream<Layer> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<std::string, std::function<void(bool, std::string)>>> writes_;
  bool open_ = false;
  bool writing_ = false;
  bool finished_ = false;
};

// The owner's handle. The io_context lives here rather than in the session: handlers left
// queued when the thread stops hold the session, and they go when the io_context goes.
class BeastConnection final : public WebSocketConnection {
 public:
  template <bool Secure>
  static std::shared_ptr<BeastConnection> open(hosts::ServiceAddress address,
                                               WebSocketConnection::Handlers handlers) {
    auto connection = std::shared_ptr<BeastConnection>(new BeastConnection);
    connection->runner_->session =
        std::make_shared<Session<Secure>>(connection->runner_->ioc, std::move(address), std::move(handlers));
    // Starting first gives the io_context work; run() on an empty one would return at once and the
    // thread would end.
    connection->runner_->session->start();
    // The thread gets the bare Runner, not the connection: a shared pointer to the handle would
    // keep it from being dropped while the thread runs.
    Runner* runner = connection->runner_.get();
    connection->runner_->thread = std::thread([runner] { runner->ioc.run(); });
    return connection;
  }

  // Dropping the handle closes the connection and waits for the thread, which the close grace
  // period bounds.
  ~BeastConnection() override {
    runner_->session->close(1001);
    // On that thread the io_context is still inside run() further up the stack, so the Runner is
    // released, not destroyed.
    if (runner_->thread.get_id() == std::this_thread::get_id()) {
      // Dropped from one of its own callbacks: the thread cannot wait for itself.
      runner_->thread.detach();
      (void)runner_.release();
      return;
    }
    runner_->thread.join();
  }
  void sendText(std::string text, std::function<void(bool, std::string)> completion) override {
    runner_->session->send(std::move(text), std::move(completion));
  }
  void close(int code) override { runner_->session->close(code); }

 private:
  struct Runner {
    net::io_context ioc;  // first: destroyed last, after the handlers that hold the session
    std::shared_ptr<SessionBase> session;
    std::thread thread;
    ~Runner() { session.reset(); }
  };
  BeastConnection() = default;
  std::unique_ptr<Runner> runner_ = std::make_unique<Runner>();
};

// Reports a refused address on a thread of its own, as a connection failure would arrive.
class RefusedConnection final : public WebSocketConnection {
 public:
  // The thread holds the callbacks and not this object, so it may outlive the handle when
  // detached.
  explicit RefusedConnection(WebSocketConnection::Handlers handlers)
      : callbacks_(std::make_shared<Callbacks>(std::move(handlers))) {
    thread_ = std::thread([callbacks = callbacks_] { callbacks->failure("unsupported URL"); });
  }
  ~RefusedConnection() override {
    // Comes before the join: a failure not yet reported is dropped rather than delivered to an
    // owner that is going away.
    callbacks_->markClosedByOwner();
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  void sendText(std::string, std::function<void(bool, std::string)> completion) override {
    if (completion) completion(false, "The connection is closed.");
  }
  void close(int) override { callbacks_->markClosedByOwner(); }

 private:
  std::shared_ptr<Callbacks> callbacks_;
  std::thread thread_;
};

class BeastWebSocketFactory final : public WebSocketFactory {
 public:
  std::shared_ptr<WebSocketConnection> connect(const std::string& url,
                                               WebSocketConnection::Handlers handlers) override {
    auto address = hosts::parseServiceURL(url);
    if (!address || (address->scheme != "ws" && address->scheme != "wss"))
      return std::make_shared<RefusedConnection>(std::move(handlers));
    if (address->secure) return BeastConnection::open<true>(std::move(*address), std::move(handlers));
    return BeastConnection::open<false>(std::move(*address), std::move(handlers));
  }
};

// Not owned; null selects the Beast factory. The release store and acquire load let a thread that
// sees the pointer also see the factory fully built.
std::atomic<WebSocketFactory*> installedFactory{nullptr};

}  // namespace

WebSocketFactory& webSocketFactory() {
  static auto* beast = new BeastWebSocketFactory;
  WebSocketFactory* factory = installedFactory.load(std::memory_order_acquire);
  return factory ? *factory : *beast;
}

void installWebSocketFactory(WebSocketFactory* factory) {
  installedFactory.store(factory, std::memory_order_release);
}

}  // namespace brevants
