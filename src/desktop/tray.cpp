#include "desktop/tray.hpp"

#include "analytics/facility.hpp"
#include "base/log.hpp"
#include "base/page_events.hpp"
#include "desktop/text_table.hpp"
#include "desktop/tray_menu.hpp"
#include "infra/locale.hpp"
#include "platform/shell/facilities.hpp"
#include "postwren/build_settings.hpp"

namespace postwren::desktop::tray {

namespace shell = platform::shell;
namespace ids = tray_ids;

namespace {

shell::Menu menu_in(const std::string& language) {
  return tray_menu(load_tray_i18n(language), infra::locale::normalize_locale(language));
}

// The lock only fails after a fault inside this module; nothing sane is left then.
base::Poisonable<TrayHandle::Slot>::Guard lock(TrayHandle& handle) {
  auto slot = handle.slot.lock();
  if (!slot) stop_program("tray handle lock poisoned: " + slot.error().message());
  return std::move(*slot);
}

// The feedback window speaks Chinese to every "zh" language, English to the others.
void open_feedback_window(const shell::AppHandle& app, const std::string& language) {
  const auto locale =
      language.starts_with("zh") ? beaconry::FeedbackWindowLocale::Zh : beaconry::FeedbackWindowLocale::En;
  if (auto opened = beaconry::open_feedback_window(app, locale); !opened) {
    base::log::error(kLogTarget, "failed to open the feedback window: {}", opened.error());
  }
}

// Shows the main window (made anew when it is gone) and hands `event` to its page,
// which holds it until it has loaded; a window that cannot be shown is logged as the
// failure of `what`.
void hand_to_main_page(shell::AppHandle& app, TrayHandle* handle, std::string_view event, std::string_view what) {
  if (auto shown = show_or_create_main_window(app, language_of(handle)); !shown) {
    base::log::error(kLogTarget, "{} failed: {}", what, shown.error());
  } else if (auto main = app.get_window("main")) {
    (void)main->emit(event, nullptr);
  }
}

}  // namespace

std::string language_of(TrayHandle* handle) {
  if (!handle) return infra::locale::detect_system_language();
  return lock(*handle)->language;
}

std::expected<void, shell::ShellError> build(shell::AppHandle& app, TrayHandle& handle, const std::string& language) {
  const auto texts = load_tray_i18n(language);
  const auto& icon = app.context().default_window_icon;
  if (icon.rgba.empty()) stop_program("default window icon must be configured");
  shell::TrayConfig config;
  config.tooltip = texts.app_name;
  config.icon = icon;
  config.menu = tray_menu(texts, infra::locale::normalize_locale(language));
  // The handle lives in AppState, as long as the program.
  config.on_icon_event = [&handle](shell::AppHandle& app, shell::TrayIconEvent event) {
    if (event == shell::TrayIconEvent::Click) (void)show_or_create_main_window(app, language_of(&handle));
  };
  auto created = app.create_tray(std::move(config));
  if (!created) return std::unexpected(created.error());
  auto slot = lock(handle);
  slot->icon = std::move(*created);
  slot->language = language;
  return {};
}

std::expected<void, std::string> rebuild(TrayHandle& handle, const std::string& language) {
  auto menu = menu_in(language);
  std::shared_ptr<shell::TrayIcon> icon = lock(handle)->icon;
  if (!icon) return std::unexpected(std::string("tray icon not initialized"));
  if (auto set = icon->set_menu(std::move(menu)); !set) {
    return std::unexpected("failed to update tray menu: " + set.error().message());
  }
  lock(handle)->language = language;
  return {};
}

void handle_menu_event(shell::AppHandle& app, const std::string& id, TrayHandle* handle, const CloudTask& cloud) {
  (void)beaconry::track_event(app, "tray_menu_clicked", shell::Value{{"item", id}});
  if (id == ids::kQuit) {
    app.exit(0);
  } else if (id == ids::kRestart) {
    app.restart();
  } else if (id == ids::kFeedback) {
    open_feedback_window(app, language_of(handle));
  } else if (id == ids::kOpenMain) {
    (void)show_or_create_main_window(app, language_of(handle));
  } else if (id == ids::kPreferences) {
    (void)show_or_create_main_window(app, language_of(handle));
    // A window made just now holds the event until its page has loaded.
    (void)app.emit(base::page_events::kTrayNavigate, shell::Value("/settings"));
  } else if (id == ids::kCloudPush) {
    cloud(CloudAction::Push);
  } else if (id == ids::kCloudPull) {
    // A pull may replace local changes: the page asks first, as Settings › Pull does,
    // and its open editor follows what the pull wrote. So it runs there.
    hand_to_main_page(app, handle, base::page_events::kTrayCloudPull, "tray cloud pull");
  } else if (id == ids::kCloudStatus) {
    cloud(CloudAction::Status);
  } else if (id == ids::kCheckUpdates) {
    // The page gives the answer: in a window that is shown, made anew when it is gone.
    hand_to_main_page(app, handle, base::page_events::kTrayCheckUpdates, "tray check for updates");
  } else if (id == ids::kOfficialWebsite) {
    (void)shell::OpenerFacility::open(std::string(build::kWebsiteUrl));
  }
}

std::expected<void, std::string> show_or_create_main_window(shell::AppHandle& app, const std::string& language) {
  if (auto main = app.get_window("main")) {
    if (auto shown = main->show(); !shown) return std::unexpected("show window failed: " + shown.error().message());
    if (auto focused = main->set_focus(); !focused) {
      return std::unexpected("focus window failed: " + focused.error().message());
    }
    return {};
  }
  shell::WindowConfig config;
  config.label = "main";
  config.url = "index.html";
  config.title = load_tray_i18n(language).app_name;
  config.width = 1200;
  config.height = 800;
  config.min_width = 900;
  config.min_height = 640;
  if (auto created = app.create_window(config); !created) {
    return std::unexpected("create window failed: " + created.error().message());
  }
  return {};
}

}  // namespace postwren::desktop::tray
