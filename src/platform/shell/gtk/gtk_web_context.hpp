// What every webview of the program shares, for the gtk backend's own files: through
// WebKit's web context the URL schemes the program answers and WebDriver automation,
// and the settings each webview is made with. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/shell/gtk/gtk_object.hpp"
#include "platform/shell/types.hpp"

namespace postwren::platform::shell::gtk {

// Pages of `scheme` are answered by `handler`; they count as secure and may be fetched
// across origins.
void register_scheme(WebKitWebContext* context, const std::string& scheme, SchemeHandler handler);

// Lets a WebDriver service drive the program: each session it starts is named
// `application_name` and drives the webview `view_for_session` gives (may be null).
// The settings of every webview: without `gl_compositing` pages are drawn directly.
ObjectRef<WebKitSettings> page_settings(bool gl_compositing);

void allow_automation(WebKitWebContext* context, std::string application_name,
                      std::function<WebKitWebView*()> view_for_session);

}  // namespace postwren::platform::shell::gtk
