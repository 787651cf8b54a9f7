// The extension's WebSocket connection: the upgrade, the pairing hello, and the
// session loop, which writes what the bridge queues, hands every message the extension
// sends to the bridge, and keeps the link alive with pings.
#include "bridge/server/session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <random>

#include "base/log.hpp"
#include "base/timestamp.hpp"
#include "bridge/access.hpp"
#include "bridge/server/await_tuple.hpp"
#include "bridge/server/host.hpp"
#include "bridge/server/log_target.hpp"

namespace postwren::bridge::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using WebSocket = websocket::stream<beast::tcp_stream&>;
using protocol::ServerMessage;

namespace {

// "5s", "90s", "250ms": how the keep-alive warnings name their limit.
std::string compact_duration(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

// How a first frame that is not text is named in "expected-hello-text, got {frame}".
std::string describe_close(const websocket::close_reason& reason) {
  if (reason.code == websocket::close_code::none) return "Close(None)";
  return "Close(" + std::to_string(reason.code) + " \"" + std::string(reason.reason.c_str()) + "\")";
}

// Coroutines here take their arguments as named objects: GCC 12 destroys temporaries
// created inside a co_await expression twice.
asio::awaitable<beast::error_code> write_frame(WebSocket& ws, const std::string& frame) {
  auto [ec, written] = co_await ws.async_write(asio::buffer(frame), kTuple);
  co_return ec;
}

// Writes frames to a paired extension, each within the session's inactivity limit: an
// extension that takes nothing for that long is gone (a suspended browser), and the
// keep-alive rule cannot see it while a write waits. The socket is closed then, which
// ends the write and with it the session.
class FrameWriter {
 public:
  FrameWriter(WebSocket& ws, std::chrono::milliseconds limit) : ws_(ws), limit_(limit), deadline_(ws.get_executor()) {}

  // The write's error; beast::error::timeout when the limit passed first.
  asio::awaitable<beast::error_code> write(const std::string& frame) {
    // One watch per write, so that an expiry handled late finds its write over.
    auto watch = std::make_shared<Watch>();
    deadline_.expires_after(limit_);
    deadline_.async_wait([watch, &socket = beast::get_lowest_layer(ws_).socket()](beast::error_code ec) {
      if (ec || !watch->writing) return;
      watch->expired = true;
      beast::error_code ignored;
      socket.close(ignored);
    });
    auto ec = co_await write_frame(ws_, frame);
    watch->writing = false;
    deadline_.cancel();
    if (watch->expired) {
      base::log::warn(kLogTarget, "extension bridge write not taken within {}, closing session",
                      compact_duration(limit_));
      co_return beast::error::timeout;
    }
    co_return ec;
  }

 private:
  // Shared with the deadline's handler, which runs on the connection's strand.
  struct Watch {
    bool writing = true;
    bool expired = false;
  };
  WebSocket& ws_;
  const std::chrono::milliseconds limit_;
  asio::steady_timer deadline_;
};

// Answers a refused hello and closes the connection; failures change nothing.
asio::awaitable<void> refuse(WebSocket& ws, const ServerMessage::HelloErr& refusal) {
  std::string frame = protocol::write(ServerMessage{refusal});
  if (auto ec = co_await write_frame(ws, frame); !ec)
    co_await ws.async_close(websocket::close_code::policy_error, kTuple);
}

// The pairing hello, the first message of the connection.
struct Hello {
  std::optional<Pairing> pairing;
  std::optional<std::string> failure;
};

enum class FirstControl { None, Ping, Pong };

asio::awaitable<Hello> read_hello(WebSocket& ws, Host& host, const std::function<void()>& wake_session) {
  FirstControl control = FirstControl::None;
  std::string control_payload;
  // Control frames never end a read in Beast (it answers pings itself), so one that
  // comes before the first message stops the read by closing the socket; one inside
  // a fragmented message is left to Beast. The close runs later on the strand: it
  // touches the stream only while this read still runs, which `reading` tells.
  auto reading = std::make_shared<bool>(true);
  ws.control_callback([&, reading](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close || control != FirstControl::None || !ws.is_message_done()) return;
    control = kind == websocket::frame_type::ping ? FirstControl::Ping : FirstControl::Pong;
    control_payload = std::string(payload);
    asio::post(ws.get_executor(), [reading, &ws] {
      if (!*reading) return;
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
    });
  });
  beast::get_lowest_layer(ws).expires_after(host.connection_timings().hello);
  // Until the token has been checked, a message may be no longer than a hello needs:
  // the read fails once the buffer is full, before the rest has been read, and the
  // connection ends at once.
  beast::flat_buffer buffer(kHelloMessageMaxBytes);
  auto [ec, n] = co_await ws.async_read(buffer, kTuple);
  *reading = false;
  ws.control_callback();

  if (control == FirstControl::Ping) co_return Hello{{}, "expected-hello"};
  if (control == FirstControl::Pong) co_return Hello{{}, "expected-hello-text, got Pong(\"" + control_payload + "\")"};
  if (ec == beast::error::timeout) co_return Hello{{}, "hello-timeout"};
  if (ec == websocket::error::closed) co_return Hello{{}, "expected-hello-text, got " + describe_close(ws.reason())};
  if (ec == asio::error::eof) co_return Hello{{}, "connection-closed-before-hello"};
  if (ec == websocket::error::buffer_overflow) {
    co_return Hello{{}, "hello parse: message larger than " + std::to_string(kHelloMessageMaxBytes) + " bytes"};
  }
  if (ec) co_return Hello{{}, "ws read: " + ec.message()};
  if (!ws.got_text()) co_return Hello{{}, "expected-hello-text, got Binary(" + std::to_string(n) + " bytes)"};

  auto message = protocol::read_client_message(beast::buffers_to_string(buffer.data()));
  if (!message) co_return Hello{{}, "hello parse: " + message.error().message()};
  auto* hello = std::get_if<protocol::ClientMessage::Hello>(&message->body);
  if (!hello) {
    const ServerMessage::HelloErr refusal{"expected-hello", "first message must be hello"};
    co_await refuse(ws, refusal);
    co_return Hello{{}, refusal.code};
  }
  auto accepted = host.accept_hello(*hello, wake_session);
  if (!accepted) {
    const ServerMessage::HelloErr& refusal = accepted.error();
    co_await refuse(ws, refusal);
    co_return Hello{{}, refusal.code};
  }
  co_return Hello{std::move(*accepted), {}};
}

// The running session. Each round takes one ready source, starting at a random one of
// the three (outgoing queue, received frame, keep-alive tick) so a busy source never
// starves the others, and sleeps until one is ready when none is.
class Session {
 public:
  Session(WebSocket& ws, FrameWriter& writer, Host& host, Pairing pairing, std::shared_ptr<asio::steady_timer> wake)
      : ws_(ws),
        writer_(writer),
        host_(host),
        pairing_(std::move(pairing)),
        wake_(std::move(wake)),
        reader_gate_(ws.get_executor()) {}

  asio::awaitable<void> run() {
    auto now = Clock::now();
    last_activity_ = now;
    next_tick_ = now;  // the first tick comes at once
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      // Beast answers pings itself; a ping counts as a sign of life, a pong does not.
      if (kind == websocket::frame_type::ping) mark_activity();
    });
    asio::co_spawn(ws_.get_executor(), read_frames(), [this](std::exception_ptr) {
      reader_done_ = true;
      wake_->cancel();
    });
    while (co_await round()) {
    }
    // Stop the reader and wait for it: it uses the stream this frame owns.
    stopping_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    reader_gate_.cancel();
    while (!reader_done_) {
      wake_->expires_at(Clock::time_point::max());
      co_await wake_->async_wait(kTuple);
    }
    ws_.control_callback();
  }

 private:
  enum class Source { Outgoing, Inbound, Tick };

  // Handles one ready source; false when the session ends.
  asio::awaitable<bool> round() {
    static thread_local std::minstd_rand random(std::random_device{}());
    int start = static_cast<int>(random() % 3);
    for (int i = 0; i < 3; ++i) {
      switch (static_cast<Source>((start + i) % 3)) {
        case Source::Outgoing: {
          std::string frame;
          auto next = pairing_.outbox->take(frame);
          if (next == Outbox::Next::Closed) co_return false;
          if (next == Outbox::Next::Message) co_return co_await send(frame);
          break;
        }
        case Source::Inbound:
          if (inbound_) co_return receive();
          if (inbound_end_) co_return end_of_stream();
          break;
        case Source::Tick:
          if (Clock::now() >= next_tick_) co_return co_await tick();
          break;
      }
    }
    if (pairing_.outbox->arm_wake()) {
      wake_->expires_at(next_tick_);
      co_await wake_->async_wait(kTuple);
    }
    co_return true;
  }

  asio::awaitable<bool> send(const std::string& frame) { co_return !co_await writer_.write(frame); }

  bool receive() {
    std::string text = std::move(*inbound_);
    inbound_.reset();
    reader_gate_.cancel();
    mark_activity();
    auto message = protocol::read_client_message(text);
    if (!message) {
      base::log::warn(kLogTarget, "bridge bad client message: {}", message.error().message());
      return true;
    }
    host_.handle_client_message(std::move(*message));
    return true;
  }

  bool end_of_stream() {
    auto ec = *inbound_end_;
    if (ec != websocket::error::closed && ec != asio::error::eof) {
      base::log::warn(kLogTarget, "bridge ws error: {}", ec.message());
    }
    return false;
  }

  asio::awaitable<bool> tick() {
    const auto& timings = host_.connection_timings();
    auto now = Clock::now();
    if (ping_sent_ && now - *ping_sent_ > timings.pong) {
      base::log::warn(kLogTarget, "extension bridge pong timeout ({}), closing session",
                      compact_duration(timings.pong));
      co_return false;
    }
    if (now - last_activity_ > timings.inactivity) {
      base::log::warn(kLogTarget, "extension bridge client inactive for {}, closing session",
                      compact_duration(timings.inactivity));
      co_return false;
    }
    auto ts = static_cast<std::uint64_t>(base::timestamp::now_unix_millis());
    std::string frame = protocol::write(ServerMessage{ServerMessage::Ping{ts}});
    if (!co_await send(frame)) co_return false;
    ping_sent_ = Clock::now();
    // A late tick moves the following ones instead of bunching them.
    next_tick_ = Clock::now() + timings.tick;
    co_return true;
  }

  void mark_activity() {
    last_activity_ = Clock::now();
    ping_sent_.reset();
  }

  // Reads frames one at a time and hands each text frame to the loop, waiting until
  // the loop took it. Binary frames are dropped here.
  asio::awaitable<void> read_frames() {
    while (!stopping_) {
      beast::flat_buffer buffer;
      auto [ec, n] = co_await ws_.async_read(buffer, kTuple);
      if (stopping_) break;
      if (ec) {
        inbound_end_ = ec;
        wake_->cancel();
        break;
      }
      if (!ws_.got_text()) continue;
      inbound_ = beast::buffers_to_string(buffer.data());
      wake_->cancel();
      reader_gate_.expires_at(Clock::time_point::max());
      co_await reader_gate_.async_wait(kTuple);
    }
  }

  WebSocket& ws_;
  FrameWriter& writer_;
  Host& host_;
  Pairing pairing_;
  std::shared_ptr<asio::steady_timer> wake_;
  asio::steady_timer reader_gate_;
  std::optional<std::string> inbound_;
  std::optional<beast::error_code> inbound_end_;
  bool stopping_ = false;
  bool reader_done_ = false;
  Clock::time_point last_activity_;
  std::optional<Clock::time_point> ping_sent_;
  Clock::time_point next_tick_;
};

}  // namespace

asio::awaitable<std::optional<std::string>> serve_extension(beast::tcp_stream& stream, Host& host,
                                                            Clock::time_point deadline,
                                                            const std::function<void()>& paired) {
  WebSocket ws(stream);
  auto& transport = beast::get_lowest_layer(ws);

  beast::flat_buffer buffer;
  http::request<http::empty_body> upgrade;
  transport.expires_at(deadline);
  if (auto [ec, n] = co_await http::async_read(transport, buffer, upgrade, kTuple); ec) {
    co_return "ws handshake: " + ec.message();
  }
  std::string origin(upgrade[http::field::origin]);
  if (!origin.empty() && access::is_refused_origin(origin)) {
    http::response<http::string_body> refusal{http::status::forbidden, upgrade.version()};
    refusal.set(http::field::content_type, "text/plain; charset=utf-8");
    refusal.keep_alive(false);
    refusal.body() = "forbidden origin";
    refusal.prepare_payload();
    co_await http::async_write(transport, refusal, kTuple);
    co_return "ws handshake: origin not allowed: " + origin;
  }
  // The session keeps itself alive and bounds its own writes; the socket's timer bounds
  // only the handshake.
  ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
  ws.read_message_max(host.limits().max_message_bytes);
  if (auto [ec] = co_await ws.async_accept(upgrade, kTuple); ec) co_return "ws handshake: " + ec.message();

  auto wake = std::make_shared<asio::steady_timer>(ws.get_executor());
  std::function<void()> wake_session = [wake, executor = ws.get_executor()] {
    asio::post(executor, [wake] { wake->cancel(); });
  };
  Hello hello = co_await read_hello(ws, host, wake_session);
  if (hello.failure) co_return hello.failure;
  Pairing pairing = std::move(*hello.pairing);
  paired();

  transport.expires_never();
  FrameWriter writer(ws, host.connection_timings().inactivity);
  std::string hello_ok = protocol::write(ServerMessage{ServerMessage::HelloOk{protocol::kProtocolVersion}});
  if (auto ec = co_await writer.write(hello_ok); ec) {
    host.session_ended(pairing.epoch);
    co_return "send hello.ok: " + ec.message();
  }
  host.session_started(pairing.epoch);
  std::uint64_t epoch = pairing.epoch;
  Session session(ws, writer, host, std::move(pairing), wake);
  co_await session.run();
  host.session_ended(epoch);
  co_return std::nullopt;
}

}  // namespace postwren::bridge::server
