// The loopback listener: the accept loop, and the first step of every connection,
// which peeks at its first bytes to hand it to the HTTP side or to the WebSocket
// pairing. A connection counts against the handshake limit until its HTTP request has
// been read or its hello accepted, and an HTTP answer against the answer limit while
// it is written; no connection is accepted while the program is short of descriptors.
#include "bridge/server/listener.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cerrno>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "bridge/server/await_tuple.hpp"
#include "bridge/server/connection_limit.hpp"
#include "bridge/server/connection_ticket.hpp"
#include "bridge/server/host.hpp"
#include "bridge/server/http_connection.hpp"
#include "bridge/server/log_target.hpp"
#include "bridge/server/session.hpp"

namespace postwren::bridge::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t kPeekBytes = 256;
// How often the accept loop looks again whether dropped connections have closed.
constexpr std::chrono::milliseconds kClosingPoll{2};

// The top of every detached task: an exception is a fault of ours, logged, never fatal.
void log_task_failure(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    base::log::error(kLogTarget, "extension bridge task failed: {}", e.what());
  } catch (...) {
    base::log::error(kLogTarget, "extension bridge task failed");
  }
}

asio::awaitable<std::optional<std::string>> handle_connection(beast::tcp_stream& stream, ConnectionTicket& handshake,
                                                              Host& host, ConnectionLimits& limits) {
  auto deadline = std::chrono::steady_clock::now() + host.connection_timings().handshake;

  // The peeked bytes stay in the socket for the HTTP read or the upgrade.
  std::array<char, kPeekBytes> peek{};
  asio::steady_timer timer(stream.get_executor(), deadline);
  auto first = co_await (stream.socket().async_receive(asio::buffer(peek), tcp::socket::message_peek, kTuple) ||
                         timer.async_wait(kTuple));
  if (first.index() == 1) co_return "peek: " + beast::error_code(asio::error::timed_out).message();
  auto [peek_error, n] = std::get<0>(first);
  if (peek_error && peek_error != asio::error::eof) co_return "peek: " + peek_error.message();
  std::string head = base::utf8::lossy(std::string_view(peek.data(), peek_error ? 0 : n));

  if (should_route_http(head)) co_return co_await serve_http(stream, host, handshake, limits, deadline);
  const std::function<void()> paired = [&handshake] { handshake.finish(); };
  co_return co_await serve_extension(stream, host, deadline, paired);
}

asio::awaitable<void> connection_task(tcp::socket socket, std::unique_ptr<ConnectionTicket> admitted, Host& host,
                                      std::shared_ptr<ConnectionLimits> limits) {
  // The stream stays here for the whole connection, so a drop can reach it; the
  // ticket, declared after it, goes before it.
  beast::tcp_stream stream(std::move(socket));
  auto handshake = std::move(admitted);
  handshake->attach(stream);
  if (auto failure = co_await handle_connection(stream, *handshake, host, *limits)) {
    base::log::warn(kLogTarget, "extension bridge session ended: {}", *failure);
  }
}

// Accept errors after which accepting again can work: a lack of descriptors, buffers
// or memory, and the errors of a connection that failed before it was taken (which
// Linux reports from accept).
bool passes(const beast::error_code& ec) {
  constexpr int kPassing[] = {EMFILE, ENFILE,       ENOBUFS,    ENOMEM,     ECONNABORTED, EPROTO,
                              EPERM,  EAGAIN,       EINTR,      ENETDOWN,   ENOPROTOOPT,  EHOSTDOWN,
                              ENONET, EHOSTUNREACH, EOPNOTSUPP, ENETUNREACH};
  return ec.category() == boost::system::system_category() &&
         std::find(std::begin(kPassing), std::end(kPassing), ec.value()) != std::end(kPassing);
}

bool out_of_descriptors(const beast::error_code& ec) {
  return ec.category() == boost::system::system_category() && (ec.value() == EMFILE || ec.value() == ENFILE);
}

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::uint16_t port,
                                  std::shared_ptr<ConnectionLimits> limits, Host& host) {
  auto& io = static_cast<asio::io_context&>(acceptor->get_executor().context());
  asio::steady_timer pause(acceptor->get_executor());
  bool short_of_descriptors = false;
  while (true) {
    // Dropped connections free their descriptors on their own strands. Until enough of
    // them have, new connections wait in the kernel's queue rather than take more.
    while ((limits->handshakes.closing_backlog() || limits->answers.closing_backlog()) && acceptor->is_open()) {
      pause.expires_after(kClosingPoll);
      co_await pause.async_wait(kTuple);
    }
    // A connection is taken only once one waits, so that the room for it is judged
    // then: while the program is short of descriptors, its own files come first and
    // the connection waits in the kernel's queue.
    auto [wait_error] = co_await acceptor->async_wait(tcp::acceptor::wait_read, kTuple);
    // The listener was closed (also while the loop paused below).
    if (wait_error == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (!wait_error && !limits->descriptors.has_room()) {
      if (!std::exchange(short_of_descriptors, true)) {
        base::log::warn(kLogTarget, "extension bridge stops accepting: fewer than {} file descriptors free",
                        limits->descriptors.reserved());
      }
      pause.expires_after(host.connection_timings().accept_retry);
      co_await pause.async_wait(kTuple);
      continue;
    }
    if (std::exchange(short_of_descriptors, false)) {
      base::log::info(kLogTarget, "extension bridge accepts connections again");
    }
    beast::error_code ec = wait_error;
    tcp::socket socket(asio::make_strand(io));
    if (!ec) acceptor->accept(socket, ec);
    // Its peer gave up before it was taken.
    if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
    if (ec) {
      base::log::error(kLogTarget, "extension bridge accept error: {}", ec.message());
      if (!passes(ec)) {
        beast::error_code ignored;
        acceptor->close(ignored);
        host.listener_failed("bridge accept failed on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
        co_return;
      }
      // The oldest connection still in its handshake, or else the oldest answer being
      // written, makes room for the next one.
      if (out_of_descriptors(ec) && !limits->handshakes.drop_oldest()) limits->answers.drop_oldest();
      pause.expires_after(host.connection_timings().accept_retry);
      co_await pause.async_wait(kTuple);
      continue;
    }
    beast::error_code peer_error;
    auto peer = socket.remote_endpoint(peer_error);
    base::log::info(kLogTarget, "extension bridge connection from {}:{}", peer.address().to_string(), peer.port());
    auto executor = socket.get_executor();
    // Counted from here, in the order of arrival.
    auto handshake = std::make_unique<ConnectionTicket>(
        executor, limits->handshakes, "extension bridge dropped the oldest connection still in its handshake");
    asio::co_spawn(executor, connection_task(std::move(socket), std::move(handshake), host, limits), log_task_failure);
  }
}

}  // namespace

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;
  std::once_flag stopped;
};

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>()) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) {
    impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->work.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads) t.join();
  });
}

struct Listener::Impl {
  std::shared_ptr<tcp::acceptor> acceptor;
};

Listener::Listener(std::unique_ptr<Impl> impl, std::uint16_t port) : impl_(std::move(impl)), port_(port) {}

Listener::~Listener() {
  // The acceptor belongs to its strand: close it there, and wait, so the port is free
  // when this returns.
  auto acceptor = impl_->acceptor;
  auto& io = static_cast<asio::io_context&>(acceptor->get_executor().context());
  if (io.stopped()) return;
  std::promise<void> closed;
  auto done = closed.get_future();
  asio::post(acceptor->get_executor(), [acceptor, &closed] {
    beast::error_code ignored;
    acceptor->close(ignored);
    closed.set_value();
  });
  done.wait();
}

std::expected<std::unique_ptr<Listener>, std::string> spawn_listener(
    Runtime& runtime, std::uint16_t port, Host& host, const std::function<void(std::uint16_t bound)>& on_bound) {
  auto& io = runtime.impl().io;
  auto acceptor = std::make_shared<tcp::acceptor>(asio::make_strand(io));
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  auto bind_failed = [&](const beast::error_code& ec) {
    return std::unexpected("bridge bind failed on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  };
  beast::error_code ec;
  if (acceptor->open(endpoint.protocol(), ec); ec) return bind_failed(ec);
  if (acceptor->set_option(tcp::acceptor::reuse_address(true), ec); ec) return bind_failed(ec);
  if (acceptor->bind(endpoint, ec); ec) return bind_failed(ec);
  if (acceptor->listen(asio::socket_base::max_listen_connections, ec); ec) return bind_failed(ec);
  // The accept loop takes a connection once one waits; one whose peer has gone
  // meanwhile must not make it block.
  if (acceptor->non_blocking(true, ec); ec) return bind_failed(ec);
  auto local = acceptor->local_endpoint(ec);
  if (ec) return std::unexpected("bridge local_addr: " + ec.message());
  on_bound(local.port());
  auto executor = acceptor->get_executor();
  auto limits = std::make_shared<ConnectionLimits>(host.limits());
  asio::co_spawn(executor, accept_loop(acceptor, local.port(), std::move(limits), host), log_task_failure);
  return std::make_unique<Listener>(std::make_unique<Listener::Impl>(Listener::Impl{acceptor}), local.port());
}

bool should_route_http(std::string_view head) {
  if (head.size() < 4) return false;
  if (!head.starts_with("GET ") && !head.starts_with("POST ")) return false;
  for (std::string_view marker : {"/adapters.iife.js", "/adapters.sha256", "/plugins/", "/__postwren/"}) {
    if (head.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace postwren::bridge::server
