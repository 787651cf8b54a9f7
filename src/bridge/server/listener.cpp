// The loopback listener: the accept loop, and the first step of every connection,
// which peeks at its first bytes to hand it to the HTTP routes or to the WebSocket
// pairing.
#include "bridge/server/listener.hpp"

#include <array>
#include <cctype>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "bridge/access.hpp"
#include "bridge/manager/core.hpp"
#include "bridge/manager/handle.hpp"
#include "bridge/server/session.hpp"

namespace postwren::bridge::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::bridge::server";
constexpr std::size_t kPeekBytes = 256;
constexpr std::size_t kHttpRequestBytes = 262144;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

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

// Runs `work` as a task of the bridge on the blocking pool; the awaiting coroutine
// resumes with its result on its own executor.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> on_blocking_pool(manager::Core& core, Work work) {
  using Result = std::invoke_result_t<Work&>;
  return asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
      [&core](auto handler, Work work) {
        auto executor = asio::get_associated_executor(handler);
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        core.spawn_task([executor, resume, work]() mutable {
          Result result = work();
          asio::post(executor, [resume, result = std::move(result)]() mutable { (*resume)(std::move(result)); });
        });
      },
      asio::use_awaitable, std::move(work));
}

// The value of the first header line named `name` (ASCII case ignored), trimmed.
std::optional<std::string_view> header_value(std::string_view request, std::string_view name) {
  std::string_view head = request.substr(0, request.find("\r\n\r\n"));
  std::size_t line_start = head.find('\n');
  while (line_start != std::string_view::npos) {
    std::string_view rest = head.substr(line_start + 1);
    std::size_t line_end = rest.find('\n');
    std::string_view line = rest.substr(0, line_end);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view key = line.substr(0, colon);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
      bool same = key.size() == name.size();
      for (std::size_t i = 0; same && i < key.size(); ++i) {
        same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
          value.remove_suffix(1);
        }
        return value;
      }
    }
    if (line_end == std::string_view::npos) break;
    line_start += 1 + line_end;
  }
  return std::nullopt;
}

manager::HttpResponse not_found() { return {"404 Not Found", "text/plain; charset=utf-8", "not found"}; }

// One request per connection: read once, answer once, shut the sending side down.
asio::awaitable<std::optional<std::string>> serve_http(beast::tcp_stream& stream, manager::Core& core,
                                                       std::chrono::steady_clock::time_point deadline) {
  std::string request(kHttpRequestBytes, '\0');
  stream.expires_at(deadline);
  auto [read_error, n] = co_await stream.async_read_some(asio::buffer(request), kTuple);
  if (read_error && read_error != asio::error::eof) co_return "http read: " + read_error.message();
  request.resize(read_error ? 0 : n);

  manager::HttpResponse response;
  auto origin = header_value(request, "origin");
  if (origin && !origin->empty() && access::is_refused_origin(*origin)) {
    response = {"403 Forbidden", "text/plain; charset=utf-8", "forbidden origin"};
  } else if (!core.options().http_routes) {
    response = not_found();
  } else {
    // Named, not temporaries of the co_await expression, which GCC 12 destroys twice.
    auto answer = [shared = core.shared_from_this(), request = std::move(request)] {
      auto bridge = manager::ExtensionBridgeHandle::borrow(shared);
      return shared->options().http_routes(bridge, request).value_or(not_found());
    };
    auto answered = on_blocking_pool(core, std::move(answer));
    response = co_await std::move(answered);
  }

  std::string head = "HTTP/1.1 " + response.status + "\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) +
                     "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
  stream.expires_after(core.timings().handshake);
  if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(head), kTuple); ec) {
    co_return "http write header: " + ec.message();
  }
  stream.expires_after(core.timings().handshake);
  if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(response.body), kTuple); ec) {
    co_return "http write body: " + ec.message();
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  co_return std::nullopt;
}

asio::awaitable<std::optional<std::string>> handle_connection(tcp::socket socket, manager::Core& core) {
  auto deadline = std::chrono::steady_clock::now() + core.timings().handshake;
  beast::tcp_stream stream(std::move(socket));

  // The peeked bytes stay in the socket for the HTTP read or the upgrade.
  std::array<char, kPeekBytes> peek{};
  asio::steady_timer timer(stream.get_executor(), deadline);
  auto first = co_await (stream.socket().async_receive(asio::buffer(peek), tcp::socket::message_peek, kTuple) ||
                         timer.async_wait(kTuple));
  if (first.index() == 1) co_return "peek: " + beast::error_code(asio::error::timed_out).message();
  auto [peek_error, n] = std::get<0>(first);
  if (peek_error && peek_error != asio::error::eof) co_return "peek: " + peek_error.message();
  std::string head = base::utf8::lossy(std::string_view(peek.data(), peek_error ? 0 : n));

  if (should_route_http(head)) co_return co_await serve_http(stream, core, deadline);
  co_return co_await serve_extension(std::move(stream), core, deadline);
}

asio::awaitable<void> connection_task(tcp::socket socket, manager::Core& core) {
  if (auto failure = co_await handle_connection(std::move(socket), core)) {
    base::log::warn(kLogTarget, "extension bridge session ended: {}", *failure);
  }
}

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, manager::Core& core) {
  auto& io = static_cast<asio::io_context&>(acceptor->get_executor().context());
  while (true) {
    auto [ec, socket] = co_await acceptor->async_accept(asio::make_strand(io), kTuple);
    if (ec == asio::error::operation_aborted) co_return;  // the listener was closed
    if (ec) {
      base::log::error(kLogTarget, "extension bridge accept error: {}", ec.message());
      beast::error_code ignored;
      acceptor->close(ignored);
      co_return;
    }
    beast::error_code peer_error;
    auto peer = socket.remote_endpoint(peer_error);
    base::log::info(kLogTarget, "extension bridge connection from {}:{}", peer.address().to_string(), peer.port());
    auto executor = socket.get_executor();
    asio::co_spawn(executor, connection_task(std::move(socket), core), log_task_failure);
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
    Runtime& runtime, std::uint16_t port, manager::Core& core,
    const std::function<void(std::uint16_t bound)>& on_bound) {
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
  auto local = acceptor->local_endpoint(ec);
  if (ec) return std::unexpected("bridge local_addr: " + ec.message());
  on_bound(local.port());
  auto executor = acceptor->get_executor();
  asio::co_spawn(executor, accept_loop(acceptor, core), log_task_failure);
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
