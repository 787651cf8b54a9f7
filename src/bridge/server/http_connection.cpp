// The HTTP half of a connection. Routes run on the blocking pool within a limit of
// their own, and give their place back as soon as their client goes.
#include "bridge/server/http_connection.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <memory>
#include <semaphore>
#include <stop_token>

#include "base/fs.hpp"
#include "bridge/access.hpp"
#include "bridge/server/await_tuple.hpp"
#include "bridge/server/connection_ticket.hpp"
#include "bridge/server/host.hpp"
#include "bridge/server/http_framing.hpp"

namespace postwren::bridge::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// An HTTP request's head; a longer one is refused.
constexpr std::size_t kHttpHeadBytes = 262144;
constexpr std::size_t kReadChunkBytes = 65536;
// What an answer holds of a file it serves at a time.
constexpr std::size_t kFilePieceBytes = 65536;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

using http_framing::plain_text;

HttpResponse not_found() { return plain_text("404 Not Found", "not found"); }

// Runs `work` as a task of the bridge on the blocking pool; the awaiting coroutine
// resumes with its result on its own executor.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> on_blocking_pool(Host& host, Work work) {
  using Result = std::invoke_result_t<Work&>;
  return asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
      [&host](auto handler, Work work) {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        host.spawn_task([executor = std::optional(asio::get_associated_executor(*resume)), resume, work]() mutable {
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
asio::awaitable<std::optional<std::string>> write_file_body(beast::tcp_stream& stream, Host& host,
                                                            const base::fs::OpenFile& file) {
  const auto length = static_cast<std::uint64_t>(file.metadata.st_size);
  auto piece = std::make_shared<std::string>(std::min<std::uint64_t>(kFilePieceBytes, length), '\0');
  for (std::uint64_t offset = 0; offset < length;) {
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(piece->size(), length - offset));
    auto read = [fd = file.fd.get(), piece, most, offset] { return read_at(fd, piece->data(), most, offset); };
    auto reading = on_blocking_pool(host, std::move(read));
    auto n = co_await std::move(reading);
    if (!n) co_return "http write body: " + n.error().message();
    if (*n == 0) co_return std::string("http write body: the file became shorter while it was sent");
    stream.expires_after(host.connection_timings().handshake);
    if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(piece->data(), *n), kTuple); ec) {
      co_return "http write body: " + ec.message();
    }
    offset += *n;
  }
  co_return std::nullopt;
}

// Writes the answer and shuts the sending side down.
asio::awaitable<std::optional<std::string>> write_answer(beast::tcp_stream& stream, Host& host,
                                                         const HttpResponse& response) {
  const std::uint64_t length =
      response.file ? static_cast<std::uint64_t>(response.file->metadata.st_size) : response.body.size();
  std::string head = "HTTP/1.1 " + response.status + "\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + std::to_string(length) +
                     "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
  stream.expires_after(host.connection_timings().handshake);
  if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(head), kTuple); ec) {
    co_return "http write header: " + ec.message();
  }
  if (response.file) {
    if (auto failure = co_await write_file_body(stream, host, *response.file)) co_return failure;
  } else {
    stream.expires_after(host.connection_timings().handshake);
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

// Runs the routes on the blocking pool. While they run the client is
// watched: once it has gone (ended its side, as a browser that gives up does, or
// reset the connection) the routes are asked to stop waiting, and there is no
// answer. A client that ended its side before its request was complete
// (`client_ended`) still waits for its answer and is not watched.
asio::awaitable<std::optional<HttpResponse>> answer_while_client_stays(beast::tcp_stream& stream, Host& host,
                                                                       Host::HttpAnswer routes, bool client_ended) {
  std::stop_source client_gone;
  // Named, not temporaries of the co_await expression, which GCC 12 destroys twice.
  auto answer = [routes = std::move(routes), stop = client_gone.get_token()] {
    return routes(stop).value_or(not_found());
  };
  auto answered = on_blocking_pool(host, std::move(answer));
  if (client_ended) co_return co_await std::move(answered);
  // Both end before this goes on: the routes run to their end (quickly, once asked
  // to stop), and the watch is cancelled when they answer first.
  auto watched = until_client_leaves(stream.socket(), client_gone);
  auto race = std::move(answered) || std::move(watched);
  auto first = co_await std::move(race);
  if (client_gone.stop_requested()) co_return std::nullopt;
  co_return std::move(std::get<0>(first));
}

}  // namespace

// A peer that ends its side before its head ended is answered on what it sent.
asio::awaitable<std::optional<std::string>> serve_http(beast::tcp_stream& stream, Host& host,
                                                       ConnectionTicket& handshake, ConnectionLimits& limits,
                                                       std::chrono::steady_clock::time_point deadline) {
  std::string bytes;
  stream.expires_at(deadline);
  std::optional<std::size_t> head_length;
  bool ended = false;
  while (!ended && !(head_length = http_framing::head_length(bytes))) {
    if (bytes.size() >= kHttpHeadBytes) {
      const auto too_large = plain_text("431 Request Header Fields Too Large",
                                        "request head too large: at most " + std::to_string(kHttpHeadBytes) + " bytes");
      co_return co_await write_answer(stream, host, too_large);
    }
    auto ec = co_await read_more(stream, bytes, std::min(kReadChunkBytes, kHttpHeadBytes - bytes.size()));
    if (ec == asio::error::eof) {
      ended = true;
    } else if (ec) {
      co_return "http read: " + ec.message();
    }
  }
  HttpRequest request = http_framing::parse_head(std::string_view(bytes).substr(0, head_length.value_or(bytes.size())));

  auto origin = request.header("origin");
  if (origin && !origin->empty() && access::is_refused_origin(*origin)) {
    const auto forbidden = plain_text("403 Forbidden", "forbidden origin");
    co_return co_await write_answer(stream, host, forbidden);
  }
  if (head_length) {
    auto body = http_framing::body_of(request, host.limits().max_http_body_bytes);
    if (!body) co_return co_await write_answer(stream, host, body.error());
    const std::size_t length = *head_length + body->length;
    if (body->expect_continue && bytes.size() < length) {
      if (auto [ec, written] = co_await asio::async_write(stream, asio::buffer(kContinue), kTuple); ec) {
        co_return "http write header: " + ec.message();
      }
    }
    while (bytes.size() < length) {
      auto ec = co_await read_more(stream, bytes, std::min(kReadChunkBytes, length - bytes.size()));
      if (ec == asio::error::eof) {
        const auto cut = plain_text("400 Bad Request",
                                    "request body ended early: Content-Length is " + std::to_string(body->length));
        co_return co_await write_answer(stream, host, cut);
      }
      if (ec) co_return "http read: " + ec.message();
    }
    // Anything sent after the body is no request of this connection.
    request.body = bytes.substr(*head_length, body->length);
  }
  handshake.finish();

  HttpResponse response;
  auto routes = host.http_answer(std::move(request));
  if (!routes) {
    response = not_found();
  } else if (RouteSlot slot(limits.route_requests); !slot) {
    response = plain_text("503 Service Unavailable", "bridge busy: too many requests in progress");
  } else {
    auto answering = answer_while_client_stays(stream, host, std::move(routes), ended);
    auto answer = co_await std::move(answering);
    if (!answer) co_return std::string("http client gone before the answer");
    response = std::move(*answer);
  }
  ConnectionTicket answering(stream.get_executor(), limits.answers,
                             "extension bridge dropped the oldest HTTP answer still being written");
  answering.attach(stream);
  co_return co_await write_answer(stream, host, response);
}

}  // namespace postwren::bridge::server
