#include "platform/http_exchange.hpp"

#include <algorithm>
#include <chrono>

#include "base/ascii.hpp"

namespace postwren::platform::http {

namespace ascii = base::ascii;

namespace {

// RFC 9110 token characters: what a method or a header name may consist of.
bool is_token(std::string_view s) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return ascii::is_alnum(c) || kExtra.find(c) != std::string_view::npos;
  });
}

// A header value must not end the header line or the head early.
bool is_header_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// What the callbacks collect during one exchange. libcurl passes every head it reads,
// those of interim (1xx) and followed redirect responses included; only the last one
// counts, and its body is the response body.
struct Exchange {
  const Options& options;
  const std::function<bool()>& cancelled;
  bool head_request = false;  // HEAD: no body, whatever the head announces
  // The client, not libcurl, follows redirects: the exchange of a redirect ends with
  // its head, and its body is never read.
  bool client_follows = false;
  ResponseHead head;
  bool head_complete = false;
  bool following_redirect = false;  // the completed head is a redirect that is followed
  std::string body;
  bool body_too_large = false;
  // The transfer was ended here with the response complete: read_body_if declined the
  // body, or the body reached body_length.
  bool ended_complete = false;
  // The length that ends the final body when the client, not libcurl, frames it
  // (tolerate_unreadable_content_length); none: the body ends with the connection.
  std::optional<std::uint64_t> body_length;
  // The byte counts last seen moving, and when, for the stall limit.
  curl_off_t moved_down = 0, moved_up = 0;
  std::chrono::steady_clock::time_point last_moved = std::chrono::steady_clock::now();
  bool stalled = false;
  bool was_cancelled = false;

  // Interim (1xx) heads and followed redirects are not the response.
  bool final_head_received() const { return head_complete && !following_redirect && head.status >= 200; }

  void start_head(std::string_view status_line) {
    head = ResponseHead{};
    head_complete = false;
    following_redirect = false;
    // "HTTP/1.1 404 Not Found" or "HTTP/2 200"
    const auto first_space = status_line.find(' ');
    std::string_view rest = first_space == std::string_view::npos ? "" : status_line.substr(first_space + 1);
    const auto second_space = rest.find(' ');
    const std::string_view code = rest.substr(0, second_space);
    int status = 0;
    for (char c : code.substr(0, 3)) {  // status codes have three digits
      if (!ascii::is_digit(c)) break;
      status = status * 10 + (c - '0');
    }
    head.status = status;
    head.reason =
        second_space == std::string_view::npos ? "" : std::string(ascii::trim_line(rest.substr(second_space + 1)));
    if (head.reason.empty()) head.reason = std::string(standard_reason(status));
  }

  void add_header_line(std::string_view line) {
    if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {  // folded continuation
      head.headers.back().value += ' ';
      head.headers.back().value += ascii::trim_line(line);
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    head.headers.push_back(Header{std::string(ascii::trim_line(line.substr(0, colon))),
                                  std::string(ascii::trim_line(line.substr(colon + 1)))});
  }

  void finish_head() {
    head_complete = true;
    following_redirect = follows(head, options);
  }

  // libcurl ignores every Content-Length when the client frames the body itself, so
  // the final head's readable one ends the body here; chunks frame themselves, and
  // some responses have no body at all.
  void frame_final_body() {
    if (!options.tolerate_unreadable_content_length || head_request || head.status == 204 || head.status == 304 ||
        head.header("Transfer-Encoding")) {
      return;
    }
    body_length = head.content_length();
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    exchange.start_head(ascii::trim_line(line));
  } else if (ascii::trim_line(line).empty()) {
    if (exchange.head_complete) return size * count;  // the blank line after trailers
    exchange.finish_head();
    if (!exchange.final_head_received()) {
      if (!exchange.client_follows || !exchange.following_redirect) return size * count;
      exchange.ended_complete = true;
      return 0;  // ends the transfer here
    }
    const auto& wanted = exchange.options.read_body_if;
    exchange.frame_final_body();
    if ((wanted && !wanted(exchange.head)) || exchange.body_length == 0u) {
      exchange.ended_complete = true;
      return 0;  // ends the transfer here
    }
  } else if (!exchange.head_complete) {
    exchange.add_header_line(line);
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (!exchange.final_head_received()) return n;  // the body of a redirect that is followed
  std::size_t take = n;
  if (exchange.body_length) take = std::min<std::uint64_t>(n, *exchange.body_length - exchange.body.size());
  const auto& cap = exchange.options.max_body_bytes;
  if (cap && exchange.body.size() + take > *cap) {
    exchange.body_too_large = true;
    return 0;  // ends the transfer with a write error
  }
  exchange.body.append(data, take);
  if (exchange.body_length && exchange.body.size() == *exchange.body_length) {
    exchange.ended_complete = true;
    return 0;  // the connection may stay open: end the transfer here
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.cancelled && exchange.cancelled()) {
    exchange.was_cancelled = true;
    return 1;  // non-zero aborts the transfer
  }
  if (!exchange.options.stall_timeout) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (down != exchange.moved_down || up != exchange.moved_up) {
    exchange.moved_down = down;
    exchange.moved_up = up;
    exchange.last_moved = now;
    return 0;
  }
  exchange.stalled = now - exchange.last_moved >= *exchange.options.stall_timeout;
  return exchange.stalled ? 1 : 0;  // non-zero aborts the transfer
}

std::expected<ListPtr, Failure> header_list(const CurlLibrary& lib, const std::vector<Header>& headers) {
  ListPtr list(nullptr, CurlDeleter{&lib});
  bool has_expect = false;
  auto append = [&list, &lib](const std::string& line) {
    curl_slist* next = lib.slist_append(list.get(), line.c_str());
    if (!next) return false;
    (void)list.release();
    list.reset(next);
    return true;
  };
  for (const auto& h : headers) {
    if (!is_token(h.name)) return std::unexpected(request_failure("invalid header name \"" + h.name + "\""));
    if (!is_header_value(h.value)) return std::unexpected(request_failure("invalid value for header " + h.name));
    has_expect = has_expect || ascii::equals_ignoring_case(h.name, "Expect");
    // libcurl sends "Name;" as a header with an empty value ("Name:" would remove it).
    if (!append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value)) {
      return std::unexpected(request_failure("out of memory"));
    }
  }
  // No "Expect: 100-continue" wait before sending a body.
  if (!has_expect && !append("Expect:")) return std::unexpected(request_failure("out of memory"));
  return list;
}

std::expected<MimePtr, Failure> mime_form(const CurlLibrary& lib, CURL* curl, const Form& form) {
  MimePtr mime(lib.mime_init(curl), CurlDeleter{&lib});
  if (!mime) return std::unexpected(request_failure("out of memory"));
  for (const auto& part : form) {
    curl_mimepart* p = lib.mime_addpart(mime.get());
    if (!p || lib.mime_name(p, part.name.c_str()) != CURLE_OK ||
        lib.mime_data(p, part.data.data(), part.data.size()) != CURLE_OK ||
        (part.file_name && lib.mime_filename(p, part.file_name->c_str()) != CURLE_OK) ||
        (part.content_type && lib.mime_type(p, part.content_type->c_str()) != CURLE_OK)) {
      return std::unexpected(request_failure("invalid form part \"" + part.name + "\""));
    }
  }
  return mime;
}

// The method and the body: GET and HEAD by their own options, a body by libcurl's POST
// machinery with the method named when it is not POST.
std::expected<MimePtr, Failure> set_method_and_body(const CurlLibrary& lib, CURL* curl, const Request& request) {
  if (!is_token(request.method)) return std::unexpected(request_failure("invalid method \"" + request.method + "\""));
  MimePtr mime(nullptr, CurlDeleter{&lib});
  if (const auto* bytes = std::get_if<std::string>(&request.body)) {
    lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->size()));
    lib.easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, bytes->data());
  } else if (const auto* form = std::get_if<Form>(&request.body)) {
    auto made = mime_form(lib, curl, *form);
    if (!made) return std::unexpected(std::move(made.error()));
    mime = std::move(*made);
    lib.easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
  } else if (request.method == "GET") {
    lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    return mime;
  } else if (request.method == "HEAD") {
    lib.easy_setopt(curl, CURLOPT_NOBODY, 1L);
    return mime;
  } else if (request.method == "POST") {
    lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    lib.easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, "");
  }
  if (request.method != "POST") lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  return mime;
}

void set_limits(const CurlLibrary& lib, CURL* curl, const Options& options,
                std::optional<std::chrono::milliseconds> total, bool libcurl_follows) {
  // Environment proxies (http_proxy and the like) never redirect the program's traffic.
  lib.easy_setopt(curl, CURLOPT_PROXY, "");
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, options.https_only_redirects ? "https" : "http,https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, libcurl_follows && options.max_redirects > 0 ? 1L : 0L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
  if (total) lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total->count()));
  if (options.connect_timeout) {
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
  }
  // With the CA file set, libcurl still trusts the system's folder of authorities.
  if (options.extra_ca_file) lib.easy_setopt(curl, CURLOPT_CAINFO, options.extra_ca_file->c_str());
}

std::string failure_message(const CurlLibrary& lib, CURLcode code, const Exchange& exchange, const char* error_buffer) {
  if (exchange.was_cancelled) return "cancelled";
  if (exchange.body_too_large) {
    return "response body is larger than " + std::to_string(*exchange.options.max_body_bytes) + " bytes";
  }
  if (exchange.stalled) {
    return "transfer stalled: nothing sent or received for " + std::to_string(exchange.options.stall_timeout->count()) +
           " ms";
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL && exchange.head_complete && exchange.following_redirect) {
    return refused_redirect(*exchange.head.header("Location"), exchange.options);
  }
  if (error_buffer[0] != '\0') return std::string(ascii::trim_line(error_buffer));
  return lib.easy_strerror(code);
}

}  // namespace

bool follows(const ResponseHead& head, const Options& options) {
  return head.status >= 300 && head.status <= 399 && head.header("Location") != nullptr && options.max_redirects > 0;
}

Failure request_failure(std::string message) {
  return Failure{Failure::Stage::Request, std::move(message), std::nullopt};
}

std::optional<std::chrono::milliseconds> time_limit(const Options& options, const Request& request) {
  std::optional<std::chrono::milliseconds> limit = options.total_timeout;
  if (request.deadline) {
    const auto left = *request.deadline - std::chrono::steady_clock::now();
    const auto until_deadline =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0));
    limit = limit ? std::min(*limit, until_deadline) : until_deadline;
  }
  return limit;
}

std::string refused_redirect(std::string_view location, const Options& options) {
  return "redirect to " + std::string(location) + " refused: only " +
         (options.https_only_redirects ? "https" : "http and https") + " redirects are followed";
}

std::expected<Response, Failure> exchange(const CurlLibrary& lib, const Options& options, const Request& request,
                                          bool client_follows) {
  if (request.cancelled && request.cancelled()) return std::unexpected(request_failure("cancelled"));
  EasyPtr curl(lib.easy_init(), CurlDeleter{&lib});
  if (!curl) return std::unexpected(request_failure("libcurl could not start a request"));
  Exchange exchange{options, request.cancelled};
  exchange.head_request = request.method == "HEAD";
  exchange.client_follows = client_follows;
  char error_buffer[CURL_ERROR_SIZE] = {};

  auto headers = header_list(lib, request.headers);
  if (!headers) return std::unexpected(std::move(headers.error()));
  auto mime = set_method_and_body(lib, curl.get(), request);
  if (!mime) return std::unexpected(std::move(mime.error()));
  const auto total = time_limit(options, request);
  // libcurl reads a limit of 0 as none at all.
  if (total && total->count() == 0) {
    return std::unexpected(request_failure("the time limit passed before the request was sent"));
  }
  set_limits(lib, curl.get(), options, total, !client_follows);
  lib.easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str());
  lib.easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers->get());
  lib.easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
  lib.easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &on_header);
  lib.easy_setopt(curl.get(), CURLOPT_HEADERDATA, &exchange);
  lib.easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &on_body);
  lib.easy_setopt(curl.get(), CURLOPT_WRITEDATA, &exchange);
  if (options.tolerate_unreadable_content_length) lib.easy_setopt(curl.get(), CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  if (options.stall_timeout || request.cancelled) {
    lib.easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &on_progress);
    lib.easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &exchange);
  }

  const CURLcode code = lib.easy_perform(curl.get());
  if (code != CURLE_OK && !exchange.ended_complete) {
    std::string message = failure_message(lib, code, exchange, error_buffer);
    if (exchange.final_head_received()) {
      return std::unexpected(
          Failure{Failure::Stage::Body, std::move(message), std::move(exchange.head), exchange.body_too_large});
    }
    return std::unexpected(request_failure(std::move(message)));
  }
  if (exchange.body_length && !exchange.ended_complete) {
    // As libcurl words a body cut short of its length.
    const std::string message = "transfer closed with " + std::to_string(*exchange.body_length - exchange.body.size()) +
                                " bytes remaining to read";
    return std::unexpected(Failure{Failure::Stage::Body, message, std::move(exchange.head)});
  }
  return Response{std::move(exchange.head), std::move(exchange.body)};
}

}  // namespace postwren::platform::http
