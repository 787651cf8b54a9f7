/*
 * Plays the client side of a WebSocket connection inside the test process. The test's thread posts
 * frames to a strand, where a queue writes them one by one; a private thread runs that strand and
 * a read loop that parses each text message, answers it if configured to, and records it. Waiting
 * calls block on a condition variable until the recorded messages or the closed flag satisfy them.
 * Connecting and the handshake happen before the private thread starts, and the destructor joins
 * it before the shared state goes.
 */
#include "extension_peer.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json/text_writer.hpp"

namespace postwren::test_peers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

struct ExtensionPeer::Impl {
  enum class FrameKind { Text, Binary, Ping, Pong, Close, Drop };
  struct Frame {
    FrameKind kind;
    std::string data;
  };

  // Members are initialized in declaration order, so io must stay declared before strand, and
  // strand before ws.
  explicit Impl(Options o) : options(std::move(o)), strand(asio::make_strand(io)), ws(strand) {}

  // Everything below runs on the strand.
  void enqueue(Frame frame) {
    outgoing.push_back(std::move(frame));
    // Beast allows one outstanding write of a kind per stream, so a frame starts a write only when
    // none is running; otherwise the completion of the current one picks it up.
    if (!writing) write_next();
  }

  void write_next() {
    if (outgoing.empty()) {
      writing = false;
      return;
    }
    writing = true;
    // The write reads straight from this queued frame. push_back on a deque leaves references to
    // its elements valid, so frames may be added meanwhile, but this one must stay until its write
    // completes.
    Frame& f = outgoing.front();
    // Errors are ignored: a failed frame is discarded and the next one tried, so the queue drains
    // even on a dead connection. The default size lets ping, pong and close, which report no byte
    // count, use the same continuation.
    auto next = [this](beast::error_code, std::size_t = 0) {
      outgoing.pop_front();
      write_next();
    };
    switch (f.kind) {
      case FrameKind::Text:
        ws.text(true);
        ws.async_write(asio::buffer(f.data), next);
        break;
      case FrameKind::Binary:
        ws.binary(true);
        ws.async_write(asio::buffer(f.data), next);
        break;
      case FrameKind::Ping:
        // A control frame carries at most 125 bytes of payload, and passing c_str() ends it at the
        // first zero byte.
        ws.async_ping(websocket::ping_data(f.data.c_str()), [next](beast::error_code ec) { next(ec); });
        break;
      case FrameKind::Pong:
        ws.async_pong(websocket::ping_data(f.data.c_str()), [next](beast::error_code ec) { next(ec); });
        break;
      case FrameKind::Close:
        ws.async_close(websocket::close_code::normal, [next](beast::error_code ec) { next(ec); });
        break;
      case FrameKind::Drop: {
        beast::error_code ignored;
        // Ends the TCP connection without a WebSocket close frame, so the server sees it vanish.
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).socket().close(ignored);
        // Nothing asynchronous was started, so the queue has to be advanced by hand. This pops the
        // frame, and f must not be used afterwards.
        next(ignored);
        break;
      }
    }
  }

  void read_next() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      // Every read error ends the loop for good, and the server's regular close arrives as one
      // too.
      if (ec) {
        mark_closed();
        return;
      }
      if (ws.got_text()) {
        auto text = beast::buffers_to_string(buffer.data());
        // Binary frames and text that does not parse as JSON are dropped without being recorded.
        if (auto message = base::json::parse_value(text)) handle(std::move(*message), std::move(text));
      }
      // async_read appends to the buffer, so without this the next message would arrive with the
      // old one in front.
      buffer.consume(buffer.size());
      read_next();
    });
  }

  // Answers are queued before the message is recorded. A test that wakes on a message and then
  // sends something therefore has its frame go out after the automatic answer.
  void handle(Json message, std::string text) {
    if (!message.is_object()) return;
    std::string type = message.value("type", "");
    // With answer_pings off a ping falls through to the responder below, as does a deploy under
    // DeployAnswer::Silent.
    if (type == "ping" && options.answer_pings) {
      enqueue({FrameKind::Text, R"({"type":"pong","ts":)" + message["ts"].dump() + "}"});
    } else if (type == "script.deploy" && options.deploy != DeployAnswer::Silent) {
      Json status = {{"type", "script.deployStatus"},
                     {"scriptId", message["scriptId"]},
                     {"sha256", message["sha256"]},
                     {"loaded", options.deploy == DeployAnswer::Loaded},
                     {"capabilities", options.deploy_capabilities}};
      enqueue({FrameKind::Text, *base::json::write_compact(status)});
    } else {
      Responder answer;
      {
        std::lock_guard lock(mutex);
        // Copied under the lock but called outside it, so a responder may call methods that take
        // this mutex, such as count(), without deadlock.
        answer = responder;
      }
      if (answer) {
        for (auto& frame : answer(message)) enqueue({FrameKind::Text, std::move(frame)});
      }
    }
    std::lock_guard lock(mutex);
    received.push_back(Message{std::move(message), std::move(text)});
    changed.notify_all();
  }

  void mark_closed() {
    std::lock_guard lock(mutex);
    is_closed = true;
    changed.notify_all();
  }

  // From the test's thread.
  void post(Frame frame) {
    asio::post(strand, [this, frame = std::move(frame)]() mutable { enqueue(std::move(frame)); });
  }

  Options options;
  asio::io_context io;
  // Keeps io.run() from returning while no handler is pending, for instance after the read loop
  // has ended; the destructor releases it.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::strand<asio::io_context::executor_type> strand;
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  std::deque<Frame> outgoing;
  bool writing = false;
  std::thread thread;

  // Guards the members below, which both threads use. The stream, buffer and outgoing queue need
  // no lock, since only the strand touches them once the thread runs.
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<Message> received;
  // Runs parallel to received: true marks a message already handed out. It is resized only when a
  // waiting call looks, and new entries start as false.
  std::vector<bool> taken;
  std::size_t pongs = 0;
  bool is_closed = false;
  Responder responder;
};

ExtensionPeer::ExtensionPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<ExtensionPeer>, std::string> ExtensionPeer::connect(std::uint16_t port, Options options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  beast::error_code ec;
  beast::get_lowest_layer(impl->ws).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (ec) return std::unexpected("connect: " + ec.message());
  std::string origin = impl->options.origin;
  // Has to be set before the handshake, as it edits the upgrade request; an empty origin sends no
  // such header.
  impl->ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
    if (!origin.empty()) request.set(beast::http::field::origin, origin);
  }));
  impl->ws.handshake("127.0.0.1:" + std::to_string(port), "/", ec);
  if (ec) return std::unexpected("handshake: " + ec.message());
  // The Impl stays at the same heap address when its unique_ptr moves into the peer, so handlers
  // can keep this pointer.
  Impl* raw = impl.get();
  // Beast invokes this from within read operations, so pongs are counted only while the read loop
  // runs.
  impl->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::pong) return;
    std::lock_guard lock(raw->mutex);
    ++raw->pongs;
    raw->changed.notify_all();
  });
  asio::post(impl->strand, [raw] { raw->read_next(); });
  impl->thread = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<ExtensionPeer>(new ExtensionPeer(std::move(impl)));
}

ExtensionPeer::~ExtensionPeer() {
  // The socket belongs to the strand, so it is closed there and not from this thread. The join
  // below must finish before impl_ is destroyed, because the handlers hold raw pointers into it.
  asio::post(impl_->strand, [impl = impl_.get()] {
    beast::error_code ignored;
    beast::get_lowest_layer(impl->ws).socket().close(ignored);
  });
  // The read loop ends with the socket, and the writes in flight with it.
  impl_->work.reset();
  impl_->thread.join();
}

std::string ExtensionPeer::hello(std::string_view token, const std::vector<std::string>& capabilities,
                                 std::uint32_t protocol_version, std::string_view ext_version) {
  Json message = {{"type", "hello"},
                  {"token", token},
                  {"extVersion", ext_version},
                  {"protocolVersion", protocol_version},
                  {"capabilities", capabilities}};
  return *base::json::write_compact(message);
}

// Sends the hello and returns the first "hello.ok" or "hello.err" recorded. A refusal is thus a
// value too, and the caller has to check its type; the error string means that no answer came.
std::expected<ExtensionPeer::Message, std::string> ExtensionPeer::pair(std::string_view token,
                                                                       const std::vector<std::string>& capabilities,
                                                                       std::uint32_t protocol_version) {
  send_text(hello(token, capabilities, protocol_version));
  auto deadline = std::chrono::steady_clock::now() + test_support::kHangGuard;
  std::unique_lock lock(impl_->mutex);
  while (true) {
    for (std::size_t i = 0; i < impl_->received.size(); ++i) {
      std::string type = impl_->received[i].json.value("type", "");
      if (type == "hello.ok" || type == "hello.err") {
        impl_->taken.resize(impl_->received.size());
        impl_->taken[i] = true;
        return impl_->received[i];
      }
    }
    // Checked after the scan, so an answer followed at once by a close is still returned.
    if (impl_->is_closed) return std::unexpected("closed before the hello was answered");
    if (impl_->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      return std::unexpected("no answer to the hello");
    }
  }
}

void ExtensionPeer::set_responder(Responder responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->responder = std::move(responder);
}

// These calls only queue and return at once. The queue keeps their order, so a close() or drop()
// takes effect after the frames sent before it.
void ExtensionPeer::send_text(std::string text) { impl_->post({Impl::FrameKind::Text, std::move(text)}); }
void ExtensionPeer::send_binary(std::string bytes) { impl_->post({Impl::FrameKind::Binary, std::move(bytes)}); }
void ExtensionPeer::send_ping(std::string payload) { impl_->post({Impl::FrameKind::Ping, std::move(payload)}); }
void ExtensionPeer::send_pong(std::string payload) { impl_->post({Impl::FrameKind::Pong, std::move(payload)}); }
void ExtensionPeer::close() { impl_->post({Impl::FrameKind::Close, {}}); }
void ExtensionPeer::drop() { impl_->post({Impl::FrameKind::Drop, {}}); }

// Hands out the oldest message of this type not yet taken and leaves the others, so types can be
// awaited in any order and two equal messages need two calls. A closed connection does not cut the
// wait short.
std::optional<ExtensionPeer::Message> ExtensionPeer::wait_for(std::string_view type, milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(impl_->mutex);
  while (true) {
    impl_->taken.resize(impl_->received.size());
    for (std::size_t i = 0; i < impl_->received.size(); ++i) {
      if (!impl_->taken[i] && impl_->received[i].json.value("type", "") == type) {
        impl_->taken[i] = true;
        return impl_->received[i];
      }
    }
    if (impl_->changed.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

// Counts everything received, including messages already taken.
std::size_t ExtensionPeer::count(std::string_view type) const {
  std::lock_guard lock(impl_->mutex);
  std::size_t n = 0;
  for (const auto& m : impl_->received) n += m.json.value("type", "") == type;
  return n;
}

bool ExtensionPeer::wait_closed(milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  // Returns at once if the connection has already ended; at the limit it reports the flag as it
  // then stands.
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->is_closed; });
}

bool ExtensionPeer::closed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->is_closed;
}

std::size_t ExtensionPeer::pongs_received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->pongs;
}

}  // namespace postwren::test_peers
