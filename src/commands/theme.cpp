/*
 * Applies a theme choice to a window in two steps, through the shell and then on the native
 * window, and blocks until the second has reported. The native step has to run on the main thread,
 * so its result travels back through a promise. A step that fails ends the call with a text and
 * leaves the earlier steps in force.
 */
#include "commands/theme.hpp"

#include <future>

namespace postwren::commands::theme {

namespace shell = platform::shell;

std::expected<void, std::string> set_window_theme(shell::Window& window, WindowTheme theme) {
  // Stays empty for System: no theme is forced on the window.
  std::optional<shell::Theme> wanted;
  if (theme == WindowTheme::Light) wanted = shell::Theme::Light;
  if (theme == WindowTheme::Dark) wanted = shell::Theme::Dark;

  if (auto set = window.set_theme(wanted); !set)
    return std::unexpected("set window theme failed: " + set.error().message());
  // The texts name the native window as the shell's interface has always called it.
  auto native = window.native_window();
  if (!native) return std::unexpected("get ns_window failed: " + native.error().message());
  if (!*native) return std::unexpected(std::string("ns_window is null"));

  // A promise can only be moved; behind a shared pointer the task that holds it stays copyable.
  auto report = std::make_shared<std::promise<std::expected<void, shell::ShellError>>>();
  auto reported = report->get_future();
  auto app = window.app();
  if (!app) return std::unexpected(std::string("run on main thread failed: the application has ended"));
  // The wait below keeps `window` alive for the task.
  app->run_on_main_thread([&window, wanted, report] { report->set_value(window.set_native_appearance(wanted)); });
  try {
    // Waits for the main thread, so a caller already on that thread would depend on the task being
    // run at once.
    if (auto applied = reported.get(); !applied) return std::unexpected(applied.error().message());
  } catch (const std::future_error& e) {
    return std::unexpected(std::string("appearance result channel failed: ") + e.what());
  }
  return {};
}

}  // namespace postwren::commands::theme

namespace postwren::base::json {

Result<commands::theme::WindowTheme> Reader<commands::theme::WindowTheme>::read(const Node& node) {
  using commands::theme::WindowTheme;
  static const Enum<WindowTheme> kEnum(
      "WindowTheme", {{"light", WindowTheme::Light}, {"dark", WindowTheme::Dark}, {"system", WindowTheme::System}});
  return kEnum.read(node);
}

}  // namespace postwren::base::json
