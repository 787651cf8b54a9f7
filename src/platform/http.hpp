// The outgoing HTTP(S) client: one request at a time, blocking its caller until the
// whole response is read or a limit ends it.
//
//   auto client = http::Client::create(http::Options{.total_timeout = 15s});
//   auto response = client->perform(http::Request{.url = "https://host/doc.json"});
//
// A failure tells how far the exchange got: no response head (the request could not
// be sent, connecting, TLS or a time limit before the head, a refused redirect), or a
// head that arrived with a body that could not be read (a time limit, a broken
// connection, the size cap). Callers report the two differently.
//
// Thread rules: a Client holds only its options; it may be shared and used from any
// number of threads at once, each call making its own connection. Calls block, so they
// belong on the blocking pool, never on the bridge's workers. No environment variable
// (proxies included) changes what the client does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace postwren::platform::http {

struct Header {
  std::string name;
  std::string value;
};

// One part of a multipart/form-data body: a plain field, or a file when `file_name`
// is given.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;  // for file parts; libcurl's guess otherwise
};

// The body of a request: none, the given bytes (the caller sets Content-Type among the
// headers), or a multipart form (Content-Type and boundary set by the client).
struct NoBody {};
using Form = std::vector<FormPart>;
using Body = std::variant<NoBody, std::string, Form>;

struct Request {
  std::string method = "GET";
  std::string url;  // http or https
  std::vector<Header> headers;
  Body body;
  // A moment by which the whole exchange must have ended, for a caller with a time
  // limit of its own; the request fails like one that ran out of time. A moment that
  // has already passed fails the request before anything is sent.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Asked before the request is sent and while it runs (about once a second while
  // nothing moves), from the calling thread; true ends the exchange with the failure
  // "cancelled". None: the request runs to its end.
  std::function<bool()> cancelled;
};

struct ResponseHead {
  int status = 0;
  // As the server sent it; the standard phrase when it sent none (HTTP/2).
  std::string reason;
  std::vector<Header> headers;  // in arrival order, names as sent

  // The first value of the header named `name` (compared ignoring case), or nullptr.
  const std::string* header(std::string_view name) const;
  // The Content-Length when it is readable: decimal digits with at most a leading "+",
  // fitting 64 bits. Nothing when the header is absent or holds anything else.
  std::optional<std::uint64_t> content_length() const;
  // The status code and the standard phrase for it ("404 Not Found"); the server's
  // own phrase for a code without a standard one.
  std::string status_line() const;
  bool success() const { return status >= 200 && status <= 299; }
};

struct Response {
  ResponseHead head;
  std::string body;
};

struct Options {
  // Time for the whole exchange: connecting, sending, the head and the body, redirects
  // included. None: no limit.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Time to establish the connection (TCP and TLS). None: libcurl's default (300 s).
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Time the exchange may go without a byte sent or received, connecting included (a
  // server that stops answering ends the request however long the transfer as a whole
  // takes); checked about once a second while nothing moves. None: no limit.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // Redirects followed before the request fails; 0 returns a redirect response as it is.
  unsigned max_redirects = 10;
  // Refuse to follow a redirect to any scheme other than https.
  bool https_only_redirects = true;
  // Largest body read; a longer one fails as an unreadable body. None: no cap.
  std::optional<std::size_t> max_body_bytes;
  // A Content-Length that is not readable (ResponseHead::content_length: "abc", "-5")
  // counts as none, and the body then ends with the connection, where libcurl would
  // fail the whole exchange. A readable one still ends the body, and a connection that
  // closes before it fails the body as usual. Redirects are followed by the same rules
  // (limit, schemes, a 303 or a POST's 301 and 302 as a GET, credentials only to their
  // origin), each ending at its head, whatever the server does with the connection.
  bool tolerate_unreadable_content_length = false;
  // Asked once the final response head has arrived; false skips the body, and the
  // response comes back at once with the head and an empty body (a caller that refuses
  // error statuses need not wait for their bodies). None: every body is read.
  std::function<bool(const ResponseHead&)> read_body_if;
  // A PEM file of certificate authorities trusted in addition to the system's (tests
  // hand in their own authority here).
  std::optional<std::filesystem::path> extra_ca_file;
};

class Failure {
 public:
  enum class Stage {
    Request,  // no response head arrived
    Body,     // the head arrived, the body could not be read
  };

  Failure(Stage stage, std::string message, std::optional<ResponseHead> head = std::nullopt,
          bool body_too_large = false)
      : stage_(stage), message_(std::move(message)), head_(std::move(head)), body_too_large_(body_too_large) {}

  Stage stage() const { return stage_; }
  const std::string& message() const { return message_; }
  // The head that arrived, for Stage::Body.
  const std::optional<ResponseHead>& head() const { return head_; }
  // The body went past `max_body_bytes` (Stage::Body).
  bool body_too_large() const { return body_too_large_; }

 private:
  Stage stage_;
  std::string message_;
  std::optional<ResponseHead> head_;
  bool body_too_large_;
};

// The standard reason phrase of an HTTP status code, or "" for a code without one.
std::string_view standard_reason(int status);

class Client {
 public:
  // Checks the options (an extra CA file must be a readable regular file) and makes
  // sure libcurl is initialised; fails with a text when either does not hold.
  static std::expected<Client, std::string> create(Options options = {});

  std::expected<Response, Failure> perform(const Request& request) const;

  const Options& options() const { return options_; }

 private:
  explicit Client(Options options) : options_(std::move(options)) {}
  Options options_;
};

}  // namespace postwren::platform::http
