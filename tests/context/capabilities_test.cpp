// The facilities' permission manifests, the capability table they resolve into, and
// what that table admits.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "context/build.hpp"
#include "context/facility_commands.hpp"

namespace postwren::context {
namespace {

namespace shell = platform::shell;

// Splits on runs of whitespace and gives no empty words. The lists below are built from adjacent
// string literals, so each piece but the last must end in a space, or two command names would join
// into one.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Takes its argument by value and edits that copy.
std::string hyphenated(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

TEST(ManifestTableTest, HoldsEighteenManifestsWithTheirSizes) {
  const auto table = manifest_table();
  // The expected size of one manifest: its permissions, the distinct commands these allow or deny,
  // and the entries of its default set.
  struct Size {
    std::string key;
    std::size_t permissions;
    std::size_t commands;
    int default_entries;  // -1: no default set
  };
  // Rows stand in the order in which the table yields its keys, because the two key lists are
  // compared directly. Most manifests have an allow and a deny permission for each command, as
  // core:app has 30 for 15. In dialog, ask and confirm add four permissions but no command, giving
  // 10 for 3; in opener, the scope permission makes 7 for 3.
  const std::vector<Size> sizes = {
      {"beaconry", 6, 3, -1},
      {"clipboard-manager", 12, 6, 0},
      {"core", 0, 0, 9},
      {"core:app", 30, 15, 8},
      {"core:event", 8, 4, 4},
      {"core:image", 10, 5, 5},
      {"core:menu", 44, 22, 22},
      {"core:path", 16, 8, 8},
      {"core:resources", 2, 1, 1},
      {"core:tray", 24, 12, 12},
      {"core:webview", 36, 18, 4},
      {"core:window", 156, 78, 28},
      {"deep-link", 8, 4, 1},
      {"dialog", 10, 3, 3},
      {"log", 2, 1, 1},
      {"opener", 7, 3, 3},
      {"process", 4, 2, 2},
      {"updater", 8, 4, 4},
  };
  std::vector<std::string> keys;
  std::size_t total = 0;
  for (const auto& [key, manifest] : table) {
    keys.push_back(key);
    total += manifest.permissions.size();
  }
  std::vector<std::string> expected_keys;
  for (const auto& s : sizes) expected_keys.push_back(s.key);
  // Fatal, because the lookups by key below rely on the two lists being the same.
  ASSERT_EQ(keys, expected_keys);
  EXPECT_EQ(total, 383u);
  for (const auto& s : sizes) {
    const auto& manifest = table.at(s.key);
    // A set, so that a command named by both its allow and its deny permission counts once.
    std::set<std::string> commands;
    for (const auto& [id, p] : manifest.permissions) {
      commands.insert(p.commands_allowed.begin(), p.commands_allowed.end());
      commands.insert(p.commands_denied.begin(), p.commands_denied.end());
    }
    EXPECT_EQ(manifest.permissions.size(), s.permissions) << s.key;
    EXPECT_EQ(commands.size(), s.commands) << s.key;
    // The cast to int lets -1 stand for a missing default set. That differs from an empty one:
    // beaconry has no set (-1), while clipboard-manager has a set with no entries (0).
    EXPECT_EQ(manifest.default_set ? static_cast<int>(manifest.default_set->permissions.size()) : -1, s.default_entries)
        << s.key;
  }
}

TEST(ManifestTableTest, FollowsTheNamingRuleWithItsTwoExceptions) {
  const auto table = manifest_table();
  for (const auto& [key, manifest] : table) {
    for (const auto& [id, p] : manifest.permissions) {
      EXPECT_EQ(id, p.identifier);
      // The first exception: this permission carries a scope and no command. It has to be handled
      // before the prefix check, since its name starts with "allow-" and it would then fail for
      // naming no command.
      if (key == "opener" && id == "allow-default-urls") {
        EXPECT_TRUE(p.commands_allowed.empty() && p.commands_denied.empty());
        EXPECT_EQ(p.scope.allow,
                  (std::vector<shell::Value>{
                      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}));
        EXPECT_TRUE(p.scope.deny.empty());
        continue;
      }
      // The only scope of the table is the one above.
      EXPECT_TRUE(p.scope.allow.empty() && p.scope.deny.empty()) << key << " " << id;
      const bool allow = id.starts_with("allow-");
      // Fatal, because the code below takes any identifier that is not an allow to be a deny and
      // cuts off a prefix of that length.
      ASSERT_TRUE(allow || id.starts_with("deny-")) << key << " " << id;
      // The prefix decides which list must hold the single command; the other list must be empty,
      // so no permission both allows and denies.
      const auto& named = allow ? p.commands_allowed : p.commands_denied;
      const auto& other = allow ? p.commands_denied : p.commands_allowed;
      ASSERT_EQ(named.size(), 1u) << key << " " << id;
      EXPECT_TRUE(other.empty()) << key << " " << id;
      // Drops the 6 characters of "allow-" or the 5 of "deny-", so "deny-open-url" leaves
      // "open-url".
      const std::string name = id.substr(allow ? 6 : 5);
      // The second exception: allow-ask and allow-confirm both name the command message, as do
      // their deny forms.
      if (key == "dialog" && (name == "ask" || name == "confirm")) {
        // Question and confirmation boxes are message boxes.
        EXPECT_EQ(named[0], "message");
      } else {
        // Commands are written with underscores and identifiers with hyphens, so open_url must
        // belong to allow-open-url or deny-open-url.
        EXPECT_EQ(hyphenated(named[0]), name) << key;
      }
    }
  }
}

TEST(ManifestTableTest, DefaultSetsReferToPermissionsThatExist) {
  const auto table = manifest_table();
  // A missing set and an empty one are different things, so the two facilities are checked in
  // different ways.
  EXPECT_FALSE(table.at("beaconry").default_set);
  EXPECT_TRUE(table.at("clipboard-manager").default_set->permissions.empty());
  EXPECT_EQ(table.at("core").default_set->permissions,
            (std::vector<std::string>{"core:app:default", "core:event:default", "core:image:default",
                                      "core:menu:default", "core:path:default", "core:resources:default",
                                      "core:tray:default", "core:webview:default", "core:window:default"}));
  EXPECT_EQ(table.at("dialog").default_set->permissions,
            (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
  EXPECT_EQ(table.at("opener").default_set->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  for (const auto& [key, manifest] : table) {
    // The set of core is left out because its entries, such as core:app:default, name the default
    // sets of other manifests and would not be found among its own permissions.
    if (!manifest.default_set || key == "core") continue;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    for (const auto& reference : manifest.default_set->permissions) {
      EXPECT_TRUE(manifest.permissions.contains(reference)) << key << " " << reference;
      // Default sets only grant; a deny permission in one of them fails here.
      EXPECT_TRUE(reference.starts_with("allow-")) << key << " " << reference;
    }
  }
}

// The command keys the program's capability grants, by facility.
const std::vector<std::string>& granted_keys() {
  // Built once, on the first call; the returned reference stays valid afterwards.
  static const std::vector<std::string> keys = [] {
    // Command keys leave out the "core:" of the manifest keys, so commands of core:window appear
    // under "window". The lists are not simply the default sets: window has 36 commands here
    // against 28 default entries, and dialog has two against three, since message is not granted.
    const std::vector<std::pair<std::string, std::string>> by_facility = {
        {"app",
         "bundle_type identifier name register_listener remove_listener shell_version "
         "supports_multiple_windows version"},
        {"beaconry", "open_feedback_window submit_feedback track_event"},
        {"clipboard-manager", "read_text write_html write_text"},
        {"deep-link", "get_current"},
        {"dialog", "open save"},
        {"event", "emit emit_to listen unlisten"},
        {"image", "from_bytes from_path new rgba size"},
        {"log", "log"},
        {"menu",
         "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
         "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
         "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
        {"opener", "open_url reveal_item_in_dir"},
        {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
        {"process", "restart"},
        {"resources", "close"},
        {"tray",
         "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
         "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
        {"updater", "check download download_and_install install"},
        {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
        {"window",
         "activity_name available_monitors close current_monitor cursor_position get_all_windows "
         "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
         "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
         "is_resizable is_visible maximize minimize monitor_from_point outer_position outer_size "
         "primary_monitor scale_factor scene_identifier set_theme show start_dragging theme title "
         "toggle_maximize unmaximize"},
    };
    std::vector<std::string> out;
    for (const auto& [facility, commands] : by_facility) {
      // Gives keys such as "plugin:window|show", the form in which commands are passed to the
      // checker.
      for (const auto& command : words(commands)) out.push_back("plugin:" + facility + "|" + command);
    }
    // Sorted to match the order of the table's keys, so commands may be added above in any order.
    std::sort(out.begin(), out.end());
    return out;
  }();
  return keys;
}

// Builds the whole context and keeps just its access checker. The asset table may be empty because
// the grants do not depend on it.
shell::AccessChecker built_checker() {
  auto context = build_context(shell::AssetTable());
  EXPECT_TRUE(context) << context.error();
  return std::move(context->access);
}

// Checks the resolved table itself; the next test checks the decisions made from it.
TEST(CapabilityTableTest, GrantsEachKeyToBothWindowsFromOwnPagesAndTheFeedbackScheme) {
  const auto checker = built_checker();
  const shell::CapabilityTable& table = checker.table();
  std::vector<std::string> keys;
  for (const auto& [key, grants] : table.allowed) {
    keys.push_back(key);
    // Every key has two grants, first the one for local pages, then the one for the feedback
    // scheme. Fatal, because both are indexed below.
    ASSERT_EQ(grants.size(), 2u) << key;
    EXPECT_FALSE(grants[0].remote) << key;
    // Fatal, because the next line dereferences the remote pattern.
    ASSERT_TRUE(grants[1].remote) << key;
    EXPECT_EQ(grants[1].remote->text(), "beaconry-feedback://*");
    for (const auto& grant : grants) {
      ASSERT_EQ(grant.windows.size(), 2u);
      // The window patterns come in byte order, "feedback-window" before "main".
      EXPECT_EQ(grant.windows[0].text(), "feedback-window");
      EXPECT_EQ(grant.windows[1].text(), "main");
      // Grants go by window label; no webview is named.
      EXPECT_TRUE(grant.webviews.empty());
    }
  }
  EXPECT_EQ(keys.size(), 117u);
  // Naming the keys shows which one is missing or extra, where the count alone would not.
  EXPECT_EQ(keys, granted_keys());
  EXPECT_TRUE(table.denied.empty());
  // The program's own commands, such as sync_article, are not governed by this table. The next
  // test shows the effect: local pages may call them without a grant, remote pages may not.
  EXPECT_FALSE(table.covers_app_commands);
  // One scope in total, the opener's URL list, which reaches the table through allow-default-urls.
  ASSERT_EQ(table.global_scopes.size(), 1u);
  const shell::ScopeSet& opener = table.global_scopes.at("opener");
  EXPECT_EQ(opener.allow,
            (std::vector<shell::Value>{
                {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
  // The checker carries the manifests along.
  EXPECT_EQ(checker.manifests().size(), 18u);
}

TEST(CapabilityTableTest, AdmitsTheWindowsOwnCallsAndRefusesTheRest) {
  const auto checker = built_checker();
  // The analytics facility serves the feedback page's scheme.
  const shell::LocalOrigins local{.base_url = std::nullopt, .schemes = {"beaconry-feedback"}};
  const std::string main_page = shell::asset_url("index.html");
  // Counts as local because its scheme is listed in the origins above; the host and query do not
  // change that.
  const std::string feedback_page = "beaconry-feedback://localhost/?locale=en";
  struct Case {
    const char* command;
    const char* window;
    std::string page;
    bool admitted;
  };
  // Window labels match exactly, so "Main" is refused where "main" is granted. The development
  // server's address is remote too, because these origins have no base URL.
  const std::vector<Case> cases = {
      {"plugin:window|start_dragging", "main", main_page, true},
      {"plugin:dialog|open", "main", main_page, true},
      {"plugin:opener|open_url", "main", main_page, true},
      {"plugin:beaconry|submit_feedback", "feedback-window", feedback_page, true},
      {"plugin:window|close", "feedback-window", feedback_page, true},
      {"plugin:opener|open_url", "feedback-window", feedback_page, true},
      {"sync_article", "main", main_page, true},
      {"get_settings", "feedback-window", feedback_page, true},
      // Not granted, from either window.
      {"plugin:process|exit", "main", main_page, false},
      {"plugin:dialog|message", "main", main_page, false},
      {"plugin:clipboard-manager|read_image", "feedback-window", feedback_page, false},
      {"plugin:window|set_title", "feedback-window", feedback_page, false},
      {"plugin:window|set_title", "main", main_page, false},
      {"plugin:dialog|queue_folder_answer", "main", main_page, false},
      // Any other window, whatever the page.
      {"plugin:window|show", "settings", main_page, false},
      {"plugin:window|show", "Main", main_page, false},
      // A remote page in either window: every call.
      {"plugin:window|show", "main", "https://example.com/", false},
      {"plugin:beaconry|track_event", "feedback-window", "https://example.com/", false},
      {"sync_article", "main", "https://example.com/", false},
      {"get_settings", "feedback-window", "http://localhost:1430/", false},
  };
  for (const auto& c : cases) {
    // The page is first classified as local or remote, and the checker then decides from command,
    // window and origin together.
    auto admitted = checker.admit(c.command, c.window, shell::classify_origin(c.page, local));
    EXPECT_EQ(admitted.has_value(), c.admitted) << c.command << " from " << c.window << " at " << c.page;
    // The error names the command but neither the window nor the page, so the text is the same
    // whatever the reason for the refusal.
    if (!admitted) {
      EXPECT_EQ(admitted.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // Should the feedback scheme not be registered, its pages are remote and the remote
  // grant admits them.
  const auto as_remote = shell::classify_origin(feedback_page, shell::LocalOrigins{});
  // Fatal, because the two checks below mean something only for a remote origin.
  ASSERT_EQ(as_remote.kind, shell::Origin::Kind::Remote);
  EXPECT_TRUE(checker.admit("plugin:beaconry|submit_feedback", "feedback-window", as_remote));
  // The remote grant covers keys in the table; get_settings has none, so a remote page is refused
  // even in the feedback window.
  EXPECT_FALSE(checker.admit("get_settings", "feedback-window", as_remote));
}

TEST(CapabilityTableTest, TheOpenerScopeAllowsMailPhoneAndWebUrlsOnly) {
  const auto checker = built_checker();
  const shell::ScopeSet* scope = checker.global_scope("opener");
  // The star takes in whatever follows the prefix, including a path and a query as in the last
  // URL.
  for (auto url : {"mailto:team@postwren.example", "tel:+4930123", "http://example.com/", "https://example.com/a?b"}) {
    EXPECT_TRUE(shell::opener_allows(scope, url)) << url;
  }
  for (auto url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "postwren://open",
                   "HTTPS://example.com/", "/usr/bin/xterm", ""}) {
    EXPECT_FALSE(shell::opener_allows(scope, url)) << url;
  }
  // A facility without a global scope gives a null pointer, not an empty scope, so callers must be
  // ready for null.
  EXPECT_EQ(checker.global_scope("dialog"), nullptr);
}

}  // namespace
}  // namespace postwren::context
