#include "commands/settings.hpp"

#include <functional>

#include "base/fs.hpp"
#include "base/json/text_writer.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "commands/audit.hpp"
#include "commands/state.hpp"
#include "commands/state_steps.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/tray.hpp"
#include "workspace/file_export.hpp"

namespace postwren::commands::settings {

namespace {

namespace shell = platform::shell;
namespace actions = infra::audit::actions;
using infra::config::AppConfig;
constexpr std::string_view kLogTarget = "postwren_lib::commands::settings";

ViewOutcome view_of(commands::AppState& state) {
  return with_settings(state, [](AppConfig& config) -> ViewOutcome { return settings_view(config); });
}

// What differs between the three commands that replace the record as a whole.
struct Change {
  infra::audit::Action action;  // of the audit event
  std::optional<std::string> details;
  std::string_view tray_text;
  std::string_view menu_text;
  std::function<void(AppConfig&)> apply;  // run twice: on a copy, then on the record
};

// The change path of set, reset and import: store the secrets the change brings (no
// lock held), change and save under the settings mutex, record the audit event, then
// (without any lock) rebuild the menus when the language changed and hand the bridge
// section to the running bridge.
Outcome change_settings(shell::AppHandle& app, commands::AppState& state, const Change& change) {
  if (auto stored = store_secrets_of(state, change.apply); !stored) return stored;
  std::optional<std::string> new_language;
  infra::config::BridgeConfig bridge_copy;
  std::uint64_t ticket = 0;
  {
    auto config = state.config.lock();
    if (!config) return std::unexpected(config.error().message());
    const std::string language_before = (*config)->language;
    change.apply(**config);
    if ((*config)->language != language_before) new_language = (*config)->language;
    if (auto saved = state.settings_file.save(**config); !saved) return std::unexpected(saved.error().message());

    // Recorded while the settings mutex is still held (settings before database).
    audit::record_user_event(state, change.action, std::nullopt, change.details);
    bridge_copy = (*config)->bridge;
    ticket = state.bridge_applier.next_ticket();
  }

  if (new_language) {
    if (auto rebuilt = desktop::tray::rebuild(state.tray, *new_language); !rebuilt) {
      base::log::error(kLogTarget, "{}{}", change.tray_text, rebuilt.error());
    }
    if (auto rebuilt = desktop::menu_bar::rebuild_with_language(app, *new_language); !rebuilt) {
      base::log::error(kLogTarget, "{}{}", change.menu_text, rebuilt.error());
    }
  }
  return state.bridge_applier.apply(state.bridge, ticket, bridge_copy);
}

// The file's text, or the system's message alone.
std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto bytes = base::fs::read_regular_file(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  if (!base::utf8::is_valid(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

}  // namespace

ViewOutcome get_settings(commands::AppState& state) { return view_of(state); }

Outcome set_settings(shell::AppHandle app, commands::AppState& state, Settings view) {
  return change_settings(
      app, state,
      Change{actions::kUpdateSettings, std::nullopt,
             "failed to rebuild tray after language change: ", "failed to rebuild app menu after language change: ",
             [&](AppConfig& c) { apply_settings_to_config(c, view); }});
}

ViewOutcome reset_settings(shell::AppHandle app, commands::AppState& state) {
  auto changed = change_settings(
      app, state,
      Change{actions::kResetSettings, std::nullopt, "failed to rebuild tray after resetting settings: ",
             "failed to rebuild app menu after resetting settings: ", [](AppConfig& c) { c = AppConfig{}; }});
  if (!changed) return std::unexpected(changed.error());
  return view_of(state);
}

ViewOutcome import_settings_from_file(shell::AppHandle app, commands::AppState& state, std::string file_path) {
  auto text = read_text_file(file_path);
  if (!text) return std::unexpected(text.error());
  auto view = base::json::read_text<Settings>(*text);
  if (!view) return std::unexpected(view.error().message());
  auto changed =
      change_settings(app, state,
                      Change{actions::kImportSettings, file_path, "failed to rebuild tray after importing settings: ",
                             "failed to rebuild app menu after importing settings: ", [&](AppConfig& c) {
                               apply_settings_to_config(c, *view);
                             }});
  if (!changed) return std::unexpected(changed.error());
  return view_of(state);
}

Outcome export_settings_to_file(commands::AppState& state, std::string file_path) {
  namespace file_export = workspace::file_export;
  // A folder fails the write with the system's own message.
  auto target = file_export::in_working_folder(file_path);
  if (!target) return std::unexpected(target.error());
  if (auto regular = file_export::refuse_special_file(*target, file_path); !regular) return regular;
  return with_settings(state, [&](AppConfig& config) -> Outcome {
    auto text = base::json::write_pretty(to_value(settings_view(config)));
    if (!text) return std::unexpected(text.error().message());
    // The view holds every secret in plain text: readable by the owner only, and
    // replaced atomically so a failed write never leaves half a file.
    if (auto written = base::fs::write_atomic(*target, *text, 0600); !written) {
      return std::unexpected(written.error().message());
    }
    return {};
  });
}

Outcome patch_platform_auth_settings(commands::AppState& state, PlatformAuthSettingsPatchDto patch) {
  return with_settings(state, [&](AppConfig& config) -> Outcome {
    apply_platform_auth_patch(config, std::move(patch));
    if (auto saved = state.settings_file.save(config); !saved) return failure(saved.error());
    return {};
  });
}

}  // namespace postwren::commands::settings
