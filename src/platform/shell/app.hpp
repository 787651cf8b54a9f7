// The application shell: the handle through which the back end reaches windows,
// events, managed state and paths, the facilities and the command handler that its
// calls are routed to. The builder and the run loop are in builder.hpp.
//
// Thread rules: the loop, the setup hook, run events, the command handler and window
// changes run on the main thread (the thread that called App::run). Emitting events,
// managed state, run_on_main_thread and reply slots may be used from any thread.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/paths.hpp"
#include "platform/shell/access.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/close_guard.hpp"
#include "platform/shell/invocation.hpp"
#include "platform/shell/menu.hpp"
#include "platform/shell/types.hpp"
#include "platform/shell/window.hpp"

namespace postwren::platform::shell {

class AppCore;
class AppHandle;
class Backend;

// The tray icon; its menu can be replaced.
class TrayIcon {
 public:
  TrayIcon(TrayConfig config, std::weak_ptr<AppCore> core) : config_(std::move(config)), core_(std::move(core)) {}
  std::expected<void, ShellError> set_menu(Menu menu);
  TrayConfig config() const;

 private:
  mutable std::mutex mutex_;
  TrayConfig config_;
  std::weak_ptr<AppCore> core_;
};

// A shell facility (clipboard, dialogs, logging ...). The builder runs each one's
// set-up in registration order; calls named "plugin:{name}|{command}" go to it.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  virtual std::expected<void, ShellError> setup(AppHandle&) { return {}; }
  // Answers a "plugin:{name}|{command}" call; false when it has no such command.
  virtual bool handle(AppHandle& /*app*/, std::string_view /*command*/, Invocation&) { return false; }
  // A command that stands in for the user at a native surface the backend lacks (a
  // folder dialog answered ahead of time on the headless channel). No page may call
  // it: only an operator channel routes it (AppHandle::invoke_from_operator).
  virtual bool is_stand_in(std::string_view /*command*/) const { return false; }
  // The URL scheme this facility serves pages of, if any; such pages count as the
  // program's own for the access checker.
  virtual std::string_view uri_scheme() const { return {}; }
  // Sees every run event before the application's run-event handler.
  virtual void on_run_event(AppHandle&, const RunEvent&) {}
};

// The command handler: true when the call was handled (answered or taken over);
// false makes the shell answer "Command {name} not found".
using CommandHandler = std::function<bool(AppHandle&, Invocation&)>;
// The setup hook; an error ends start-up with "Failed to setup app: {error}".
using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
using RunEventHandler = std::function<void(AppHandle&, const RunEvent&)>;
// Builds the application menu while the shell is built; an error fails the build.
using MenuBuilder = std::function<std::expected<Menu, ShellError>(AppHandle&)>;
// Receives the id of every clicked menu item, the tray menu's included.
using MenuEventHandler = std::function<void(AppHandle&, const std::string& item_id)>;

// A cheap, copyable reference to the running application.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const Context& context() const;
  const PathResolver& path() const;

  // Managed state, one value per type. `manage` returns false (and keeps the first
  // value) when a value of that type is already managed.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_any(std::type_index(typeid(T)), std::any(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    auto v = state_any(std::type_index(typeid(T)));
    if (!v.has_value()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(v);
  }

  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  std::expected<std::shared_ptr<Window>, ShellError> create_window(const WindowConfig& config) const;

  // Sends an event to every window, also past a window it fails to reach; the first
  // failure.
  std::expected<void, ShellError> emit(std::string_view event, const Value& payload) const;

  // The application menu.
  std::expected<void, ShellError> set_menu(Menu menu) const;
  std::optional<Menu> menu() const;
  // Shows `menu` as a context menu in `window` at the pointer.
  std::expected<void, ShellError> popup_menu(const Menu& menu, Window& window) const;
  std::expected<std::shared_ptr<TrayIcon>, ShellError> create_tray(TrayConfig config) const;
  // Hands a menu click to every menu-event handler (called by backends and tests).
  void menu_clicked(const std::string& item_id) const;

  // Writes plain text, or HTML with its plain-text alternative, to the system clipboard.
  std::expected<void, ShellError> write_clipboard(const std::string& text,
                                                  const std::optional<std::string>& html = std::nullopt) const;
  std::expected<std::string, ShellError> read_clipboard_text() const;

  // Runs `task` at once on the main thread, or queues it for the main thread when
  // called from another one.
  void run_on_main_thread(std::function<void()> task) const;
  bool is_main_thread() const;

  // Ends the application: run events ExitRequested and Exit, then the loop returns.
  // The pages of guarded windows are asked first.
  void exit(int code) const;
  // Ends the application as exit(code) does when nobody is there to answer (a stop
  // signal): the pages of guarded windows are told (their payload also holds
  // "unattended": true) so that they can keep what they hold, and the exit waits for
  // them at most the builder's unattended-answer bound.
  void exit_unattended(int code) const;
  // Whether the page of window `label` is asked (event "window:close-requested",
  // payload {"requestId", "reason": "close" | "quit" | "restart"}, and "keysHanded"
  // where the backend counts them, see Backend::keys_handed) before its window
  // closes or the application exits or restarts; see close_guard.hpp. The page
  // answers with answer_close_request; one that does not even answer Asking within
  // the builder's close-answer bound is taken as gone.
  void guard_close(const std::string& label, bool on) const;
  std::expected<void, std::string> answer_close_request(const std::string& label, std::uint64_t request_id,
                                                        CloseAnswer answer) const;
  // Ends the application as exit(0) does, then App::run starts the program again in
  // place of this process (same executable, same arguments).
  void restart() const;

  // Routes a call that the page at `page_url` in the calling window made. The access
  // checker admits it first: a refused call is answered "Command {name} not allowed by
  // ACL" and goes no further. Backends hand every call of a page to this.
  void invoke_from_page(Invocation invocation, std::string_view page_url) const;
  // Routes a call from an operator channel, where a person stands in for the user of a
  // desktop (the headless channel): a facility's stand-in commands go straight to it,
  // every other call is a call of the page at `page_url`.
  void invoke_from_operator(Invocation invocation, std::string_view page_url) const;
  // The origin of a page as the access checker sees it: local for the asset scheme,
  // the development server of a development build and the facilities' schemes.
  Origin page_origin(std::string_view page_url) const;

  // Routes one call without admission (calls already admitted, and in-process callers):
  // "plugin:" calls to their facility, everything else to the command handler; a call
  // nobody takes is answered "Command {name} not found".
  void dispatch(Invocation invocation) const;

  Backend& backend() const;

 private:
  bool manage_any(std::type_index type, std::any value) const;
  std::any state_any(std::type_index type) const;

  std::shared_ptr<AppCore> core_;
};

}  // namespace postwren::platform::shell
