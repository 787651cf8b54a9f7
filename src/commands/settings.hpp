// The settings commands: read, replace, reset, import, export and patch the one
// AppConfig that AppState holds behind the settings mutex.
#pragma once

#include <expected>
#include <string>

#include "commands/settings_view.hpp"
#include "platform/shell/app.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::settings {

using Outcome = std::expected<void, std::string>;
using ViewOutcome = std::expected<Settings, std::string>;

ViewOutcome get_settings(commands::AppState& state);
Outcome set_settings(platform::shell::AppHandle app, commands::AppState& state, Settings view);
ViewOutcome reset_settings(platform::shell::AppHandle app, commands::AppState& state);
ViewOutcome import_settings_from_file(platform::shell::AppHandle app, commands::AppState& state, std::string file_path);
Outcome export_settings_to_file(commands::AppState& state, std::string file_path);
Outcome patch_platform_auth_settings(commands::AppState& state, PlatformAuthSettingsPatchDto patch);

}  // namespace postwren::commands::settings
