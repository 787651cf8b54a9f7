// The settings commands: read, replace, reset, import, export and patch the one
// AppConfig that AppState holds behind the settings mutex.
#pragma once

#include <expected>
#include <string>

#include "commands/settings_view.hpp"
#include "infra/json/value.hpp"
#include "platform/shell/app.hpp"

namespace postwren::app {
struct AppState;
}

namespace postwren::commands::settings {

using Outcome = std::expected<void, std::string>;
using ViewOutcome = std::expected<infra::json::Value, std::string>;

ViewOutcome get_settings(app::AppState& state);
Outcome set_settings(platform::shell::AppHandle app, app::AppState& state, SettingsDto view);
ViewOutcome reset_settings(platform::shell::AppHandle app, app::AppState& state);
ViewOutcome import_settings_from_file(platform::shell::AppHandle app, app::AppState& state, std::string file_path);
Outcome export_settings_to_file(app::AppState& state, std::string file_path);
Outcome patch_platform_auth_settings(platform::shell::AppHandle app, app::AppState& state,
                                     PlatformAuthSettingsPatchDto patch);

}  // namespace postwren::commands::settings
