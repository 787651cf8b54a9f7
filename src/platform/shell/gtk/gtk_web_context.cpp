/*
 * Answers the program's own URL schemes, lets WebDriver sessions obtain a webview and builds the
 * settings for webviews. A request for a registered scheme runs its handler to completion in the
 * WebKit callback, and the result goes back as an in-memory stream. An automation session takes
 * two steps: its start names the program and connects a second signal, which later asks the
 * caller's function for the view. Handlers and automation data are heap copies, freed by the
 * destroy callbacks registered with them.
 */
#include "platform/shell/gtk/gtk_web_context.hpp"

namespace postwren::platform::shell::gtk {

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* handler = static_cast<SchemeHandler*>(data);
  SchemeResponse answer = (*handler)(webkit_uri_scheme_request_get_uri(request));
  // g_bytes_new copies the body: WebKit may read the stream after this function has returned and
  // `answer` is gone.
  BytesRef bytes(g_bytes_new(answer.body.data(), answer.body.size()));
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  ObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  // With an empty type none is declared, rather than an empty string passed on.
  if (!answer.mime_type.empty()) webkit_uri_scheme_response_set_content_type(response.get(), answer.mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// What automation sessions are given; lives as long as the program.
struct Automation {
  std::string application_name;
  std::function<WebKitWebView*()> view_for_session;
};

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Automation*>(data)->view_for_session();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* automation = static_cast<Automation*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, automation->application_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Connected for each session as it starts, since the signal belongs to the session and not the
  // context.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), automation);
}

}  // namespace

void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request,
                                         new SchemeHandler(std::move(handler)),
                                         [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

ObjectRef<WebKitSettings> page_settings(bool gl_compositing) {
  ObjectRef<WebKitSettings> settings(webkit_settings_new());
  // When compositing is wanted, WebKit's default policy stands; nothing is forced on.
  if (!gl_compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

void allow_automation(WebKitWebContext* context, std::string application_name,
                      std::function<WebKitWebView*()> view_for_session) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  auto* automation = new Automation{std::move(application_name), std::move(view_for_session)};
  // The connection owns `automation`, which is deleted when the handler is disconnected or the
  // context is finalised; sessions only borrow the pointer.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), automation,
      [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags{});
}

}  // namespace postwren::platform::shell::gtk
