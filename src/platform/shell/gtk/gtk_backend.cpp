#include "platform/shell/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/base64.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/log.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/gtk/gtk_frame.hpp"
#include "platform/shell/gtk/gtk_menu.hpp"
#include "platform/shell/gtk/gtk_tray.hpp"
#include "platform/shell/gtk/gtk_x11.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::platform::shell::gtk {

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::platform::shell::gtk";
constexpr const char* kMessageHandler = "postwren";

// A task handed to the GLib loop as a one-shot source.
gboolean run_task_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The page's side of the channel, added to every page before its own scripts run.
constexpr const char* kClientScript = R"js((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.postwren;
  if (!handler || window.__POSTWREN_IPC__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const toBase64 = (bytes) => {
    let text = '';
    for (const b of bytes) text += String.fromCharCode(b);
    return btoa(text);
  };
  const ipc = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        const message = { id, cmd };
        if (args instanceof Uint8Array || args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
        else message.args = args === undefined ? {} : args;
        post(message);
      });
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
    receive(message) {
      if ('event' in message) {
        for (const callback of [...(listeners.get(message.event) || [])]) {
          try { callback(message.payload); } catch (e) { console.error(e); }
        }
        return;
      }
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if ('ok' in message) call.resolve(message.ok); else call.reject(message.err);
    },
  };
  Object.defineProperty(window, '__POSTWREN_IPC__', { value: Object.freeze(ipc) });
  const ready = () => post({ ready: true });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();
})();)js";

// One window's widgets and the state of its page.
struct NativeWindow {
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menu_bar = nullptr;
  GtkAccelGroup* accels = nullptr;
  GtkWidget* popup = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitUserStyleSheet* theme_sheet = nullptr;
  Window::State applied;
  // The appearance the menu bar and the popped-up menu were given.
  std::optional<Theme> menu_appearance;
  // Events wait here while the page loads.
  bool page_ready = false;
  std::vector<std::string> held;
};

}  // namespace

struct GtkBackend::Impl {
  GtkBackend* owner = nullptr;
  Options options;
  std::thread::id main_thread = std::this_thread::get_id();
  WebKitWebContext* context = nullptr;

  std::mutex mutex;  // guards `quitting`
  bool quitting = false;
  int exit_code = 0;

  // Main thread only.
  std::map<std::string, std::unique_ptr<NativeWindow>> windows;
  std::optional<Menu> app_menu;
  std::map<std::string, std::unique_ptr<NativeTray>> trays;

  bool on_main() const { return std::this_thread::get_id() == main_thread; }

  // Runs `f` on the main thread and waits for it; at once when already there. `f`
  // answers a std::expected, whose error tells a waiter when the loop has ended.
  template <class F>
  auto call_on_main(F f) -> decltype(f()) {
    if (on_main()) return f();
    using R = decltype(f());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    owner->post([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::unexpected(ShellError{"the application has ended"});
    }
  }

  NativeWindow* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // A window's address: an absolute URL as it stands; a path of the asset table on
  // the asset scheme, or on the development server in a development build.
  static std::string page_address(const Context& context, const std::string& url) {
    if (url.find("://") != std::string::npos) return url;
    const std::string path = url.starts_with('/') ? url.substr(1) : url;
    if (!build::kDevServer) return asset_url(path);
    const Url& dev = context.config.build.dev_url;
    std::string base = dev.scheme + "://" + dev.host.value_or("") + (dev.port ? ":" + std::to_string(*dev.port) : "") + dev.path;
    if (!base.ends_with('/')) base += '/';
    return base + path;
  }

  // --- menus -------------------------------------------------------------------------

  MenuActions actions_for(const std::string& label) {
    MenuActions actions;
    actions.clicked = [this](const std::string& id) {
      if (auto app = owner->app()) app->menu_clicked(id);
    };
    actions.predefined = [this, label](PredefinedAction action) { run_predefined(action, label); };
    return actions;
  }

  void run_predefined(PredefinedAction action, const std::string& label) {
    NativeWindow* w = find(label);
    auto edit = [&](const char* command) {
      if (w) webkit_web_view_execute_editing_command(w->view, command);
    };
    switch (action) {
      case PredefinedAction::About:
        show_about(w);
        break;
      case PredefinedAction::Services:
        break;
      case PredefinedAction::Hide:
        for (auto& [_, other] : windows) gtk_window_iconify(GTK_WINDOW(other->window));
        break;
      case PredefinedAction::Quit:
        if (auto app = owner->app()) app->exit(0);
        break;
      case PredefinedAction::Cut:
        edit(WEBKIT_EDITING_COMMAND_CUT);
        break;
      case PredefinedAction::Copy:
        edit(WEBKIT_EDITING_COMMAND_COPY);
        break;
      case PredefinedAction::Paste:
        edit(WEBKIT_EDITING_COMMAND_PASTE);
        break;
      case PredefinedAction::SelectAll:
        edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    }
  }

  // The platform's About panel, with what the desktop knows of the program.
  void show_about(NativeWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent->window));
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }

  void install_menu_bar(NativeWindow& w) {
    if (w.menu_bar) gtk_widget_destroy(w.menu_bar);
    if (w.accels) {
      gtk_window_remove_accel_group(GTK_WINDOW(w.window), w.accels);
      g_object_unref(w.accels);
    }
    w.menu_bar = nullptr;
    w.accels = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w.window), w.accels);
    if (!app_menu) return;
    w.menu_bar = static_cast<GtkWidget*>(make_native_menu(true, app_menu->items, actions_for(w.label), w.accels));
    connect_resize_edges(w.menu_bar);
    connect_menu_bar_drag(w.menu_bar);
    paint_menu_bar(w.menu_bar);
    restyle_menu(w.menu_bar, std::nullopt, w.menu_appearance);
    gtk_box_pack_start(GTK_BOX(w.box), w.menu_bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(w.box), w.menu_bar, 0);
    gtk_widget_show_all(w.menu_bar);
  }

  // A transparent window paints no background of its own; the menu bar keeps the
  // theme's, so that it reads the same in every window. Its text takes that theme's
  // colour too, rather than inheriting the window's, whose theme may be the other
  // appearance's.
  static void paint_menu_bar(GtkWidget* bar) {
    static GtkCssProvider* css = [] {
      GtkCssProvider* provider = gtk_css_provider_new();
      gtk_css_provider_load_from_data(
          provider, "menubar { background-color: @theme_bg_color; color: @theme_fg_color; }", -1, nullptr);
      return provider;
    }();
    gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  // --- pages ---------------------------------------------------------------------------

  void run_script(NativeWindow& w, const std::string& script) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // The script that hands the page one message, made of `message_parts` put together
  // once: a reply's JSON text is copied only into the script.
  static std::string ipc_script(std::initializer_list<std::string_view> message_parts) {
    constexpr std::string_view kBefore = "window.__POSTWREN_IPC__ && window.__POSTWREN_IPC__.receive(";
    constexpr std::string_view kAfter = ");";
    std::size_t size = kBefore.size() + kAfter.size();
    for (std::string_view part : message_parts) size += part.size();
    std::string script;
    script.reserve(size);
    script += kBefore;
    for (std::string_view part : message_parts) script += part;
    script += kAfter;
    return script;
  }

  void send_script(const std::string& label, std::string script, bool hold_until_ready) {
    NativeWindow* w = find(label);
    if (!w) return;
    if (hold_until_ready && !w->page_ready) {
      w->held.push_back(std::move(script));
      return;
    }
    run_script(*w, script);
  }

  void page_ready(NativeWindow& w) {
    w.page_ready = true;
    auto held = std::move(w.held);
    w.held.clear();
    for (const auto& script : held) run_script(w, script);
  }

  void reply_error(const std::string& label, const Value& id, const std::string& message) {
    send_script(label,
                ipc_script({"{\"id\":", base::json::write_compact_lossy(id), ",\"err\":",
                            base::json::write_compact_lossy(Value(message)), "}"}),
                false);
  }

  // One message from a page: a call, or the page saying it is ready.
  void on_page_message(NativeWindow& w, const std::string& text) {
    auto message = base::json::parse_value(text);
    if (!message || !message->is_object()) {
      return reply_error(w.label, nullptr, "invalid request: expected a JSON object");
    }
    if (message->contains("ready")) return page_ready(w);
    Value id = message->contains("id") ? (*message)["id"] : Value(nullptr);
    if (!message->contains("cmd") || !(*message)["cmd"].is_string()) {
      return reply_error(w.label, id, "invalid request: missing string member `cmd`");
    }
    auto app = owner->app();
    if (!app) return;
    Invocation call;
    call.command = (*message)["cmd"].get<std::string>();
    if (message->contains("bytes")) {
      const Value& encoded = (*message)["bytes"];
      if (!encoded.is_string()) return reply_error(w.label, id, "invalid request: `bytes` must be a Base64 string");
      auto decoded = base::base64::decode(encoded.get<std::string>());
      if (!decoded) return reply_error(w.label, id, "invalid request: `bytes`: " + decoded.error());
      call.payload = Bytes{std::move(*decoded)};
    } else {
      call.payload = message->contains("args") ? (*message)["args"] : Value::object();
    }
    call.window = app->get_window(w.label);
    if (!call.window) return reply_error(w.label, id, "the calling window no longer exists");
    // The address the webview shows now: a page that navigated away is judged as itself.
    const char* page = webkit_web_view_get_uri(w.view);
    const std::string page_url = page ? page : "";
    const std::string id_text = base::json::write_compact_lossy(id);
    call.reply = std::make_shared<ReplySlot>([this, label = w.label, id_text](bool ok, std::string json) {
      std::string script = ipc_script({"{\"id\":", id_text, ok ? ",\"ok\":" : ",\"err\":", json, "}"});
      owner->post([this, label, script = std::move(script)]() mutable { send_script(label, std::move(script), false); });
    });
    app->invoke_from_page(std::move(call), page_url);
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->window), "postwren-backend"));
    if (!jsc_value_is_string(value)) {
      impl->reply_error(w->label, nullptr, "invalid request: expected a JSON object");
      return;
    }
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    impl->on_page_message(*w, message);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new page starts without listeners: events wait for it again.
    if (event == WEBKIT_LOAD_STARTED) static_cast<NativeWindow*>(data)->page_ready = false;
  }

  // The shell's window of a native one, while both exist.
  static std::shared_ptr<Window> shell_window(const NativeWindow& w) {
    auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(w.window), "postwren-backend"));
    auto app = impl->owner->app();
    return app ? app->get_window(w.label) : nullptr;
  }

  // What the window manager did to the window (maximised, minimised, resized it, at the
  // program's request or the user's): the window's state follows.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    if (auto window = shell_window(*static_cast<NativeWindow*>(data))) {
      window->native_state_changed((e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
                                   (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    }
    return FALSE;
  }
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* e, gpointer data) {
    if (auto window = shell_window(*static_cast<NativeWindow*>(data))) {
      window->native_size_changed(e->width, e->height, gtk_widget_get_scale_factor(widget));
    }
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(w->window), "postwren-backend"));
    const std::string label = w->label;
    impl->owner->post([impl, label] {
      if (auto app = impl->owner->app()) {
        if (auto window = app->get_window(label)) window->close();
      }
    });
    return TRUE;  // the shell closes it
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    base::log::error(kLogTarget, "the page of window {} ended (reason {})", static_cast<NativeWindow*>(data)->label,
                      static_cast<int>(reason));
  }

  std::expected<void, ShellError> open(Window& window) {
    const WindowConfig& c = window.config();
    auto w = std::make_unique<NativeWindow>();
    w->label = c.label;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data(G_OBJECT(w->window), "postwren-backend", this);
    gtk_window_set_title(GTK_WINDOW(w->window), c.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), static_cast<int>(c.width), static_cast<int>(c.height));
    gtk_window_set_decorated(GTK_WINDOW(w->window), c.decorations);
    configure_placement(GTK_WINDOW(w->window), c);
    if (c.transparent) {
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
        gtk_widget_set_visual(w->window, rgba);
      }
      gtk_widget_set_app_paintable(w->window, TRUE);
    }
    w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(w->window), w->box);

    w->content = webkit_user_content_manager_new();
    g_signal_connect(w->content, "script-message-received::postwren", G_CALLBACK(on_script_message), w.get());
    webkit_user_content_manager_register_script_message_handler(w->content, kMessageHandler);
    WebKitUserScript* client = webkit_user_script_new(kClientScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, client);
    webkit_user_script_unref(client);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           w->content, "is-controlled-by-automation", options.automation, nullptr));
    if (c.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w->view, &clear);
    }
    if (!c.drag_drop) gtk_drag_dest_unset(GTK_WIDGET(w->view));
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w.get());
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w.get());
    g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w.get());
    connect_resize_edges(w->view);
    gtk_box_pack_end(GTK_BOX(w->box), GTK_WIDGET(w->view), TRUE, TRUE, 0);

    NativeWindow& ref = *w;
    windows[c.label] = std::move(w);
    install_menu_bar(ref);
    // Realised at once, so that the window has its native object while it is hidden.
    gtk_widget_show_all(ref.box);
    gtk_widget_realize(ref.window);
    ref.applied.visible = false;
    ref.applied.decorations = c.decorations;
    ref.applied.shadow = c.shadow;
    if (auto app = owner->app()) webkit_web_view_load_uri(ref.view, page_address(app->context(), c.url).c_str());
    return apply(window);
  }

  // Size limits, position and the window manager's hints of a declaration. Whether a
  // window may be minimised or maximised is the window manager's: GTK 3 offers no
  // hint for either on its own.
  static void configure_placement(GtkWindow* window, const WindowConfig& c) {
    gtk_window_set_resizable(window, c.resizable);
    GdkGeometry hints{};
    int mask = 0;
    if (c.min_width || c.min_height) {
      hints.min_width = static_cast<int>(c.min_width.value_or(0));
      hints.min_height = static_cast<int>(c.min_height.value_or(0));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (c.max_width || c.max_height) {
      hints.max_width = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
      hints.max_height = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    if (c.center) {
      gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (c.x || c.y) {
      gtk_window_move(window, static_cast<int>(c.x.value_or(0)), static_cast<int>(c.y.value_or(0)));
    }
    if (c.maximized) gtk_window_maximize(window);
    if (c.fullscreen) gtk_window_fullscreen(window);
    gtk_window_set_deletable(window, c.closable);
    gtk_window_set_keep_above(window, c.always_on_top);
    gtk_window_set_keep_below(window, c.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
    gtk_window_set_focus_on_map(window, c.focus);
  }

  std::expected<void, ShellError> apply(Window& window) {
    NativeWindow* w = find(window.label());
    if (!w) return std::unexpected(ShellError{"window `" + window.label() + "` does not exist"});
    const Window::State s = window.state();
    if (s.decorations != w->applied.decorations) gtk_window_set_decorated(GTK_WINDOW(w->window), s.decorations);
    // The shadow belongs to the window manager's frame or the compositor; a window
    // without a frame casts whatever shadow they give it.
    if (s.visible && !w->applied.visible) gtk_widget_show(w->window);
    if (!s.visible && w->applied.visible) gtk_widget_hide(w->window);
    if (s.visible && s.focused && !gtk_window_is_active(GTK_WINDOW(w->window))) {
      gtk_window_present(GTK_WINDOW(w->window));
    }
    if (s.theme != w->applied.theme) set_page_theme(*w, s.theme);
    w->applied = s;
    return {};
  }

  // The page's colour scheme, as a user style sheet on its root. WebKitGTK takes the
  // preferred scheme (prefers-color-scheme) from the process-wide GTK settings, so one
  // window can only be given its used scheme. The sheet is "!important": the page asked
  // for this theme, and it must hold over the page's own `color-scheme: light dark`.
  // Pages follow it through `light-dark()` and in the colours of controls and scroll
  // bars. With no theme the page's own choice holds.
  void set_page_theme(NativeWindow& w, std::optional<Theme> theme) {
    if (w.theme_sheet) {
      webkit_user_content_manager_remove_style_sheet(w.content, w.theme_sheet);
      webkit_user_style_sheet_unref(w.theme_sheet);
      w.theme_sheet = nullptr;
    }
    if (!theme) return;
    const char* css = *theme == Theme::Dark ? ":root { color-scheme: dark !important; }"
                                            : ":root { color-scheme: light !important; }";
    w.theme_sheet = webkit_user_style_sheet_new(css, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(w.content, w.theme_sheet);
  }

  std::expected<void, ShellError> apply_appearance(Window& window) {
    NativeWindow* w = find(window.label());
    if (!w) return std::unexpected(ShellError{"window `" + window.label() + "` does not exist"});
    const auto appearance = window.state().appearance;
    set_theme_variant(gtk_widget_get_window(w->window),
                      appearance ? (*appearance == Theme::Dark ? "dark" : "light") : nullptr);
    // The menus inside the window are the window's too.
    if (w->menu_bar) restyle_menu(w->menu_bar, w->menu_appearance, appearance);
    if (w->popup) restyle_menu(w->popup, w->menu_appearance, appearance);
    w->menu_appearance = appearance;
    return {};
  }

  void close(const std::string& label) {
    auto it = windows.find(label);
    if (it == windows.end()) return;
    std::unique_ptr<NativeWindow> w = std::move(it->second);
    windows.erase(it);
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    g_signal_handlers_disconnect_by_data(w->view, w.get());
    g_signal_handlers_disconnect_by_data(w->content, w.get());
    if (w->theme_sheet) webkit_user_style_sheet_unref(w->theme_sheet);
    if (w->accels) g_object_unref(w->accels);
    gtk_widget_destroy(w->window);
    g_object_unref(w->content);
  }

  std::expected<void, ShellError> popup(const Menu& menu, Window& window) {
    NativeWindow* w = find(window.label());
    if (!w) return std::unexpected(ShellError{"window `" + window.label() + "` does not exist"});
    GdkWindow* native = gtk_widget_get_window(w->window);
    if (!native || !gtk_widget_get_visible(w->window)) {
      return std::unexpected(ShellError{"window `" + window.label() + "` is not shown"});
    }
    if (w->popup) gtk_widget_destroy(w->popup);
    w->popup = static_cast<GtkWidget*>(make_native_menu(false, menu.items, actions_for(w->label), nullptr));
    restyle_menu(w->popup, std::nullopt, w->menu_appearance);
    gtk_menu_attach_to_widget(GTK_MENU(w->popup), w->window, nullptr);
    gtk_widget_show_all(w->popup);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
    int x = 0, y = 0;
    gdk_window_get_device_position(native, pointer, &x, &y, nullptr);
    GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(w->popup), native, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    return {};
  }

  // --- clipboard -----------------------------------------------------------------------

  struct ClipboardContent {
    std::string text;
    std::optional<std::string> html;
  };

  std::expected<void, ShellError> write_clipboard(const std::string& text, const std::optional<std::string>& html) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return std::unexpected(ShellError{"no clipboard on this display"});
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    constexpr guint kHtml = 1, kText = 2;
    if (html) gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtml);
    gtk_target_list_add_text_targets(list, kText);
    int count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    auto* content = new ClipboardContent{text, html};
    const gboolean owned = gtk_clipboard_set_with_data(
        clipboard, targets, static_cast<guint>(count),
        [](GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
          auto* c = static_cast<ClipboardContent*>(data);
          if (info == kHtml && c->html) {
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                   reinterpret_cast<const guchar*>(c->html->data()), static_cast<int>(c->html->size()));
          } else {
            gtk_selection_data_set_text(selection, c->text.data(), static_cast<int>(c->text.size()));
          }
        },
        [](GtkClipboard*, gpointer data) { delete static_cast<ClipboardContent*>(data); }, content);
    if (owned) {
      // A clipboard manager keeps every form once the program has ended.
      gtk_clipboard_set_can_store(clipboard, targets, count);
    } else {
      delete content;
    }
    gtk_target_table_free(targets, count);
    if (!owned) return std::unexpected(ShellError{"the display refused the clipboard"});
    return {};
  }

  // --- dialogs -------------------------------------------------------------------------

  void pick_folder(std::shared_ptr<std::promise<std::optional<FilePath>>> answer) {
    GtkWindow* parent = nullptr;
    if (NativeWindow* main = find("main")) parent = GTK_WINDOW(main->window);
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(on_folder_response), new FolderAnswer(std::move(answer)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  using FolderAnswer = std::shared_ptr<std::promise<std::optional<FilePath>>>;

  static void on_folder_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* answer = static_cast<FolderAnswer*>(data);
    std::optional<FilePath> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = FilePath{FilePath::Kind::Path, path};
        g_free(path);
      } else if (char* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))) {
        chosen = FilePath{FilePath::Kind::Url, uri};
        g_free(uri);
      }
    }
    (*answer)->set_value(std::move(chosen));
    delete answer;
    g_object_unref(dialog);
  }

  // --- automation ----------------------------------------------------------------------

  // A WebDriver session drives the main window's webview.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    NativeWindow* main = impl->find("main");
    return main ? main->view : nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->options.application_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), impl);
  }

  // The front end's files on the asset scheme. The table lives in the application's
  // context, which outlives the loop.
  void serve_assets(const AssetTable& assets) {
    const std::string prefix = std::string(kAssetScheme) + "://" + std::string(kAssetHost);
    owner->register_uri_scheme(std::string(kAssetScheme), [&assets, prefix](const std::string& url) {
      std::optional<AssetTable::Asset> asset;
      // The path as it stands in the URL, which must name our host.
      if (url.starts_with(prefix + "/")) asset = assets.get(std::string_view(url).substr(prefix.size()));
      if (!asset) return SchemeResponse{404, "text/plain", "not found"};
      return SchemeResponse{200, std::string(asset->mime_type), std::move(asset->bytes)};
    });
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* handler = static_cast<SchemeHandler*>(data);
    SchemeResponse answer = (*handler)(webkit_uri_scheme_request_get_uri(request));
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    if (!answer.mime_type.empty()) webkit_uri_scheme_response_set_content_type(response, answer.mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }
};

std::expected<std::unique_ptr<GtkBackend>, ShellError> GtkBackend::create(Options options) {
  g_set_prgname("postwren");
  if (!options.application_name.empty()) g_set_application_name(options.application_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(ShellError{"cannot open the display"});
  }
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->context = webkit_web_context_get_default();
  if (impl->options.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(Impl::on_automation_started), impl.get());
  }
  auto backend = std::unique_ptr<GtkBackend>(new GtkBackend(std::move(impl)));
  backend->impl_->owner = backend.get();
  return backend;
}

GtkBackend::GtkBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkBackend::~GtkBackend() = default;

int GtkBackend::run_loop(std::function<void()> on_ready) {
  impl_->main_thread = std::this_thread::get_id();
  if (auto app = this->app()) impl_->serve_assets(app->context().assets);
  // Ahead of every other source, so that the declared windows exist before a
  // WebDriver session asks for one.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      run_task_once, new std::function<void()>(std::move(on_ready)), free_task);
  gtk_main();
  std::lock_guard lock(impl_->mutex);
  return impl_->exit_code;
}

void GtkBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    // Work posted once the loop is ending is dropped; whoever waits for it is told.
    if (impl_->quitting) return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      run_task_once, new std::function<void()>(std::move(task)), free_task);
}

void GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->quitting) return;
  }
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      run_task_once, new std::function<void()>(std::move(task)), free_task);
}

void GtkBackend::quit(int code) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->quitting = true;
    impl_->exit_code = code;
  }
  if (impl_->on_main()) {
    gtk_main_quit();
  } else {
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
}

std::expected<void, ShellError> GtkBackend::open_window(Window& window) {
  return impl_->call_on_main([&]() { return impl_->open(window); });
}

void GtkBackend::close_window(Window& window) {
  const std::string label = window.label();
  (void)impl_->call_on_main([&]() -> std::expected<void, ShellError> {
    impl_->close(label);
    return {};
  });
}

std::expected<void, ShellError> GtkBackend::apply_window_state(Window& window) {
  return impl_->call_on_main([&]() { return impl_->apply(window); });
}

std::expected<void, ShellError> GtkBackend::request_window(Window& window, WindowRequest request) {
  const std::string label = window.label();
  return impl_->call_on_main([&]() -> std::expected<void, ShellError> {
    NativeWindow* w = impl_->find(label);
    if (!w) return std::unexpected(ShellError{"window `" + label + "` does not exist"});
    auto* native = GTK_WINDOW(w->window);
    switch (request) {
      case WindowRequest::Minimize:
        gtk_window_iconify(native);
        break;
      case WindowRequest::Unminimize:
        gtk_window_deiconify(native);
        break;
      case WindowRequest::Maximize:
        gtk_window_maximize(native);
        break;
      case WindowRequest::Unmaximize:
        gtk_window_unmaximize(native);
        break;
      case WindowRequest::StartDragging:
        follow_pointer(native);
        break;
    }
    return {};
  });
}

std::expected<void*, ShellError> GtkBackend::native_window(const Window& window) {
  const std::string label = window.label();
  return impl_->call_on_main([&]() -> std::expected<void*, ShellError> {
    NativeWindow* w = impl_->find(label);
    if (!w) return std::unexpected(ShellError{"window `" + label + "` does not exist"});
    return static_cast<void*>(gtk_widget_get_window(w->window));
  });
}

std::expected<void, ShellError> GtkBackend::apply_native_appearance(Window& window) {
  return impl_->call_on_main([&]() { return impl_->apply_appearance(window); });
}

std::expected<void, ShellError> GtkBackend::set_app_menu(const Menu& menu) {
  return impl_->call_on_main([&]() -> std::expected<void, ShellError> {
    impl_->app_menu = menu;
    for (auto& [_, w] : impl_->windows) impl_->install_menu_bar(*w);
    base::log::info(kLogTarget, "app menu set: {} submenus in {}", menu.items.size(), menu.language);
    return {};
  });
}

std::expected<void, ShellError> GtkBackend::popup_menu(const Menu& menu, Window& window) {
  return impl_->call_on_main([&]() { return impl_->popup(menu, window); });
}

std::expected<void, ShellError> GtkBackend::create_tray(const TrayConfig& config) {
  return impl_->call_on_main([&]() -> std::expected<void, ShellError> {
    auto tray = NativeTray::create(config, impl_->options.runtime_dir, impl_->actions_for("main"));
    if (!tray) return std::unexpected(tray.error());
    impl_->trays[config.id] = std::move(*tray);
    base::log::info(kLogTarget, "tray menu set: {} entries in {}", config.menu.items.size(), config.menu.language);
    return {};
  });
}

std::expected<void, ShellError> GtkBackend::set_tray_menu(const std::string& tray_id, const Menu& menu) {
  return impl_->call_on_main([&]() -> std::expected<void, ShellError> {
    auto it = impl_->trays.find(tray_id);
    if (it == impl_->trays.end()) return std::unexpected(ShellError{"tray `" + tray_id + "` does not exist"});
    if (auto set = it->second->set_menu(menu); !set) return set;
    base::log::info(kLogTarget, "tray menu set: {} entries in {}", menu.items.size(), menu.language);
    return {};
  });
}

std::expected<void, ShellError> GtkBackend::write_clipboard(const std::string& text,
                                                            const std::optional<std::string>& html) {
  return impl_->call_on_main([&]() { return impl_->write_clipboard(text, html); });
}

std::expected<std::string, ShellError> GtkBackend::read_clipboard_text() {
  return impl_->call_on_main([&]() -> std::expected<std::string, ShellError> {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    char* text = clipboard ? gtk_clipboard_wait_for_text(clipboard) : nullptr;
    std::string out = text ? text : "";
    g_free(text);
    return out;
  });
}

std::optional<FilePath> GtkBackend::pick_folder() {
  if (impl_->on_main()) {
    base::log::error(kLogTarget, "a folder picker was asked for on the main thread; answered as cancelled");
    return std::nullopt;
  }
  auto answer = std::make_shared<std::promise<std::optional<FilePath>>>();
  auto chosen = answer->get_future();
  post([this, answer] { impl_->pick_folder(answer); });
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

void GtkBackend::register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  (void)impl_->call_on_main([&]() -> std::expected<void, ShellError> {
    auto* stored = new SchemeHandler(std::move(handler));
    webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), Impl::on_scheme_request, stored,
                                           [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return {};
  });
}

std::expected<void, ShellError> GtkBackend::deliver_event(const Window& window, std::string_view event,
                                                          const std::string& payload_json) {
  std::string script = Impl::ipc_script(
      {"{\"event\":", base::json::write_compact_lossy(Value(std::string(event))), ",\"payload\":", payload_json, "}"});
  const std::string label = window.label();
  auto deliver = [this, label, script = std::move(script)]() mutable { impl_->send_script(label, std::move(script), true); };
  if (impl_->on_main()) {
    deliver();
  } else {
    post(std::move(deliver));
  }
  return {};
}

void GtkBackend::after_setup(AppHandle&) {}

std::expected<std::string, ShellError> GtkBackend::engine_version() const {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace postwren::platform::shell::gtk
