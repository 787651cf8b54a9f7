// The loopback listener: the accept loop, and the first step of every connection,
// which peeks at its first bytes to hand it to the HTTP routes or to the WebSocket
// pairing. A connection counts against the handshake limit until its HTTP request has
// been read or its hello accepted; routes run on the blocking pool within a limit of
// their own, and give their place back as soon as their client goes.
#include "bridge/server/listener.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <memory>
#include <optional>
#include <semaphore>
#include <stop_token>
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

#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "bridge/access.hpp"
#include "bridge/manager/core.hpp"
#include "bridge/manager/handle.hpp"
#include "bridge/server/handshake_limit.hpp"
#include "bridge/server/http_framing.hpp"
#include "bridge/server/session.hpp"

namespace postwren::bridge::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::bridge::server";
constexpr std::size_t kPeekBytes = 256;
// An HTTP request's head; a longer one is refused.
constexpr std::size_t kHttpHeadBytes = 262144;
constexpr std::size_t kReadChunkBytes = 65536;
// What an answer holds of a file it serves at a time.
constexpr std::size_t kFilePieceBytes = 65536;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// How often the accept loop looks again whether dropped connections have closed.
constexpr std::chrono::milliseconds kClosingPoll{2};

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
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        core.spawn_task([executor = std::optional(asio::get_associated_executor(*resume)), resume, work]() mutable {
          Result result = work();
          asio::post(*executor, [resume, result = std::move(result)]() mutable { (*resume)(std::move(result)); });
          // The executor and the handler belong to the io_context, which shutdown may
          // destroy as soon as this task is no longer counted: let go of them first.
          executor.reset();
          resume.reset();
        });
      },
      asio::use_awaitable, std::move(work));
}

// What the accept loop and its connections share.
struct ConnectionLimits {
  explicit ConnectionLimits(const manager::BridgeOptions& options)
      : handshakes(options.max_handshakes),
        route_requests(static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, options.max_route_requests))) {}
  HandshakeLimit handshakes;
  std::counting_semaphore<> route_requests;
};

// Counts an accepted connection against the handshake limit until `finish` or its
// end. Made by the accept loop; used on the connection's strand from then on. A drop
// ends the connection on that strand, unless its handshake finished before.
class HandshakeTicket {
 public:
  HandshakeTicket(const asio::any_io_executor& strand, HandshakeLimit& limit)
      : state_(std::make_shared<State>()), limit_(limit) {
    key_ = limit.admit([state = state_, strand] {
      asio::post(strand, [state] {
        if (state->finished) return;
        base::log::warn(kLogTarget, "extension bridge dropped the oldest connection still in its handshake");
        state->dropped = true;
        if (state->stream) end(*state->stream);
      });
    });
  }
  ~HandshakeTicket() { finish(); }
  HandshakeTicket(const HandshakeTicket&) = delete;
  HandshakeTicket& operator=(const HandshakeTicket&) = delete;

  // The connection's stream, which must outlive this ticket.
  void attach(beast::tcp_stream& stream) {
    state_->stream = &stream;
    if (state_->dropped) end(stream);
  }

  void finish() {
    if (state_->finished) return;
    state_->finished = true;
    state_->stream = nullptr;
    limit_.finish(key_);
  }

 private:
  // Closes the socket: its descriptor is free at once, and what the connection waits
  // for ends with "Operation canceled", so the connection task ends.
  static void end(beast::tcp_stream& stream) {
    beast::error_code ignored;
    stream.socket().close(ignored);
  }

  struct State {
    beast::tcp_stream* stream = nullptr;
    bool dropped = false;
    bool finished = false;
  };
  std::shared_ptr<State> state_;
  HandshakeLimit& limit_;
  std::uint64_t key_ = 0;
};

// One of the places for a request whose route runs on the blocking pool; held until
// the end of its scope.
class RouteSlot {
 public:
  explicit RouteSlot(std::counting_semaphore<>& slots) : slots_(slots.try_acquire() ? &slots : nullptr) {}
  ~RouteSlot() {
    if (slots_) slots_->release();
  }
  RouteSlot(const RouteSlot&) = delete;
  RouteSlot& operator=(const RouteSlot&) = delete;
  explicit operator bool() const { return slots_ != nullptr; }

 private:
  std::counting_semaphore<>* slots_;
};

using http_framing::plain_text;

manager::HttpResponse not_found() { return plain_text("404 Not Found", "not found"); }

// Appends what one read gives, at most `most` bytes.
asio::awaitable<beast::error_code> read_more(beast::tcp_stream& stream, std::string& bytes, std::size_t most) {
  std::size_t before = bytes.size();
  bytes.resize(before + most);
  auto [ec, n] = co_await stream.async_read_some(asio::buffer(bytes.data() + before, most), kTuple);
  bytes.resize(before + n);
  co_return ec;
}

// Up to `most` bytes of `fd` from `offset`; 0 at its end.
std::expected<std::size_t, std::error_code> read_at(int fd, char* into, std::size_t most, std::uint64_t offset) {
  while (true) {
    const ssize_t n = ::pread(fd, into, most, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(base::fs::last_error());
  }
}

// A served file's body, as long as the file was when it was opened, one piece at a
// time: read on the blocking pool, then written, so the answer holds one piece
// whatever the file's size. Every piece gets the handshake limit to go out, so a
// client that stops reading is let go. A file that has shrunk meanwhile ends the
// connection before its announced length, which the client sees.
asio::awaitable<std::optional<std::string>> write_file_body(beast::tcp_stream& stream, manager::Core& core,
                                                            const base::fs::OpenFile& file) {
  const auto length = static_cast<std::uint64_t>(file.metadata.st_size);
  auto piece = std::make_shared<std::string>(std::min<std::uint64_t>(kFilePieceBytes, length), '\0');
  for (std::uint64_t offset = 0; offset < length;) {
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(piece->size(), length - offset));
    auto read = [fd = file.fd.get(), piece, most, offset] { return read_at(fd, piece->data(), most, offset); };
    auto reading = on_blocking_pool(core, std::move(read));
    auto n = co_await std::move(reading);
    if (!n) co_return "http write body: " + n.error().message();
    if (*n == 0) co_return std::string("http write body: the file became shorter while it was sent");
    stream.expires_after(core.timings().handshake);
    if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(piece->data(), *n), kTuple); ec) {
      co_return "http write body: " + ec.message();
    }
    offset += *n;
  }
  co_return std::nullopt;
}

// Writes the answer and shuts the sending side down.
asio::awaitable<std::optional<std::string>> write_answer(beast::tcp_stream& stream, manager::Core& core,
                                                         const manager::HttpResponse& response) {
  const std::uint64_t length =
      response.file ? static_cast<std::uint64_t>(response.file->metadata.st_size) : response.body.size();
  std::string head = "HTTP/1.1 " + response.status + "\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + std::to_string(length) +
                     "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
  stream.expires_after(core.timings().handshake);
  if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(head), kTuple); ec) {
    co_return "http write header: " + ec.message();
  }
  if (response.file) {
    if (auto failure = co_await write_file_body(stream, core, *response.file)) co_return failure;
  } else {
    stream.expires_after(core.timings().handshake);
    if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(response.body), kTuple); ec) {
      co_return "http write body: " + ec.message();
    }
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  co_return std::nullopt;
}

// Returns when the client has ended its side of the connection or the connection has
// failed, after requesting `gone`; or when cancelled. What the client sends meanwhile
// is no request of this connection and is dropped.
asio::awaitable<void> until_client_leaves(tcp::socket& socket, std::stop_source& gone) {
  // A cancellation that comes between two reads is seen in the state, not thrown.
  co_await asio::this_coro::throw_if_cancelled(false);
  std::array<char, 512> dropped;
  while (true) {
    auto [ec, n] = co_await socket.async_receive(asio::buffer(dropped), kTuple);
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      gone.request_stop();
      co_return;
    }
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
  }
}

// Runs the routes for `request` on the blocking pool. While they run the client is
// watched: once it has gone (ended its side, as a browser that gives up does, or
// reset the connection) the routes are asked to stop waiting, and there is no
// answer. A client that ended its side before its request was complete
// (`client_ended`) still waits for its answer and is not watched.
asio::awaitable<std::optional<manager::HttpResponse>> answer_while_client_stays(beast::tcp_stream& stream,
                                                                                manager::Core& core,
                                                                                std::string request,
                                                                                bool client_ended) {
  std::stop_source client_gone;
  // Named, not temporaries of the co_await expression, which GCC 12 destroys twice.
  auto answer = [shared = core.shared_from_this(), request = std::move(request), stop = client_gone.get_token()] {
    auto bridge = manager::ExtensionBridgeHandle::borrow(shared);
    return shared->options().http_routes(bridge, request, stop).value_or(not_found());
  };
  auto answered = on_blocking_pool(core, std::move(answer));
  if (client_ended) co_return co_await std::move(answered);
  // Both end before this goes on: the routes run to their end (quickly, once asked
  // to stop), and the watch is cancelled when they answer first.
  auto watched = until_client_leaves(stream.socket(), client_gone);
  auto race = std::move(answered) || std::move(watched);
  auto first = co_await std::move(race);
  if (client_gone.stop_requested()) co_return std::nullopt;
  co_return std::move(std::get<0>(first));
}

// One request per connection: its head up to the blank line, then exactly the body
// that the head announces, all by `deadline`; one answer; the sending side shut down.
// A peer that ends its side before its head ended is answered on what it sent.
asio::awaitable<std::optional<std::string>> serve_http(beast::tcp_stream& stream, HandshakeTicket& handshake,
                                                       manager::Core& core, ConnectionLimits& limits,
                                                       std::chrono::steady_clock::time_point deadline) {
  std::string request;
  stream.expires_at(deadline);
  std::optional<std::size_t> head_length;
  bool ended = false;
  while (!ended && !(head_length = http_framing::head_length(request))) {
    if (request.size() >= kHttpHeadBytes) {
      const auto too_large = plain_text("431 Request Header Fields Too Large",
                                        "request head too large: at most " + std::to_string(kHttpHeadBytes) + " bytes");
      co_return co_await write_answer(stream, core, too_large);
    }
    auto ec = co_await read_more(stream, request, std::min(kReadChunkBytes, kHttpHeadBytes - request.size()));
    if (ec == asio::error::eof) {
      ended = true;
    } else if (ec) {
      co_return "http read: " + ec.message();
    }
  }
  const std::string_view head = std::string_view(request).substr(0, head_length.value_or(request.size()));

  auto origin = http_framing::header_value(head, "origin");
  if (origin && !origin->empty() && access::is_refused_origin(*origin)) {
    const auto forbidden = plain_text("403 Forbidden", "forbidden origin");
    co_return co_await write_answer(stream, core, forbidden);
  }
  if (head_length) {
    auto body = http_framing::body_of(head, core.options().max_http_body_bytes);
    if (!body) co_return co_await write_answer(stream, core, body.error());
    const std::size_t length = *head_length + body->length;
    if (body->expect_continue && request.size() < length) {
      if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(kContinue), kTuple); ec) {
        co_return "http write header: " + ec.message();
      }
    }
    while (request.size() < length) {
      auto ec = co_await read_more(stream, request, std::min(kReadChunkBytes, length - request.size()));
      if (ec == asio::error::eof) {
        const auto cut = plain_text("400 Bad Request", "request body ended early: Content-Length is " +
                                                           std::to_string(body->length));
        co_return co_await write_answer(stream, core, cut);
      }
      if (ec) co_return "http read: " + ec.message();
    }
    // Anything sent after the body is no request of this connection.
    request.resize(length);
  }
  handshake.finish();

  manager::HttpResponse response;
  if (!core.options().http_routes) {
    response = not_found();
  } else if (RouteSlot slot(limits.route_requests); !slot) {
    response = plain_text("503 Service Unavailable", "bridge busy: too many requests in progress");
  } else {
    auto answering = answer_while_client_stays(stream, core, std::move(request), ended);
    auto answer = co_await std::move(answering);
    if (!answer) co_return std::string("http client gone before the answer");
    response = std::move(*answer);
  }
  co_return co_await write_answer(stream, core, response);
}

asio::awaitable<std::optional<std::string>> handle_connection(beast::tcp_stream& stream, HandshakeTicket& handshake,
                                                              manager::Core& core, ConnectionLimits& limits) {
  auto deadline = std::chrono::steady_clock::now() + core.timings().handshake;

  // The peeked bytes stay in the socket for the HTTP read or the upgrade.
  std::array<char, kPeekBytes> peek{};
  asio::steady_timer timer(stream.get_executor(), deadline);
  auto first = co_await (stream.socket().async_receive(asio::buffer(peek), tcp::socket::message_peek, kTuple) ||
                         timer.async_wait(kTuple));
  if (first.index() == 1) co_return "peek: " + beast::error_code(asio::error::timed_out).message();
  auto [peek_error, n] = std::get<0>(first);
  if (peek_error && peek_error != asio::error::eof) co_return "peek: " + peek_error.message();
  std::string head = base::utf8::lossy(std::string_view(peek.data(), peek_error ? 0 : n));

  if (should_route_http(head)) co_return co_await serve_http(stream, handshake, core, limits, deadline);
  const std::function<void()> paired = [&handshake] { handshake.finish(); };
  co_return co_await serve_extension(stream, core, deadline, paired);
}

asio::awaitable<void> connection_task(tcp::socket socket, std::unique_ptr<HandshakeTicket> admitted,
                                      manager::Core& core, std::shared_ptr<ConnectionLimits> limits) {
  // The stream stays here for the whole connection, so a drop can reach it; the
  // ticket, declared after it, goes before it.
  beast::tcp_stream stream(std::move(socket));
  auto handshake = std::move(admitted);
  handshake->attach(stream);
  if (auto failure = co_await handle_connection(stream, *handshake, core, *limits)) {
    base::log::warn(kLogTarget, "extension bridge session ended: {}", *failure);
  }
}

// Accept errors after which accepting again can work: a lack of descriptors, buffers
// or memory, and the errors of a connection that failed before it was taken (which
// Linux reports from accept).
bool passes(const beast::error_code& ec) {
  constexpr int kPassing[] = {EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED, EPROTO, EPERM, EAGAIN, EINTR,
                              ENETDOWN, ENOPROTOOPT, EHOSTDOWN, ENONET, EHOSTUNREACH, EOPNOTSUPP, ENETUNREACH};
  return ec.category() == boost::system::system_category() &&
         std::find(std::begin(kPassing), std::end(kPassing), ec.value()) != std::end(kPassing);
}

bool out_of_descriptors(const beast::error_code& ec) {
  return ec.category() == boost::system::system_category() && (ec.value() == EMFILE || ec.value() == ENFILE);
}

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::uint16_t port,
                                  std::shared_ptr<ConnectionLimits> limits, manager::Core& core) {
  auto& io = static_cast<asio::io_context&>(acceptor->get_executor().context());
  asio::steady_timer pause(acceptor->get_executor());
  while (true) {
    // Dropped connections free their descriptors on their own strands. Until enough of
    // them have, new connections wait in the kernel's queue rather than take more.
    while (limits->handshakes.closing_backlog() && acceptor->is_open()) {
      pause.expires_after(kClosingPoll);
      co_await pause.async_wait(kTuple);
    }
    auto [ec, socket] = co_await acceptor->async_accept(asio::make_strand(io), kTuple);
    // The listener was closed (also while the loop paused below).
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) {
      base::log::error(kLogTarget, "extension bridge accept error: {}", ec.message());
      if (!passes(ec)) {
        beast::error_code ignored;
        acceptor->close(ignored);
        core.listener_failed("bridge accept failed on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
        co_return;
      }
      // The oldest connection still in its handshake makes room for the next one.
      if (out_of_descriptors(ec)) limits->handshakes.drop_oldest();
      pause.expires_after(core.timings().accept_retry);
      co_await pause.async_wait(kTuple);
      continue;
    }
    beast::error_code peer_error;
    auto peer = socket.remote_endpoint(peer_error);
    base::log::info(kLogTarget, "extension bridge connection from {}:{}", peer.address().to_string(), peer.port());
    auto executor = socket.get_executor();
    // Counted from here, in the order of arrival.
    auto handshake = std::make_unique<HandshakeTicket>(executor, limits->handshakes);
    asio::co_spawn(executor, connection_task(std::move(socket), std::move(handshake), core, limits),
                   log_task_failure);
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
  auto limits = std::make_shared<ConnectionLimits>(core.options());
  asio::co_spawn(executor, accept_loop(acceptor, local.port(), std::move(limits), core), log_task_failure);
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
