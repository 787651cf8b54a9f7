/*
 * Creates the tray icon, swaps its menu on request, and carries out clicks on the icon and its
 * items. The icon sits behind a lock in a handle shared by the two: building stores it, and
 * rebuilding borrows it to set a new menu. Clicks arrive as item ids; window, quit and restart
 * items act at once through the app handle, while cloud items run on the blocking pool and end in
 * a log line. Texts are loaded again for every menu, so each follows the language current at that
 * moment.
 */
#include "tray.hpp"

#include "analytics.hpp"
#include "app/state.hpp"
#include "desktop/text_table.hpp"
#include "desktop/tray_menu.hpp"
#include "infra/blocking_pool.hpp"
#include "infra/locale.hpp"
#include "infra/log.hpp"
#include "menu_bar.hpp"
#include "platform/shell/facilities.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::tray {

namespace shell = platform::shell;
namespace ids = desktop::tray_ids;

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::tray";

shell::Menu menu_in(const std::string& language) {
  return desktop::tray_menu(desktop::load_tray_i18n(language), infra::locale::normalize_locale(language));
}

// Copies the shared pointer out under the lock, so the caller can change the icon without holding
// the lock while the icon stays alive. The result is null until an icon has been stored.
std::shared_ptr<shell::TrayIcon> stored_icon(TrayHandle& handle) {
  auto slot = handle.icon.lock();
  if (!slot) desktop::stop_program("tray handle lock poisoned: " + slot.error().message());
  return **slot;
}

// Only a click opens the window. The result is dropped because an icon event has no caller to hand
// an error to.
void on_icon_event(shell::AppHandle& app, shell::TrayIconEvent event) {
  if (event == shell::TrayIconEvent::Click) (void)show_or_create_main_window(app);
}

// The feedback window belongs to the analytics facility; until it offers one, a click
// on Feedback is logged with the locale the window would use.
void open_feedback_window(shell::AppHandle&, std::string_view locale) {
  infra::log::warn(kLogTarget, "the feedback window ({}) is not available in this build", locale);
}

// What stops a cloud item before any request: the sync settings checked in the order
// the sync commands check them. The GitHub sync operations are not part of this
// build, so settings that pass every check stop at that.
enum class CloudAction { Push, Pull, Status };

// Returns the reason the action stops, as text for the log. The first failing check wins: with
// neither repo nor token set, the answer is "GitHub repo not configured". An empty string comes
// back only for Status when the provider is not "github", since having no sync set up is a valid
// status but stops a push or pull.
std::string cloud_outcome(shell::AppHandle& app, CloudAction action) {
  auto state = app.try_state<app::AppState>();
  if (!state) return "state not managed";
  std::optional<std::string> workspace;
  infra::config::WorkspaceSyncConfig sync;
  {
    // The settings are copied out within this block, so the config lock is released before the
    // checks run and other users of the config do not wait for them.
    auto config = state->config.lock();
    if (!config) return config.error().message();
    workspace = (*config)->workspace_dir ? std::optional((*config)->workspace_dir->string()) : std::nullopt;
    sync = (*config)->workspace_sync;
  }
  if (sync.provider != "github") {
    if (action == CloudAction::Status) return {};
    return "Workspace sync provider is not configured";
  }
  if (!sync.github_repo) return "GitHub repo not configured";
  if (!sync.github_token) return "GitHub token not configured";
  if (!workspace) return "Workspace not selected";
  return "GitHub sync is not available in this build";
}

void spawn_cloud_task(shell::AppHandle app, CloudAction action) {
  // The app handle is captured by value because the task can outlive the caller's reference. The
  // lambda is mutable so that its own copy can be passed on as a non-const reference.
  infra::blocking_pool::spawn([app, action]() mutable {
    auto failure = cloud_outcome(app, action);
    switch (action) {
      case CloudAction::Push:
        infra::log::error(kLogTarget, "tray cloud push failed: {}", failure);
        break;
      case CloudAction::Pull:
        infra::log::error(kLogTarget, "tray cloud pull failed: {}", failure);
        break;
      case CloudAction::Status:
        if (failure.empty()) {
          // The doubled braces are escapes in the format string and print as single ones.
          infra::log::info(kLogTarget,
                           "tray cloud status: SyncStatus {{ enabled: false, last_sync_at: None, "
                           "last_sync_result: None, ahead: 0, behind: 0 }}");
        } else {
          infra::log::error(kLogTarget, "tray cloud status failed: {}", failure);
        }
        break;
    }
  });
}

}  // namespace

// When the shell cannot create the tray, its error is returned and the handle is left as it was. A
// missing default window icon is treated as a broken setup and stops the program instead.
std::expected<void, shell::ShellError> build(shell::AppHandle& app, TrayHandle& handle) {
  const std::string language = menu_bar::current_language(app);
  const auto texts = desktop::load_tray_i18n(language);
  const auto& icon = app.context().default_window_icon;
  if (!icon) desktop::stop_program("default window icon must be configured");
  shell::TrayConfig config;
  config.tooltip = texts.app_name;
  config.icon = *icon;
  config.menu = desktop::tray_menu(texts, infra::locale::normalize_locale(language));
  config.on_icon_event = on_icon_event;
  auto created = app.create_tray(std::move(config));
  if (!created) return std::unexpected(created.error());
  // Locked only once the icon exists, so the lock is not held while the shell creates it.
  auto slot = handle.icon.lock();
  if (!slot) desktop::stop_program("tray handle lock poisoned: " + slot.error().message());
  **slot = std::move(*created);
  return {};
}

// Works on the icon already in place and changes its menu only; the tooltip stays as it was set
// when the icon was built. Before an icon has been stored this returns an error and creates none.
std::expected<void, std::string> rebuild(shell::AppHandle& app, TrayHandle& handle) {
  auto menu = menu_in(menu_bar::current_language(app));
  auto icon = stored_icon(handle);
  if (!icon) return std::unexpected(std::string("tray icon not initialized"));
  if (auto set = icon->set_menu(std::move(menu)); !set) {
    return std::unexpected("failed to update tray menu: " + set.error().message);
  }
  return {};
}

void handle_menu_event(shell::AppHandle& app, const std::string& id) {
  (void)beaconry::track_event(app, "tray_menu_clicked", shell::Value{{"item", id}});
  // The click is tracked above, before this chain, because quitting or restarting may leave no
  // later chance. An id that matches no branch has been tracked and needs nothing more.
  if (id == ids::kQuit) {
    app.exit(0);
  } else if (id == ids::kRestart) {
    app.restart();
  } else if (id == ids::kFeedback) {
    const std::string language = menu_bar::current_language(app);
    // Only the start of the tag counts: "zh-TW" gives "zh", and "fr" gives "en".
    open_feedback_window(app, language.starts_with("zh") ? "zh" : "en");
  } else if (id == ids::kOpenMain) {
    (void)show_or_create_main_window(app);
  } else if (id == ids::kPreferences) {
    (void)show_or_create_main_window(app);
    // A window made just now holds the event until its page has loaded.
    (void)app.emit("tray:navigate", shell::Value("/settings"));
  } else if (id == ids::kCloudPush) {
    spawn_cloud_task(app, CloudAction::Push);
  } else if (id == ids::kCloudPull) {
    spawn_cloud_task(app, CloudAction::Pull);
  } else if (id == ids::kCloudStatus) {
    spawn_cloud_task(app, CloudAction::Status);
  } else if (id == ids::kCheckUpdates) {
    (void)app.emit("tray:check-updates", nullptr);
  } else if (id == ids::kOfficialWebsite) {
    (void)shell::OpenerFacility::open(std::string(build::kWebsiteUrl));
  }
}

std::expected<void, std::string> show_or_create_main_window(shell::AppHandle& app) {
  if (auto main = app.get_window("main")) {
    // Shown before it is focused, since a hidden window cannot usefully take the focus. The first
    // step that fails ends the call with its own message.
    if (auto shown = main->show(); !shown) return std::unexpected("show window failed: " + shown.error().message);
    if (auto focused = main->set_focus(); !focused) {
      return std::unexpected("focus window failed: " + focused.error().message);
    }
    return {};
  }
  shell::WindowConfig config;
  // The label must stay the one looked up above, or the next call would not find this window and
  // would try to create another.
  config.label = "main";
  config.url = "index.html";
  config.title = desktop::load_tray_i18n(menu_bar::current_language(app)).app_name;
  config.width = 1200;
  config.height = 800;
  config.min_width = 900;
  config.min_height = 640;
  if (auto created = app.create_window(config); !created) {
    return std::unexpected("create window failed: " + created.error().message);
  }
  return {};
}

}  // namespace postwren::tray
