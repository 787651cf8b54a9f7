#include "platform/shell/gtk/gtk_page_bridge.hpp"

#include <algorithm>

#include "base/base64.hpp"
#include "base/json/text_writer.hpp"
#include "base/json/value.hpp"
#include "platform/shell/gtk/page_bridge_script.hpp"
#include "platform/shell/request_message.hpp"

namespace postwren::platform::shell::gtk {

namespace {

constexpr const char* kMessageHandler = "postwren";
// The body of the function that hands the page a message, its argument `message`.
constexpr const char* kReceive = "window.__POSTWREN_IPC__ && window.__POSTWREN_IPC__.receive(JSON.parse(message));";

std::string as_json(const Value& value) { return base::json::write_compact_lossy(value); }

}  // namespace

PageBridge::PageBridge(CallHandler on_call)
    : on_call_(std::move(on_call)), content_(webkit_user_content_manager_new()) {
  g_signal_connect(content_.get(), "script-message-received::postwren", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_.get(), kMessageHandler);
  UserScriptRef client(webkit_user_script_new(page_bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), client.get());
}

PageBridge::~PageBridge() {
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

void PageBridge::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  // Before the view's own handler, which hands the press to the page.
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), this);
}

// The message goes to the page as a string argument, which the page parses as JSON:
// a reply that holds a whole article is copied and parsed once, where a script with
// the message written into it would have the page compile a program of that size.
void PageBridge::deliver(const std::string& message_json) {
  if (!view_) return;
  // The writers write valid UTF-8; a string argument must be.
  GVariant* text =
      g_utf8_validate(message_json.data(), static_cast<gssize>(message_json.size()), nullptr)
          ? g_variant_new_string(message_json.c_str())
          : g_variant_new_take_string(g_utf8_make_valid(message_json.data(), static_cast<gssize>(message_json.size())));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "message", text);
  webkit_web_view_call_async_javascript_function(view_, kReceive, -1, g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void PageBridge::send_event(const std::string& message_json) {
  if (!ready_) {
    held_.push_back(message_json);
    return;
  }
  deliver(message_json);
}

std::string PageBridge::reply_message(std::string_view id_json, bool ok, std::string_view json) {
  constexpr std::string_view kId = "{\"id\":";
  const std::string_view outcome = ok ? ",\"ok\":" : ",\"err\":";
  std::string message;
  message.reserve(kId.size() + id_json.size() + outcome.size() + json.size() + 1);
  message.append(kId).append(id_json).append(outcome).append(json).append("}");
  return message;
}

void PageBridge::reply_error(const std::string& id_json, const std::string& message) {
  deliver(reply_message(id_json, false, as_json(Value(message))));
}

void PageBridge::page_ready() {
  ready_ = true;
  keys_handed_ = 0;
  counted_ = {};
  for (const auto& message : std::exchange(held_, {})) deliver(message);
}

// One message from the page: a call, or the page saying it is ready.
void PageBridge::on_message(std::string_view text) {
  auto message = base::json::parse_value(text);
  if (!message || !message->is_object()) return reply_error("null", "invalid request: expected a JSON object");
  if (message->contains("ready")) return page_ready();
  PageCall call;
  call.id_json = as_json(message->contains("id") ? (*message)["id"] : Value(nullptr));
  if (!message->contains("cmd") || !(*message)["cmd"].is_string()) {
    return reply_error(call.id_json, "invalid request: missing string member `cmd`");
  }
  call.command = (*message)["cmd"].get<std::string>();
  if (message->contains("bytes")) {
    const Value& encoded = (*message)["bytes"];
    if (!encoded.is_string()) return reply_error(call.id_json, "invalid request: `bytes` must be a Base64 string");
    auto decoded = base::base64::decode(encoded.get<std::string>());
    if (!decoded) return reply_error(call.id_json, "invalid request: `bytes`: " + decoded.error());
    call.payload = Bytes{std::move(*decoded)};
  } else {
    call.payload = message->contains("args") ? (*message)["args"] : Value::object();
  }
  on_call_(std::move(call));
}

void PageBridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bridge = static_cast<PageBridge*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return bridge->reply_error("null", "invalid request: expected a JSON object");
  TextRef text(jsc_value_to_string(value));
  const std::string_view message = text ? text.get() : "";
  // Refused before it is parsed, with the id it wrote so that the call it made ends.
  if (message.size() > kMaxRequestMessageBytes) {
    return bridge->reply_error(std::string(written_id(message).value_or("null")), oversized_request_error());
  }
  bridge->on_message(message);
}

gboolean PageBridge::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* bridge = static_cast<PageBridge*>(data);
  const std::pair<guint32, guint16> press{event->time, event->hardware_keycode};
  if (std::find(bridge->counted_.begin(), bridge->counted_.end(), press) == bridge->counted_.end()) {
    bridge->counted_[bridge->next_counted_] = press;
    bridge->next_counted_ = (bridge->next_counted_ + 1) % bridge->counted_.size();
    ++bridge->keys_handed_;
  }
  return FALSE;
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<PageBridge*>(data)->ready_ = false;
}

}  // namespace postwren::platform::shell::gtk
