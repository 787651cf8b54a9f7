// What the bridge's network side needs of the bridge it serves. The accept loop, the
// HTTP connections and the WebSocket sessions (this folder) reach the bridge's state
// and requests (the manager, which implements Host) only through it, the way a
// database reaches the operating system only through its environment.
//
// Every call comes from a runtime thread. The host outlives the runtime that runs
// the server, so connections keep a plain reference to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "bridge/protocol.hpp"
#include "bridge/server/http_request.hpp"
#include "bridge/server/http_response.hpp"
#include "bridge/server/outbox.hpp"
#include "bridge/server/timings.hpp"

namespace postwren::bridge::server {

// The largest WebSocket message read before a hello's token has been checked: a hello
// needs a few hundred bytes, and a stranger's message must not cost more than that.
// A longer first message ends the connection as soon as this much of it has come.
inline constexpr std::size_t kHelloMessageMaxBytes = 8u << 10;

// The size and count limits of the connections.
struct Limits {
  // Once paired, one WebSocket message may hold a whole article with its images.
  std::size_t max_message_bytes = 64u << 20;
  // The body of one HTTP request; a longer one is answered "413 Payload Too Large".
  std::size_t max_http_body_bytes = 4u << 20;
  // Connections still in their handshake (routing peek, HTTP request, WebSocket
  // upgrade, pairing hello); past it the oldest is dropped. At most a quarter of the
  // process's descriptor limit.
  std::size_t max_handshakes = 64;
  // HTTP requests being answered at once, each holding a blocking-pool thread while a
  // route runs (a login check or a publish job waits there for the extension); past
  // it "503 Service Unavailable".
  std::size_t max_route_requests = 32;
  // HTTP answers being written, each holding its connection and perhaps the file it
  // sends; past it the oldest is dropped. At most an eighth of the process's
  // descriptor limit.
  std::size_t max_http_answers = 64;
  // The messages waiting in a session's outgoing queue, in bytes; a send that would
  // take them past it fails at once (a message alone may be longer).
  std::size_t max_outgoing_bytes = 64u << 20;
  // Descriptors kept free for the rest of the program: while fewer are free, the
  // listener accepts no connection. At most a quarter of the process's descriptor limit.
  std::size_t reserved_descriptors = 128;
};

// An accepted hello: the session's epoch and its outgoing queue.
struct Pairing {
  std::uint64_t epoch = 0;
  std::shared_ptr<Outbox> outbox;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual const ConnectionTimings& connection_timings() const = 0;
  virtual const Limits& limits() const = 0;
  // Runs `work` on the blocking pool; the host waits for it before it goes.
  virtual void spawn_task(std::function<void()> work) = 0;

  // The accept loop ended for good with `error`.
  virtual void listener_failed(std::string error) = 0;

  // Answers one plain HTTP request, or returns nothing when no route serves it. It
  // runs on the blocking pool, so it may wait; `stop` is requested when the client
  // goes away, and it ends its wait then.
  using HttpAnswer = std::function<std::optional<HttpResponse>(std::stop_token stop)>;
  // The answer to `request`, holding what it needs while it runs; an empty function
  // when the bridge serves no HTTP routes.
  virtual HttpAnswer http_answer(HttpRequest request) = 0;

  // Checks a hello and, when it passes, makes it the bridge's one session;
  // `wake_session` is called, from any thread, when the session's queue has
  // something for it. A refused hello is answered with the hello.err returned.
  virtual std::expected<Pairing, protocol::ServerMessage::HelloErr> accept_hello(
      const protocol::ClientMessage::Hello& hello, std::function<void()> wake_session) = 0;
  // After hello.ok went out.
  virtual void session_started(std::uint64_t epoch) = 0;
  // A message the session's extension sent.
  virtual void handle_client_message(protocol::ClientMessage message) = 0;
  // The session of `epoch` ended, or its hello.ok could not be sent.
  virtual void session_ended(std::uint64_t epoch) = 0;
};

}  // namespace postwren::bridge::server
