/*
 * Turns input lines into invocations and their outcomes into output lines. A detached reader
 * thread splits and parses the input and posts each call to the main thread; the call's reply slot
 * writes the answer. pending_ joins the two ends: it rises before a call is posted and falls after
 * its reply is written, and the reader waits for zero before closing the window. Requests refused
 * while being read are answered at once and not counted.
 */
#include "platform/shell/headless/json_lines_channel.hpp"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/base64.hpp"
#include "base/json/text_writer.hpp"
#include "base/json/value.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/headless/line_splitter.hpp"
#include "platform/shell/request_message.hpp"

namespace postwren::platform::shell {

void JsonLinesChannel::start_reading(AppHandle app) {
  std::thread([channel = shared_from_this(), app = std::move(app)] { channel->read_requests(app); }).detach();
}

void JsonLinesChannel::write_event(std::string_view event, const std::string& payload_json) {
  // The payload goes in as it stands, so it must already be JSON text without a line break, or the
  // client would see a broken line.
  write_line(
      {"{\"event\":", base::json::write_compact_lossy(Value(std::string(event))), ",\"payload\":", payload_json, "}"});
}

void JsonLinesChannel::read_requests(AppHandle app) {
  LineSplitter lines(kMaxRequestMessageBytes);
  const LineSplitter::LineHandler on_line = [&](std::string line) { handle_line(app, line); };
  const LineSplitter::TooLongHandler on_too_long = [&](std::string_view start) {
    // Just the start of the line is at hand, so an id that comes later in it is answered as null.
    reply_error(written_id(start).value_or("null"), oversized_request_error());
  };
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(input_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of input and a read error both end the loop the same way.
    if (n <= 0) break;
    lines.feed(std::string_view(chunk, static_cast<std::size_t>(n)), on_line, on_too_long);
  }
  if (auto rest = lines.take_rest(); !rest.empty()) handle_line(app, rest);

  // End of input: the window closes once every call has its reply.
  {
    std::unique_lock lock(pending_mutex_);
    // pending_ is raised on this thread alone, in handle_line, so from here on it can only fall
    // and zero is final.
    pending_cv_.wait(lock, [&] { return pending_ == 0; });
  }
  // The channel was the page: nobody is left to ask about unsaved work.
  app.run_on_main_thread([app] {
    if (auto main = app.get_window("main")) main->close_without_asking();
  });
}

void JsonLinesChannel::handle_line(AppHandle& app, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;

  // The reply carries the id as the request wrote it, not as parsed and written again,
  // also when the rest of the request cannot be read.
  const std::string id(written_id(line).value_or("null"));
  auto request = base::json::parse_value(line);
  if (!request) return reply_error(id, "invalid request: " + request.error().message());
  if (!request->is_object()) return reply_error(id, "invalid request: expected a JSON object");
  if (!request->contains("cmd") || !(*request)["cmd"].is_string()) {
    return reply_error(id, "invalid request: missing string member `cmd`");
  }

  Invocation call;
  call.command = (*request)["cmd"].get<std::string>();
  // When a request has both members, "bytes" wins and "args" is ignored.
  if (request->contains("bytes")) {
    const Value& encoded = (*request)["bytes"];
    if (!encoded.is_string()) return reply_error(id, "invalid request: `bytes` must be a Base64 string");
    auto decoded = base::base64::decode(encoded.get<std::string>());
    if (!decoded) return reply_error(id, "invalid request: `bytes`: " + decoded.error());
    call.payload = Bytes{std::move(*decoded)};
  } else {
    call.payload = request->contains("args") ? (*request)["args"] : Value::object();
  }

  {
    std::lock_guard lock(pending_mutex_);
    ++pending_;
  }
  // The callback owns the channel and a copy of the id, because it may run after the line and the
  // backend are gone. It writes before it counts down, so the window is not closed ahead of the
  // last reply.
  call.reply = std::make_shared<ReplySlot>([channel = shared_from_this(), id](bool ok, std::string json) {
    channel->write_line({"{\"id\":", id, ok ? ",\"ok\":" : ",\"err\":", json, "}"});
    {
      std::lock_guard lock(channel->pending_mutex_);
      --channel->pending_;
    }
    channel->pending_cv_.notify_all();
  });
  app.run_on_main_thread([app, call = std::move(call)]() mutable {
    // Looked up when the task runs, not when the line was read; the window may be gone by then,
    // hence the fallback page.
    call.window = app.get_window("main");
    // The channel is the main window's page, the one the asset table serves.
    const std::string page = asset_url(call.window ? call.window->config().url : "index.html");
    app.invoke_from_operator(std::move(call), page);
  });
}

void JsonLinesChannel::reply_error(std::string_view id, const std::string& message) {
  write_line({"{\"id\":", id, ",\"err\":", base::json::write_compact_lossy(Value(message)), "}"});
}

void JsonLinesChannel::write_line(std::initializer_list<std::string_view> parts) {
  // One lock for the whole line keeps replies and events from different threads from mixing.
  std::lock_guard lock(output_mutex_);
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), output_);
  std::fputc('\n', output_);
  std::fflush(output_);
}

}  // namespace postwren::platform::shell
