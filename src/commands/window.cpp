/*
 * Carries out window commands by passing them to the shell and turning its errors into text. The
 * main window is looked up by its label "main"; the menu and closing commands work on the window
 * they are given. Where a command takes several steps, the first failure ends it and the steps
 * already done stay done.
 */
#include "commands/window.hpp"

#include "commands/state.hpp"
#include "desktop/tray.hpp"

namespace postwren::commands::window {

std::expected<void, std::string> configure_main_window(platform::shell::AppHandle& app) {
  auto main = app.get_window("main");
  if (!main) return std::unexpected(std::string("main window not found"));
  if (auto done = main->set_decorations(false); !done) return std::unexpected(done.error().message());
  if (auto done = main->set_shadow(true); !done) return std::unexpected(done.error().message());
  // Comes last, so a window still hidden at this point first appears without its native frame and
  // with its shadow.
  if (auto done = main->show(); !done) return std::unexpected(done.error().message());
  return {};
}

std::expected<void, std::string> present_main_window(platform::shell::AppHandle& app) {
  // A missing main window is no error here, unlike in configure_main_window: the call at the end
  // makes a new one.
  if (auto main = app.get_window("main")) {
    if (auto restored = main->unminimize(); !restored) {
      return std::unexpected("restore window failed: " + restored.error().message());
    }
  }
  auto state = app.try_state<AppState>();
  // The tray's language goes along because the window may have to be created.
  return desktop::tray::show_or_create_main_window(app, desktop::tray::language_of(state ? &state->tray : nullptr));
}

}  // namespace postwren::commands::window

namespace postwren::commands::window {

std::expected<void, std::string> popup_app_menu(platform::shell::AppHandle app, platform::shell::Window& window) {
  auto menu = app.menu();
  if (!menu) return {};
  if (auto shown = app.popup_menu(*menu, window); !shown) return std::unexpected(shown.error().message());
  return {};
}

}  // namespace postwren::commands::window

namespace postwren::commands::window {

std::expected<void, std::string> guard_window_close(platform::shell::AppHandle app, platform::shell::Window& window,
                                                    bool guarded) {
  // The guard is kept by window label, and `false` lifts it. The shell call gives no result to
  // check, so this command succeeds in every case.
  app.guard_close(window.label(), guarded);
  return {};
}

std::expected<void, std::string> answer_close_request(platform::shell::AppHandle app, platform::shell::Window& window,
                                                      std::uint64_t request_id, platform::shell::CloseAnswer answer) {
  // The label and the id together tell the shell which request of which window is being answered.
  return app.answer_close_request(window.label(), request_id, answer);
}

}  // namespace postwren::commands::window

namespace postwren::base::json {

Result<platform::shell::CloseAnswer> Reader<platform::shell::CloseAnswer>::read(const Node& node) {
  using platform::shell::CloseAnswer;
  static const Enum<CloseAnswer> kEnum(
      "CloseAnswer",
      {{"asking", CloseAnswer::Asking}, {"proceed", CloseAnswer::Proceed}, {"cancel", CloseAnswer::Cancel}});
  return kEnum.read(node);
}

}  // namespace postwren::base::json
