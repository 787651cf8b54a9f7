#include "app/command_table.hpp"

#include "app/state.hpp"
#include "commands/accounts.hpp"
#include "commands/audit.hpp"
#include "commands/bridge.hpp"
#include "commands/plugin.hpp"
#include "commands/settings.hpp"

namespace postwren::app {

namespace {

using State = StateOf<AppState>;
using Str = Key<std::string>;

void add_settings_commands(CommandTable& t) {
  using namespace commands::settings;
  t.add("get_settings", Mode::Sync, bind_command(&get_settings, State{}));
  t.add("set_settings", Mode::Async, bind_command(&set_settings, Handle{}, State{}, Key<SettingsDto>{"settings"}));
  t.add("reset_settings", Mode::Async, bind_command(&reset_settings, Handle{}, State{}));
  t.add("patch_platform_auth_settings", Mode::Sync,
        bind_command(&patch_platform_auth_settings, Handle{}, State{}, Key<PlatformAuthSettingsPatchDto>{"patch"}));
  t.add("export_settings_to_file", Mode::Sync, bind_command(&export_settings_to_file, State{}, Str{"filePath"}));
  t.add("import_settings_from_file", Mode::Async,
        bind_command(&import_settings_from_file, Handle{}, State{}, Str{"filePath"}));
}

void add_account_commands(CommandTable& t) {
  using namespace commands::accounts;
  t.add("list_accounts", Mode::Sync, bind_command(&list_accounts, Handle{}));
  t.add("save_account", Mode::Sync,
        bind_command(&save_account, Handle{}, State{}, Key<infra::accounts::CmsAccount>{"account"}));
  t.add("delete_account", Mode::Sync, bind_command(&delete_account, Handle{}, State{}, Str{"id"}));
}

void add_audit_commands(CommandTable& t) {
  using namespace commands::audit;
  t.add("list_audit_events", Mode::Sync,
        bind_command(&list_audit_events, State{}, Key<commands::settings::ListAuditEventsQuery>{"query"}));
  t.add("count_audit_events", Mode::Sync, bind_command(&count_audit_events, State{}));
}

void add_bridge_commands(CommandTable& t) {
  using namespace commands::bridge;
  t.add("bridge_status", Mode::Async, bind_command(&bridge_status, State{}));
}

void add_plugin_commands(CommandTable& t) {
  using namespace commands::plugin;
  t.add("plugin_list", Mode::Async, bind_command(&plugin_list, Handle{}, State{}));
}

}  // namespace

std::shared_ptr<const CommandTable> build_command_table() {
  auto table = std::make_shared<CommandTable>();
  add_settings_commands(*table);
  add_account_commands(*table);
  add_audit_commands(*table);
  add_bridge_commands(*table);
  add_plugin_commands(*table);
  return table;
}

}  // namespace postwren::app
