/*
 * Runs the GTK main loop and carries calls between the application and the native windows, menus
 * and trays. GTK objects and the maps that hold them belong to the main thread, so the public
 * methods either hop there through `call_on_main` and wait, or queue a task with `post`. Windows
 * are known by label: callbacks keep the label and look the window up when they run, which lets a
 * window close in between. `create` opens the display, then `run_loop` serves the assets, runs the
 * ready callback and blocks until `quit`.
 */
#include "platform/shell/gtk/gtk_backend.hpp"

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "base/json/text_writer.hpp"
#include "base/json/value.hpp"
#include "base/log.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/gtk/gtk_clipboard.hpp"
#include "platform/shell/gtk/gtk_dialogs.hpp"
#include "platform/shell/gtk/gtk_frame.hpp"
#include "platform/shell/gtk/gtk_tray.hpp"
#include "platform/shell/gtk/gtk_web_context.hpp"
#include "platform/shell/gtk/gtk_window.hpp"
#include "platform/shell/gtk/log_target.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::platform::shell::gtk {

namespace {

// A task handed to the GLib loop as a one-shot source.
gboolean run_task_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Removing the source makes GLib call free_task on the same pointer, so the task must not be
  // deleted here as well.
  return G_SOURCE_REMOVE;
}
void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// A window's address: an absolute URL as it stands; a path of the asset table on the
// asset scheme, or on the development server in a development build.
std::string page_address(const Context& context, const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  const std::string path = url.starts_with('/') ? url.substr(1) : url;
  if (!build::kDevServer) return asset_url(path);
  const Url& dev = context.config.build.dev_url;
  std::string base =
      dev.scheme + "://" + dev.host.value_or("") + (dev.port ? ":" + std::to_string(*dev.port) : "") + dev.path;
  if (!base.ends_with('/')) base += '/';
  return base + path;
}

std::unexpected<ShellError> no_window(const std::string& label) {
  return std::unexpected(ShellError{"window `" + label + "` does not exist"});
}

}  // namespace

// The backend's state: the loop's threads and the native windows, menus and trays.
// Each native concern lives in its own file; this one routes between them and the
// application.
struct GtkBackend::Impl {
  GtkBackend* owner = nullptr;
  Options options;
  // First the thread that builds the backend, then the one that enters `run_loop`. Calls made from
  // the building thread before the loop starts therefore run at once.
  std::thread::id main_thread = std::this_thread::get_id();
  // Borrowed: WebKit owns its default context, so nothing here releases it. The settings below are
  // held by reference count and handed to each window that `open` creates.
  WebKitWebContext* context = nullptr;
  ObjectRef<WebKitSettings> page_settings;

  std::mutex mutex;  // guards `quitting`
  // Set once by `quit` and not cleared again, so this backend takes no new tasks afterwards.
  bool quitting = false;
  // Written and read under `mutex` too, as `quit` may come from another thread than the loop's.
  int exit_code = 0;

  // Main thread only.
  std::map<std::string, std::unique_ptr<NativeWindow>> windows;
  // Kept after it is installed, because a window opened later takes its menu bar from here. While
  // it is empty, `install_menu_bar` passes null.
  std::optional<Menu> app_menu;
  std::map<std::string, std::unique_ptr<NativeTray>> trays;

  bool on_main() const { return std::this_thread::get_id() == main_thread; }

  // Runs `f` on the main thread and waits for it; at once when already there. `f`
  // answers a std::expected, whose error tells a waiter when the loop has ended.
  template <class F>
  auto call_on_main(F f) -> decltype(f()) {
    // Posting and then waiting on the main thread would block the very loop that has to run the
    // task. From other threads the caller's frame stays in place while it waits, which is why the
    // callers may capture their arguments by reference.
    if (on_main()) return f();
    using R = decltype(f());
    // Shared because post takes a std::function, which must be copyable, and a promise can only be
    // moved.
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    owner->post([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::unexpected(ShellError{"the application has ended"});
    }
  }

  // Main thread only, and null for an unknown label. The pointer is good until `close` erases the
  // entry, so code that runs later keeps the label and asks again.
  NativeWindow* find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // The shell's window of a native one, while both exist.
  std::shared_ptr<Window> shell_window(const std::string& label) {
    auto app = owner->app();
    return app ? app->get_window(label) : nullptr;
  }

  // --- menus -------------------------------------------------------------------------

  MenuActions actions_for(const std::string& label) {
    MenuActions actions;
    actions.clicked = [this](const std::string& id) {
      if (auto app = owner->app()) app->menu_clicked(id);
    };
    // Holds the label rather than the window: an action chosen after the window has gone finds
    // null instead of a dangling pointer.
    actions.predefined = [this, label](PredefinedAction action) { run_predefined(action, label); };
    return actions;
  }

  // `w` may be null, for example when a tray entry is chosen while "main" is closed. The editing
  // commands then do nothing and the about box opens without a parent, while Hide and Quit do not
  // depend on `w`: Hide minimizes all the windows, not just the labelled one.
  void run_predefined(PredefinedAction action, const std::string& label) {
    NativeWindow* w = find(label);
    auto edit = [&](const char* command) {
      if (w) webkit_web_view_execute_editing_command(w->view(), command);
    };
    switch (action) {
      case PredefinedAction::About:
        if (auto app = owner->app()) show_about(w ? w->gtk_window() : nullptr, about_facts(app->context()));
        break;
      case PredefinedAction::Services: break;
      case PredefinedAction::Hide:
        for (auto& [_, other] : windows) gtk_window_iconify(other->gtk_window());
        break;
      case PredefinedAction::Quit:
        if (auto app = owner->app()) app->exit(0);
        break;
      case PredefinedAction::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
      case PredefinedAction::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
      case PredefinedAction::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
      case PredefinedAction::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    }
  }

  // Used for a new window and again for the open ones when the application menu changes. The
  // actions carry this window's label, so Copy from its menu bar acts on its own page.
  void install_menu_bar(NativeWindow& w) {
    w.menus().set_menu_bar(app_menu ? &*app_menu : nullptr, actions_for(w.label()));
  }

  // --- pages ---------------------------------------------------------------------------

  // A call from the page of window `label`, handed to the application with a reply
  // slot that answers the page on the main thread.
  void on_page_call(const std::string& label, PageCall page_call) {
    NativeWindow* w = find(label);
    auto app = owner->app();
    if (!w || !app) return;
    Invocation call;
    call.command = std::move(page_call.command);
    call.payload = std::move(page_call.payload);
    call.window = app->get_window(label);
    // Already on the main thread, so this refusal goes straight to the bridge without a posted
    // task.
    if (!call.window) return w->bridge().reply_error(page_call.id_json, "the calling window no longer exists");
    // The address the webview shows now: a page that navigated away is judged as itself.
    const char* page = webkit_web_view_get_uri(w->view());
    // The webview has no address before its first load; the application is then given an empty
    // one.
    const std::string page_url = page ? page : "";
    // The slot may be used from another thread and long after this call returns. It therefore owns
    // a copy of the call's id, builds the message where it is called, and posts only the delivery.
    // The second lookup is needed because the window may have closed while the command ran, in
    // which case the reply is dropped.
    call.reply = std::make_shared<ReplySlot>([this, label, id_json = page_call.id_json](bool ok, std::string json) {
      owner->post([this, label, message = PageBridge::reply_message(id_json, ok, json)] {
        if (NativeWindow* w = find(label)) w->bridge().deliver(message);
      });
    });
    app->invoke_from_page(std::move(call), page_url);
  }

  // --- windows -------------------------------------------------------------------------

  WindowEvents events_for(const std::string& label) {
    return {
        .close_requested =
            [this, label] {
              // Posted rather than called, so that a close that ends in close_window does not
              // erase the NativeWindow while that window is still handling its own event. The
              // other events change no entry of the map here and are passed on directly.
              owner->post([this, label] {
                if (auto window = shell_window(label)) window->close();
              });
            },
        .state_changed =
            [this, label](bool maximized, bool minimized) {
              if (auto window = shell_window(label)) window->native_state_changed(maximized, minimized);
            },
        .size_changed =
            [this, label](int width, int height, int scale) {
              if (auto window = shell_window(label)) window->native_size_changed(width, height, scale);
            },
        .page_ended =
            [this, label] {
              if (auto window = shell_window(label)) window->page_ended();
            },
    };
  }

  // Builds the native window, gives it its menu bar, starts its page and applies the window's
  // state last. Without an application there is no context to resolve the address with, so no page
  // is loaded.
  std::expected<void, ShellError> open(Window& window) {
    const WindowConfig& c = window.config();
    auto created = std::make_unique<NativeWindow>(
        c, context, page_settings.get(), options.automation, events_for(c.label),
        [this, label = c.label](PageCall call) { on_page_call(label, std::move(call)); });
    NativeWindow& w = *created;
    // Entered in the map before the page is loaded: page calls and the `apply` at the end find the
    // window by its label and would miss it otherwise. `w` stays valid because the move hands over
    // the pointer and not the object.
    windows[c.label] = std::move(created);
    install_menu_bar(w);
    if (auto app = owner->app()) w.load(page_address(app->context(), c.url));
    return apply(window);
  }

  // Brings the native window in line with the whole recorded state, both for a new window and for
  // later changes; `apply_appearance` passes on the appearance alone.
  std::expected<void, ShellError> apply(Window& window) {
    NativeWindow* w = find(window.label());
    if (!w) return no_window(window.label());
    w->apply(window.state());
    return {};
  }

  std::expected<void, ShellError> apply_appearance(Window& window) {
    NativeWindow* w = find(window.label());
    if (!w) return no_window(window.label());
    w->set_appearance(window.state().appearance);
    return {};
  }

  // Erasing the entry destroys the NativeWindow. An unknown label is a no-op, so closing twice
  // does nothing the second time.
  void close(const std::string& label) { windows.erase(label); }

  std::expected<void, ShellError> popup(const Menu& menu, Window& window) {
    NativeWindow* w = find(window.label());
    if (!w) return no_window(window.label());
    if (!w->menus().popup(menu, actions_for(w->label()))) {
      return std::unexpected(ShellError{"window `" + window.label() + "` is not shown"});
    }
    return {};
  }

  // --- web context ---------------------------------------------------------------------

  // The front end's files on the asset scheme. The table lives in the application's
  // context, which outlives the loop.
  void serve_assets(const AssetTable& assets) {
    const std::string prefix = std::string(kAssetScheme) + "://" + std::string(kAssetHost);
    // The table is captured by reference and the prefix by value, since the prefix is a local that
    // ends with this call while the handler stays registered.
    owner->register_uri_scheme(std::string(kAssetScheme), [&assets, prefix](const std::string& url) {
      std::optional<AssetTable::Asset> asset;
      // The path as it stands in the URL, which must name our host.
      if (url.starts_with(prefix + "/")) asset = assets.get(std::string_view(url).substr(prefix.size()));
      if (!asset) return SchemeResponse{404, "text/plain", "not found"};
      return SchemeResponse{200, std::string(asset->mime_type), std::move(asset->bytes)};
    });
  }
};

std::expected<std::unique_ptr<GtkBackend>, ShellError> GtkBackend::create(Options options) {
  // The names are set before GTK starts, as GDK takes the program name for the identity its
  // windows show to the desktop.
  g_set_prgname("postwren");
  if (!options.application_name.empty()) g_set_application_name(options.application_name.c_str());
  // Unlike gtk_init, this returns false instead of ending the process when no display can be
  // opened, so the caller gets an error it can handle. The WebKit calls below come after it
  // because they need GTK to be initialized.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(ShellError{"cannot open the display"});
  }
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->context = webkit_web_context_get_default();
  impl->page_settings = page_settings(impl->options.gl_compositing);
  // The lookup runs when a session asks for a view, not now, as no window exists yet. The raw
  // pointer stays valid after the unique_ptr is moved into the backend, because the Impl itself
  // does not move.
  if (impl->options.automation) {
    // A WebDriver session drives the main window's webview.
    allow_automation(impl->context, impl->options.application_name, [impl = impl.get()]() -> WebKitWebView* {
      NativeWindow* main = impl->find("main");
      return main ? main->view() : nullptr;
    });
  }
  // The constructor is private, which std::make_unique cannot reach.
  auto backend = std::unique_ptr<GtkBackend>(new GtkBackend(std::move(impl)));
  // Impl posts tasks and reaches the application through `owner`, so this must be set before its
  // methods that do so are called. The automation lookup above uses the window map alone.
  backend->impl_->owner = backend.get();
  return backend;
}

GtkBackend::GtkBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
GtkBackend::~GtkBackend() = default;

int GtkBackend::run_loop(std::function<void()> on_ready) {
  // Must come before the assets are served: registering a scheme goes through `call_on_main`, and
  // with another thread recorded it would wait for a loop that has not started.
  impl_->main_thread = std::this_thread::get_id();
  // Registered before the ready callback can open a window, so that a first page on the asset
  // scheme finds its handler.
  if (auto app = this->app()) impl_->serve_assets(app->context().assets);
  // Ahead of every other source, so that the declared windows exist before a
  // WebDriver session asks for one.
  g_idle_add_full(G_PRIORITY_HIGH, run_task_once, new std::function<void()>(std::move(on_ready)), free_task);
  gtk_main();
  // gtk_main has returned by now; the lock pairs with the one under which `quit` stored the code.
  std::lock_guard lock(impl_->mutex);
  return impl_->exit_code;
}

void GtkBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    // Work posted once the loop is ending is dropped; whoever waits for it is told.
    if (impl_->quitting) return;
  }
  // Queued even when the caller is on the main thread, so the task runs after the current handler
  // returns. The default priority puts it ahead of GTK's redraws, which an idle priority would let
  // it wait behind.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task_once, new std::function<void()>(std::move(task)), free_task);
}

void GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    // Tested when the task is handed in, not when it falls due. A task whose delay outlasts the
    // loop is not run by it.
    if (impl_->quitting) return;
  }
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task_once,
                     new std::function<void()>(std::move(task)), free_task);
}

void GtkBackend::quit(int code) {
  {
    std::lock_guard lock(impl_->mutex);
    // Set before the loop is told to stop, so that nothing is queued behind the end. The lock is
    // released first, since the code below does not need it.
    impl_->quitting = true;
    impl_->exit_code = code;
  }
  if (impl_->on_main()) {
    gtk_main_quit();
  } else {
    // Goes to GLib directly because `post` already refuses tasks at this point. g_idle_add uses
    // the lower idle priority, so tasks queued earlier by `post` are run before the loop ends.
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
    if (!w) return no_window(label);
    GtkWindow* native = w->gtk_window();
    // These calls ask the window manager and do not wait for it: success means the request was
    // made, not that the window has changed. Changes that the native window reports are passed on
    // by `state_changed` in events_for.
    switch (request) {
      case WindowRequest::Minimize: gtk_window_iconify(native); break;
      case WindowRequest::Unminimize: gtk_window_deiconify(native); break;
      case WindowRequest::Maximize: gtk_window_maximize(native); break;
      case WindowRequest::Unmaximize: gtk_window_unmaximize(native); break;
      case WindowRequest::StartDragging: follow_pointer(native); break;
    }
    return {};
  });
}

std::expected<void*, ShellError> GtkBackend::native_window(const Window& window) {
  const std::string label = window.label();
  return impl_->call_on_main([&]() -> std::expected<void*, ShellError> {
    NativeWindow* w = impl_->find(label);
    if (!w) return no_window(label);
    // The GDK window exists only once the widget is realized, so a successful answer can still
    // hold null. The pointer is borrowed and must not be kept beyond the life of the window.
    return static_cast<void*>(gtk_widget_get_window(GTK_WIDGET(w->gtk_window())));
  });
}

std::expected<void, ShellError> GtkBackend::apply_native_appearance(Window& window) {
  return impl_->call_on_main([&]() { return impl_->apply_appearance(window); });
}

std::expected<void, ShellError> GtkBackend::set_app_menu(const Menu& menu) {
  return impl_->call_on_main([&]() -> std::expected<void, ShellError> {
    // Stored first, as `install_menu_bar` reads the menu from here and not from an argument.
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
    // Tray entries act on the "main" window, as a tray has no page of its own. The new tray is
    // built before the map is touched, so a failure leaves an earlier tray with the same id in
    // place; on success the assignment destroys that one.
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
    // A refused menu is returned before the log line, which thus records just the menus that were
    // set.
    if (auto set = it->second->set_menu(menu); !set) return set;
    base::log::info(kLogTarget, "tray menu set: {} entries in {}", menu.items.size(), menu.language);
    return {};
  });
}

std::expected<void, ShellError> GtkBackend::write_clipboard(const std::string& text,
                                                            const std::optional<std::string>& html) {
  // Run on the main thread like other GTK calls. The gtk:: prefix picks the free function; without
  // it the name would mean this method.
  return impl_->call_on_main([&]() { return gtk::write_clipboard(text, html); });
}

std::expected<std::string, ShellError> GtkBackend::read_clipboard_text() {
  return impl_->call_on_main([]() -> std::expected<std::string, ShellError> { return gtk::read_clipboard_text(); });
}

std::optional<FilePath> GtkBackend::chooser_answer(std::function<void(void* parent, ChooserDone done)> show) {
  // Unlike `call_on_main`, this cannot simply run at once on the main thread: the answer comes
  // from a later callback of the loop, which a wait here would stop. Null is also the answer for a
  // cancelled dialog, so callers need no extra case.
  if (impl_->on_main()) {
    base::log::error(kLogTarget, "a file chooser was asked for on the main thread; answered as cancelled");
    return std::nullopt;
  }
  // Shared because the dialog's callback outlives the posted task that shows the dialog.
  auto answer = std::make_shared<std::promise<std::optional<FilePath>>>();
  auto chosen = answer->get_future();
  post([this, answer, show = std::move(show)] {
    NativeWindow* main = impl_->find("main");
    // `done` is to be called once, also on cancel: the asking thread waits for the value, and
    // setting a promise twice throws.
    show(main ? main->gtk_window() : nullptr,
         [answer](std::optional<FilePath> chosen) { answer->set_value(std::move(chosen)); });
  });
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

std::optional<FilePath> GtkBackend::pick_folder() { return chooser_answer(gtk::pick_folder); }

std::optional<FilePath> GtkBackend::pick_file(const FileDialog& dialog) {
  return chooser_answer([dialog](void* parent, ChooserDone done) { gtk::pick_file(parent, dialog, std::move(done)); });
}

void GtkBackend::register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  (void)impl_->call_on_main([&]() -> std::expected<void, ShellError> {
    register_scheme(impl_->context, scheme, std::move(handler));
    return {};
  });
}

std::expected<void, ShellError> GtkBackend::deliver_event(const Window& window, std::string_view event,
                                                          const std::string& payload_json) {
  // The event name is written as a JSON string, while the payload is inserted as it stands and
  // must already be valid JSON. Event "saved" with payload {"n":1} gives
  // {"event":"saved","payload":{"n":1}}.
  std::string message =
      "{\"event\":" + base::json::write_compact_lossy(Value(std::string(event))) + ",\"payload\":" + payload_json + "}";
  const std::string label = window.label();
  auto deliver = [this, label, message = std::move(message)] {
    // The window may have closed before a posted delivery runs; the event is then dropped. The
    // success returned below says only that the event was handed on.
    if (NativeWindow* w = impl_->find(label)) w->bridge().send_event(message);
  };
  // Delivered at once here, so an event sent from the main thread can go ahead of one that another
  // thread has posted but the loop has not reached.
  if (impl_->on_main()) {
    deliver();
  } else {
    post(std::move(deliver));
  }
  return {};
}

std::optional<std::uint64_t> GtkBackend::keys_handed(const Window& window) const {
  // The window map may be read on the main thread only, and this answers null elsewhere instead of
  // waiting for the loop. An unknown window gives null too, so a count of zero stays distinct from
  // no answer.
  if (!impl_->on_main()) return std::nullopt;
  NativeWindow* w = impl_->find(window.label());
  if (!w) return std::nullopt;
  return w->bridge().keys_handed();
}

void GtkBackend::after_setup(AppHandle&) {}

std::expected<std::string, ShellError> GtkBackend::engine_version() const {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace postwren::platform::shell::gtk

// The module's entry point (desktop_module.hpp).
extern "C" [[gnu::visibility("default")]] postwren::platform::shell::DesktopBackend postwren_desktop_backend(
    postwren::platform::shell::DesktopOptions options) {
  auto backend = postwren::platform::shell::gtk::GtkBackend::create(std::move(options));
  if (!backend) return std::unexpected(backend.error());
  // Hands the caller ownership through the Backend interface, so the loading side needs no GTK
  // type.
  return std::unique_ptr<postwren::platform::shell::Backend>(std::move(*backend));
}
