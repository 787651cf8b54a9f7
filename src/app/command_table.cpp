#include "app/command_table.hpp"

#include "commands/accounts.hpp"
#include "commands/article_history.hpp"
#include "commands/audit.hpp"
#include "commands/bridge.hpp"
#include "commands/clipboard.hpp"
#include "commands/daily_browser.hpp"
#include "commands/export.hpp"
#include "commands/extension.hpp"
#include "commands/extension_tabs.hpp"
#include "commands/file_dialog.hpp"
#include "commands/platforms.hpp"
#include "commands/plugin.hpp"
#include "commands/publish.hpp"
#include "commands/publish_history.hpp"
#include "commands/recovery.hpp"
#include "commands/settings.hpp"
#include "commands/state.hpp"
#include "commands/theme.hpp"
#include "commands/window.hpp"
#include "commands/workspace.hpp"
#include "commands/workspace_sync.hpp"

namespace postwren::app {

namespace {

using State = StateOf<commands::AppState>;
using Str = Key<std::string>;

using Lane = std::shared_ptr<base::Lane>;

// The pieces of state that calls of several commands share, each with its lane: the
// calls that touch one take effect in the order they arrived.
struct Lanes {
  // The settings record, the workspace choice with it: every command that reads or
  // writes it. Each change writes the whole record.
  Lane settings = std::make_shared<base::Lane>();
  // The blog accounts, in accounts.json and the keychain.
  Lane accounts = std::make_shared<base::Lane>();
};

// The changes that store secrets ask the keychain, which may take seconds: they run
// off the main thread, in their turn. The patch touches no secret, so nothing in it
// can block: it runs inline, or in its turn behind a change still under way.
void add_settings_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::settings;
  const Ordering in_turn = Ordering::in_turn(lanes.settings);
  t.add("get_settings", Mode::Sync, bind_command(&get_settings, State{}), in_turn);
  t.add("set_settings", Mode::Async, bind_command(&set_settings, Handle{}, State{}, Key<Settings>{"settings"}),
        in_turn);
  t.add("reset_settings", Mode::Async, bind_command(&reset_settings, Handle{}, State{}), in_turn);
  t.add("patch_platform_auth_settings", Mode::Sync,
        bind_command(&patch_platform_auth_settings, State{}, Key<PlatformAuthSettingsPatchDto>{"patch"}), in_turn);
  t.add("export_settings_to_file", Mode::Sync, bind_command(&export_settings_to_file, State{}, Str{"filePath"}),
        in_turn);
  t.add("import_settings_from_file", Mode::Async,
        bind_command(&import_settings_from_file, Handle{}, State{}, Str{"filePath"}), in_turn);
}

void add_account_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::accounts;
  // Each of them asks the keychain, which may take seconds: never on the main thread.
  const Ordering in_turn = Ordering::in_turn(lanes.accounts);
  t.add("list_accounts", Mode::Async, bind_command(&list_accounts, State{}), in_turn);
  t.add("save_account", Mode::Async, bind_command(&save_account, State{}, Key<infra::accounts::CmsAccount>{"account"}),
        in_turn);
  t.add("delete_account", Mode::Async, bind_command(&delete_account, State{}, Str{"id"}), in_turn);
}

// The changes of the settings and of the accounts record their events as they end: a
// read of the log sees those sent before it.
void add_audit_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::audit;
  const Ordering after = Ordering::after({lanes.settings, lanes.accounts});
  t.add("list_audit_events", Mode::Sync,
        bind_command(&list_audit_events, State{}, Key<infra::audit::ListAuditEventsQuery>{"query"}), after);
  t.add("count_audit_events", Mode::Sync, bind_command(&count_audit_events, State{}), after);
}

// Every workspace command reads the workspace from the settings; choosing it stores it
// there. Setting it checks a folder and saves the record, which cannot block: inline.
void add_workspace_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::workspace;
  using FrontMatter = OptionalKey<ArticleFrontMatter>;
  const Ordering in_turn = Ordering::in_turn(lanes.settings);
  t.add("set_workspace", Mode::Sync, bind_command(&set_workspace, State{}, Str{"path"}), in_turn);
  t.add("get_workspace", Mode::Sync, bind_command(&get_workspace, State{}), in_turn);
  // Not in the lane itself: the picker may stay open for minutes. Only its answer is
  // stored in turn.
  auto select = [settings = lanes.settings](shell::AppHandle app, commands::AppState& state) {
    return select_workspace(std::move(app), state, *settings);
  };
  t.add("select_workspace", Mode::Async, bind_command(select, Handle{}, State{}));
  t.add("list_articles", Mode::Sync, bind_command(&list_articles, State{}), in_turn);
  t.add("read_article", Mode::Sync, bind_command(&read_article, State{}, Str{"relativePath"}), in_turn);
  t.add("write_article", Mode::Sync,
        bind_command(&write_article, State{}, Str{"relativePath"}, Str{"content"}, FrontMatter{"frontMatter"}),
        in_turn);
  t.add("create_article", Mode::Sync,
        bind_command(&create_article, State{}, Str{"relativePath"}, Str{"content"}, FrontMatter{"frontMatter"}),
        in_turn);
  t.add("open_article", Mode::Sync, bind_command(&open_article, State{}, Str{"relativePath"}), in_turn);
  t.add("article_file_state", Mode::Sync, bind_command(&article_file_state, State{}, Str{"relativePath"}), in_turn);
  t.add("save_article", Mode::Sync,
        bind_command(&save_article, State{}, Str{"relativePath"}, Str{"content"}, FrontMatter{"frontMatter"},
                     OptionalKey<FileState>{"readFrom"}),
        in_turn);
  t.add("create_new_article", Mode::Sync,
        bind_command(&create_new_article, State{}, Str{"relativePath"}, Str{"content"}, FrontMatter{"frontMatter"}),
        in_turn);
  t.add("delete_article", Mode::Sync, bind_command(&delete_article, State{}, Str{"relativePath"}), in_turn);
  t.add("rename_article", Mode::Sync,
        bind_command(&rename_article, State{}, Str{"fromRelativePath"}, Str{"toRelativePath"}), in_turn);
  t.add("import_file_to_workspace", Mode::Sync, bind_command(&import_file_to_workspace, State{}, Str{"filePath"}),
        in_turn);
  t.add("list_workspace_tree", Mode::Sync, bind_command(&list_workspace_tree, State{}), in_turn);
  t.add("create_workspace_directory", Mode::Sync,
        bind_command(&create_workspace_directory, State{}, Str{"relativePath"}), in_turn);
}

// They take the settings when they begin, and may then run for minutes: they see the
// changes sent before them and hold back none sent after them.
void add_workspace_sync_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::workspace_sync;
  const Ordering after = Ordering::after({lanes.settings});
  t.add("workspace_sync_status", Mode::Async, bind_command(&workspace_sync_status, State{}), after);
  t.add("workspace_sync_push", Mode::Async, bind_command(&workspace_sync_push, State{}), after);
  t.add("workspace_sync_pull", Mode::Async, bind_command(&workspace_sync_pull, State{}), after);
}

void add_article_history_commands(CommandTable& t) {
  using namespace commands::article_history;
  t.add("list_article_history", Mode::Sync, bind_command(&list_article_history, Str{"relativePath"}, State{}));
  t.add("save_article_history", Mode::Sync,
        bind_command(&save_article_history, Str{"relativePath"}, Str{"content"}, State{}));
  t.add("restore_article_history", Mode::Sync, bind_command(&restore_article_history, Str{"id"}, State{}));
  t.add("delete_article_history", Mode::Sync, bind_command(&delete_article_history, Str{"id"}, State{}));
  t.add("save_article_version", Mode::Sync,
        bind_command(&save_article_version, Str{"relativePath"}, Str{"content"},
                     OptionalKey<workspace::article::ArticleFrontMatter>{"frontMatter"}, Str{"note"}, State{}));
  t.add("open_article_version", Mode::Sync, bind_command(&open_article_version, Str{"id"}, State{}));
}

// A copy names its workspace, or belongs to the one the settings name. Keeping and
// discarding one take their turns among the calls that read or change the settings and
// the articles, so that neither sees a workspace chosen after it, nor a rename sent
// after it; the list and the reads see the changes sent before them.
void add_recovery_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::recovery;
  using Workspace = OptionalKey<std::string>;
  const Ordering in_turn = Ordering::in_turn(lanes.settings);
  const Ordering after = Ordering::after({lanes.settings});
  // Off the main thread, which a large copy on its way to the disk would hold (and
  // with it the keys on their way to the page); the page sends one call at a time, so
  // a copy never overtakes the one after it, nor the discard that follows a save.
  t.add("keep_recovery_copy", Mode::Async,
        bind_command(&keep_recovery_copy, State{}, Workspace{"workspace"}, Str{"relativePath"},
                     Key<std::map<std::string, std::string>>{"fields"}, OptionalKey<base::json::Value>{"readFrom"},
                     OptionalKey<std::string>{"body"}, OptionalKey<CopyBase>{"base"},
                     OptionalKey<std::vector<TextChange>>{"changes"}),
        in_turn);
  t.add("list_recovery_copies", Mode::Async, bind_command(&list_recovery_copies, State{}), after);
  t.add("read_recovery_copy", Mode::Async,
        bind_command(&read_recovery_copy, State{}, Workspace{"workspace"}, Str{"relativePath"}), after);
  t.add("discard_recovery_copy", Mode::Async,
        bind_command(&discard_recovery_copy, State{}, Workspace{"workspace"}, Str{"relativePath"}), in_turn);
}

void add_history_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::publish_history;
  // Kept to the number of runs the settings give; clearing takes its turn after a
  // list sent before it.
  const Ordering in_turn = Ordering::in_turn(lanes.settings);
  t.add("list_history", Mode::Sync, bind_command(&list_history, State{}), in_turn);
  t.add("clear_history", Mode::Sync, bind_command(&clear_history, State{}), in_turn);
}

void add_export_commands(CommandTable& t) {
  using namespace commands::exports;
  t.add("export_text_to_file", Mode::Sync,
        bind_command(&export_text_to_file, State{}, Str{"filePath"}, Str{"content"}));
  t.add("export_base64_to_file", Mode::Sync,
        bind_command(&export_base64_to_file, State{}, Str{"filePath"}, Str{"base64"}));
  // The file to import or to export to, chosen in the desktop's dialog, which may stay
  // open for minutes: off the main thread, holding nothing up.
  t.add("pick_file", Mode::Async,
        bind_command(&commands::file_dialog::pick_file, Handle{}, Key<commands::file_dialog::Purpose>{"purpose"},
                     OptionalKey<std::string>{"suggestedName"}));
}

// The two pairing commands change the bridge section of the settings, and store its
// token in the keychain; the status and the pairing read what they and the other
// settings changes gave the bridge.
void add_bridge_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::bridge;
  const Ordering in_turn = Ordering::in_turn(lanes.settings);
  const Ordering after = Ordering::after({lanes.settings});
  t.add("bridge_status", Mode::Async, bind_command(&bridge_status, State{}), after);
  t.add("bridge_pairing_info", Mode::Async, bind_command(&bridge_pairing_info, State{}), after);
  t.add("bridge_rotate_token", Mode::Async, bind_command(&bridge_rotate_token, State{}), in_turn);
  t.add("bridge_restore_defaults", Mode::Async, bind_command(&bridge_restore_defaults, State{}), in_turn);
}

void add_chrome_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::extension_tabs;
  t.add("chrome_status", Mode::Async, bind_command(&chrome_status, State{}));
  t.add("chrome_connect_or_launch", Mode::Async,
        bind_command(&chrome_connect_or_launch, State{}, OptionalKey<bool>{"force"}));
  t.add("chrome_open_page", Mode::Async, bind_command(&chrome_open_page, State{}, Str{"url"}));
  t.add("chrome_open_login_window", Mode::Async, bind_command(&chrome_open_login_window, State{}, Str{"url"}));
  t.add("chrome_open_view_window", Mode::Async, bind_command(&chrome_open_view_window, State{}, Str{"url"}));
  t.add("chrome_extract_page", Mode::Async, bind_command(&chrome_extract_page, State{}, Str{"targetId"}));
  // Starts the browser the settings name, without waiting for it.
  t.add("chrome_open_daily", Mode::Async, bind_command(&chrome_open_daily, State{}), Ordering::in_turn(lanes.settings));
}

void add_extension_commands(CommandTable& t) {
  t.add("fetch_extension_manifest", Mode::Async, bind_command(&commands::extension::fetch_extension_manifest));
}

void add_plugin_commands(CommandTable& t) {
  using namespace commands::plugin;
  t.add("fetch_official_plugins_manifest", Mode::Async, bind_command(&fetch_official_plugins_manifest, State{}));
  t.add("plugin_install_from_official", Mode::Async,
        bind_command(&plugin_install_from_official, State{}, Str{"pluginId"}, OptionalKey<bool>{"autoUpdate"}));
  t.add("plugin_update_official", Mode::Async,
        bind_command(&plugin_update_official, State{}, OptionalKey<std::vector<std::string>>{"pluginIds"}));
  t.add("plugin_install", Mode::Async, bind_command(&plugin_install, State{}, Str{"packageSpec"}));
  t.add("plugin_install_from_local_dir", Mode::Async,
        bind_command(&plugin_install_from_local_dir, State{}, Str{"localDir"}));
  t.add("plugin_reinit", Mode::Async,
        bind_command(&plugin_reinit, State{}, Str{"pluginId"}, OptionalKey<std::string>{"localDir"}));
  t.add("plugin_uninstall", Mode::Async, bind_command(&plugin_uninstall, State{}, Str{"pluginId"}));
  t.add("plugin_toggle", Mode::Async, bind_command(&plugin_toggle, State{}, Str{"pluginId"}, Key<bool>{"enabled"}));
  t.add("plugin_set_auto_update", Mode::Async,
        bind_command(&plugin_set_auto_update, State{}, Str{"pluginId"}, Key<bool>{"autoUpdate"}));
  t.add("plugin_list", Mode::Async, bind_command(&plugin_list, State{}));
}

void add_desktop_commands(CommandTable& t) {
  using namespace commands;
  t.add("copy_text", Mode::Sync,
        bind_command(&clipboard::copy_text, Handle{}, Key<clipboard::CopyTextRequest>{"request"}));
  t.add("copy_html", Mode::Sync,
        bind_command(&clipboard::copy_html, Handle{}, Key<clipboard::CopyHtmlRequest>{"request"}));
  t.add("set_window_theme", Mode::Sync,
        bind_command(&theme::set_window_theme, Window{}, Key<theme::WindowTheme>{"theme"}));
  t.add("popup_app_menu", Mode::Sync, bind_command(&window::popup_app_menu, Handle{}, Window{}));
  t.add("guard_window_close", Mode::Sync,
        bind_command(&window::guard_window_close, Handle{}, Window{}, Key<bool>{"guarded"}));
  t.add("answer_close_request", Mode::Sync,
        bind_command(&window::answer_close_request, Handle{}, Window{}, Key<std::uint64_t>{"requestId"},
                     Key<platform::shell::CloseAnswer>{"answer"}));
}

// The list names the blog accounts too, read at once: a change sent after it waits
// for it. A check may wait on the extension for long, and reads a blog account (if
// it is one) as it begins: it sees the changes sent before it, and holds back none.
void add_platform_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::platforms;
  t.add("list_platforms", Mode::Async, bind_command(&list_platforms, State{}), Ordering::in_turn(lanes.accounts));
  t.add("platform_publish_defaults", Mode::Async, bind_command(&platform_publish_defaults, State{}, Str{"platformId"}));
  t.add("platform_ai_scenes", Mode::Async, bind_command(&platform_ai_scenes, State{}, Str{"platformId"}));
  t.add("check_platform_auth", Mode::Async, bind_command(&check_platform_auth, State{}, Str{"platformId"}),
        Ordering::after({lanes.accounts}));
}

// A publish reads the settings and the accounts as it begins, then may run for
// minutes: it sees the changes sent before it, and holds back none sent after it.
void add_sync_commands(CommandTable& t, const Lanes& lanes) {
  using namespace commands::publish;
  // Blog requests with the limits the program was started with.
  auto publish = [](commands::AppState& state, ArticleInput article, std::vector<std::string> ids,
                    std::optional<SyncOptions> options) {
    return sync_article(state, std::move(article), std::move(ids), std::move(options), state.blogs);
  };
  t.add("sync_article", Mode::Async,
        bind_command(publish, State{}, Key<ArticleInput>{"article"}, Key<std::vector<std::string>>{"platformIds"},
                     OptionalKey<SyncOptions>{"options"}),
        Ordering::after({lanes.settings, lanes.accounts}));
  t.add("cancel_sync", Mode::Async, bind_command(&cancel_sync, State{}));
}

}  // namespace

std::shared_ptr<const CommandTable> build_command_table() {
  auto table = std::make_shared<CommandTable>();
  const Lanes lanes;
  add_settings_commands(*table, lanes);
  add_account_commands(*table, lanes);
  add_audit_commands(*table, lanes);
  add_workspace_commands(*table, lanes);
  add_workspace_sync_commands(*table, lanes);
  add_article_history_commands(*table);
  add_recovery_commands(*table, lanes);
  add_history_commands(*table, lanes);
  add_export_commands(*table);
  add_bridge_commands(*table, lanes);
  add_chrome_commands(*table, lanes);
  add_extension_commands(*table);
  add_plugin_commands(*table);
  add_desktop_commands(*table);
  add_platform_commands(*table, lanes);
  add_sync_commands(*table, lanes);
  return table;
}

}  // namespace postwren::app
