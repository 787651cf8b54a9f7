// The page's end of the channel between a webview and the back end, for the gtk
// backend's own files. It adds the page-side script (page_bridge.js) to every page,
// takes the page's messages through WebKit's script message handler and hands each
// call on, answers what is not a call itself, and holds events for a page that has not
// said it is ready. It also counts the key presses the webview hands to its page, so
// that the page can tell whether keys are still on their way to it. Main thread only.
//
//   page -> back end: {"id": 7, "cmd": "read_article", "args": {...}}  (or "bytes": Base64)
//                     {"ready": true} once the page's own scripts have run
//   back end -> page: {"id": 7, "ok": <result>} or {"id": 7, "err": <error>}
//                     {"event": "menu:click", "payload": "file/new"}
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/gtk/gtk_object.hpp"
#include "platform/shell/invocation.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell::gtk {

// A call a page made.
struct PageCall {
  std::string id_json;  // the call's id as JSON text, for the reply
  std::string command;
  Payload payload;
};

class PageBridge {
 public:
  using CallHandler = std::function<void(PageCall call)>;

  explicit PageBridge(CallHandler on_call);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The content manager a webview of this bridge is made with.
  WebKitUserContentManager* content() const { return content_.get(); }
  // Follows the page loads of `view`, made with content(): a new page starts without
  // listeners, so events wait for it again.
  void attach(WebKitWebView* view);

  // Hands the page a message (JSON text) now.
  void deliver(const std::string& message_json);
  // Sends an event message, held until the page is ready.
  void send_event(const std::string& message_json);
  // The message that answers a call, put together in one buffer.
  static std::string reply_message(std::string_view id_json, bool ok, std::string_view json);
  // A failure answer with a message, sent now.
  void reply_error(const std::string& id_json, const std::string& message);

  // The key presses the webview has handed to the page since the page last said it
  // was ready. WebKit hands them over one at a time, each once the page has taken the
  // one before, so a page that has seen fewer keydowns has keys still on their way.
  std::uint64_t keys_handed() const { return keys_handed_; }

 private:
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data);
  void on_message(std::string_view text);
  void page_ready();

  CallHandler on_call_;
  ObjectRef<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;  // owned by its window
  bool ready_ = false;
  std::vector<std::string> held_;
  std::uint64_t keys_handed_ = 0;
  // The presses counted last (time and key code). A press the page leaves unhandled
  // comes back to the window as a copy, which passes the view again: counted once.
  std::array<std::pair<guint32, guint16>, 8> counted_{};
  std::size_t next_counted_ = 0;
};

}  // namespace postwren::platform::shell::gtk
