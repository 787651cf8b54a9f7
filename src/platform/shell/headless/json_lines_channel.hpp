// The headless backend's channel: the window "main" is standard input and output, one
// request per input line, one reply or event per output line.
//
//   request: {"id": 7, "cmd": "read_article", "args": {"relativePath": "a.md"}}
//            {"id": 7, "cmd": "...", "bytes": "<base64>"}
//   reply:   {"id": 7, "ok": <result>}   or   {"id": 7, "err": <error>}
//   event:   {"event": "backend-ready", "payload": null}
//
// The channel is the page of the window "main" for the access checker, and its
// operator: facilities' stand-in commands (answers to dialogs the backend cannot show)
// are routed too. A line longer than a request message may have is refused as soon as
// it is, and the lines after it are read as usual. End of input closes the window
// "main" once every pending call has been answered.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace postwren::platform::shell {

class AppHandle;

class JsonLinesChannel : public std::enable_shared_from_this<JsonLinesChannel> {
 public:
  JsonLinesChannel(int input_fd, std::FILE* output) : input_fd_(input_fd), output_(output) {}

  // Reads requests on a thread of its own until the end of input. The thread owns what
  // it uses, the channel among it: at exit it may still be blocked in read() when the
  // backend is long gone.
  void start_reading(AppHandle app);
  // Writes an event line; from any thread.
  void write_event(std::string_view event, const std::string& payload_json);

 private:
  void read_requests(AppHandle app);
  void handle_line(AppHandle& app, std::string_view line);
  void reply_error(std::string_view id, const std::string& message);
  // Writes one line made of `parts`, each as it stands (a reply's JSON text is not
  // copied into a line of its own first).
  void write_line(std::initializer_list<std::string_view> parts);

  const int input_fd_;
  std::FILE* const output_;
  std::mutex output_mutex_;
  // Calls read from the channel that have not been answered yet.
  std::mutex pending_mutex_;
  std::condition_variable pending_cv_;
  int pending_ = 0;
};

}  // namespace postwren::platform::shell
