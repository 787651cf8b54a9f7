/*
 * Turns a constant catalogue of command names into permission manifests, and lists the permissions
 * the program's pages hold. Each catalogue row is split into words, and each word becomes an allow
 * and a deny permission in that component's manifest; the words of the default group are also
 * listed in its default set. manifest_table() then adds what a plain row can't express: the "core"
 * manifest, two extra names for message boxes and the URL scope of the opener.
 * built_in_capabilities() refers to the results by strings such as "core:window:allow-close", so a
 * renamed key or command must be changed there too.
 */
#include "context/facility_commands.hpp"

#include <algorithm>
#include <string_view>

namespace postwren::context {

namespace shell = platform::shell;

namespace {

// One component of the catalogue: its manifest key, the commands its default set
// grants (in the set's order) and its other commands, as space-separated names.
struct Component {
  std::string_view key;
  std::string_view granted_by_default;
  std::string_view others;
  // False leaves the manifest with no default set at all, which differs from an empty one:
  // "clipboard-manager" has a default set that grants nothing, "beaconry" has none. A row with
  // false here must keep granted_by_default empty, because manifest_of() writes those names into
  // the default set.
  bool has_default_set = true;
};

// The modules of the shell itself; the manifest "core" grants their default sets.
constexpr std::string_view kCoreModules[] = {"app",       "event", "image",   "menu",  "path",
                                             "resources", "tray",  "webview", "window"};

// A command belongs in one of the two lists of its row, not both: moving it between them changes
// what "{key}:default" grants, while its allow and deny permissions exist either way. Names need
// to be unique only within a row, since each row gets its own manifest; "set_icon" stands under
// menu, tray and window. Adjacent string literals are joined as they are, so each piece but the
// last must end in a space, or two commands merge into one name.
constexpr Component kCatalogue[] = {
    {.key = "beaconry",
     .granted_by_default = "",
     .others = "open_feedback_window submit_feedback track_event",
     .has_default_set = false},
    {.key = "clipboard-manager",
     .granted_by_default = "",
     .others = "read_text read_image write_text write_html write_image clear"},
    {.key = "core:app",
     .granted_by_default = "version name shell_version identifier bundle_type supports_multiple_windows "
                           "register_listener remove_listener",
     .others = "default_window_icon app_show app_hide set_app_theme set_dock_visibility "
               "fetch_data_store_identifiers remove_data_store"},
    {.key = "core:event", .granted_by_default = "listen unlisten emit emit_to", .others = ""},
    {.key = "core:image", .granted_by_default = "new from_bytes from_path rgba size", .others = ""},
    {.key = "core:menu",
     .granted_by_default =
         "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
         "set_as_window_menu set_as_help_menu_for_nsapp set_as_windows_menu_for_nsapp text set_text is_enabled "
         "set_enabled set_accelerator is_checked set_checked set_icon",
     .others = ""},
    {.key = "core:path",
     .granted_by_default = "resolve_directory resolve normalize join dirname extname basename is_absolute",
     .others = ""},
    {.key = "core:resources", .granted_by_default = "close", .others = ""},
    {.key = "core:tray",
     .granted_by_default = "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible "
                           "set_temp_dir_path set_icon_as_template set_icon_with_as_template "
                           "set_show_menu_on_left_click",
     .others = ""},
    {.key = "core:webview",
     .granted_by_default = "get_all_webviews webview_position webview_size internal_toggle_devtools",
     .others = "create_webview create_webview_window webview_close set_webview_size set_webview_position "
               "set_webview_focus set_webview_auto_resize webview_show webview_hide set_webview_zoom reparent "
               "print set_webview_background_color clear_all_browsing_data"},
    {.key = "core:window",
     .granted_by_default =
         "get_all_windows scale_factor inner_position outer_position inner_size outer_size is_fullscreen "
         "is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable "
         "is_closable is_visible is_enabled title current_monitor primary_monitor monitor_from_point "
         "available_monitors cursor_position theme is_always_on_top activity_name scene_identifier "
         "internal_toggle_maximize",
     .others = "create center request_user_attention set_enabled set_resizable set_maximizable set_minimizable "
               "set_closable set_title maximize unmaximize minimize unminimize show hide close destroy set_decorations "
               "set_shadow set_effects set_always_on_top set_always_on_bottom set_visible_on_all_workspaces "
               "set_content_protected set_size set_min_size set_max_size set_size_constraints set_position "
               "set_fullscreen set_simple_fullscreen set_focus set_focusable set_icon set_skip_taskbar set_cursor_grab "
               "set_cursor_visible set_cursor_icon set_cursor_position set_ignore_cursor_events start_dragging "
               "start_resize_dragging set_progress_bar set_badge_count set_badge_label set_overlay_icon "
               "set_title_bar_style set_background_color set_theme toggle_maximize"},
    {.key = "deep-link", .granted_by_default = "get_current", .others = "register unregister is_registered"},
    // Question and confirmation boxes are message boxes (see manifest_table).
    {.key = "dialog", .granted_by_default = "message save open", .others = ""},
    {.key = "log", .granted_by_default = "log", .others = ""},
    // The default set also grants the URLs pages may open (see manifest_table).
    {.key = "opener", .granted_by_default = "open_url reveal_item_in_dir", .others = "open_path"},
    {.key = "process", .granted_by_default = "exit restart", .others = ""},
    {.key = "updater", .granted_by_default = "check download install download_and_install", .others = ""},
};

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    // With no space left, find() gives npos and min() turns it into the remaining length, so the
    // last word is taken whole. For "read_text clear" the first pass finds 9, takes "read_text"
    // and drops 10 characters; the second takes "clear" and drops all 5.
    const auto space = std::min(text.find(' '), text.size());
    // A leading or doubled space gives position 0 and adds no empty word; an empty text gives an
    // empty list.
    if (space > 0) out.emplace_back(text.substr(0, space));
    text.remove_prefix(std::min(space + 1, text.size()));
  }
  return out;
}

// "start_dragging" in a permission identifier: "start-dragging".
std::string permission_name(std::string_view command) {
  std::string name(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// The allow and deny permissions named `name` for `command`; gives the allow one's
// identifier.
std::string add_command(shell::Manifest& manifest, std::string_view name, const std::string& command) {
  // The name and the command are separate because they can differ: "ask" for "message" gives
  // "allow-ask" and "deny-ask", both acting on the command "message". Only the identifier gets
  // hyphens; the command keeps its underscores.
  const std::string allow = "allow-" + permission_name(name);
  const std::string deny = "deny-" + permission_name(name);
  // Assigning by key means that a second call with the same name replaces the first pair.
  manifest.permissions[allow] = shell::Permission{allow, {command}, {}, {}};
  manifest.permissions[deny] = shell::Permission{deny, {}, {command}, {}};
  return allow;
}

shell::Manifest manifest_of(const Component& component) {
  shell::Manifest manifest;
  if (component.has_default_set) manifest.default_set = shell::PermissionSet{"default", {}};
  for (const auto& command : words(component.granted_by_default)) {
    // One call both defines the pair of permissions and yields the identifier for the default set,
    // so the set keeps the catalogue's order and names only permissions that exist in this
    // manifest.
    manifest.default_set->permissions.push_back(add_command(manifest, command, command));
  }
  for (const auto& command : words(component.others)) add_command(manifest, command, command);
  return manifest;
}

shell::Manifest core_manifest() {
  shell::Manifest manifest;
  manifest.default_set = shell::PermissionSet{"default", {}};
  // This manifest defines no permissions of its own, only references such as
  // "core:window:default". Each module listed in kCoreModules therefore needs a "core:" row with a
  // default set in the catalogue.
  for (auto module : kCoreModules)
    manifest.default_set->permissions.push_back("core:" + std::string(module) + ":default");
  return manifest;
}

// The scope-only permission of the opener: mail and phone links and web URLs.
shell::Permission default_urls() {
  shell::Permission permission{"allow-default-urls", {}, {}, {}};
  for (auto url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    // One scope entry per pattern, each under the key "url". The permission names no commands, so
    // it only adds to what "allow-open-url" grants.
    permission.scope.allow.push_back(shell::Value{{"url", url}});
  }
  return permission;
}

}  // namespace

shell::ManifestTable manifest_table() {
  shell::ManifestTable table;
  table.emplace("core", core_manifest());
  for (const auto& component : kCatalogue) table.emplace(std::string(component.key), manifest_of(component));

  // at() throws if the catalogue has no such row, so the "dialog" and "opener" keys must stay in
  // step with it.
  auto& dialog = table.at("dialog");
  // The returned identifiers are dropped on purpose: the default set already grants "message"
  // through "allow-message". Denying "ask" or "confirm" names "message" too, not just one kind of
  // box.
  add_command(dialog, "ask", "message");
  add_command(dialog, "confirm", "message");

  auto& opener = table.at("opener");
  auto urls = default_urls();
  // The identifier is copied into the default set before the permission is moved into the map.
  // This step needs the opener row to have a default set.
  opener.default_set->permissions.push_back(urls.identifier);
  opener.permissions.emplace(urls.identifier, std::move(urls));
  return table;
}

std::vector<shell::Capability> built_in_capabilities() {
  shell::Capability main;
  main.windows = {"feedback-window", "main"};
  main.local = true;
  main.remote_urls = {"beaconry-feedback://*"};
  // Besides the default sets, single commands are named where no default grants them: the window
  // commands here come from that row's other commands, the clipboard's default set is empty, and
  // "beaconry" has none. Adding a command to a default list in the catalogue therefore also widens
  // this capability wherever that default is used.
  main.permissions = {
      "core:default",
      "core:window:allow-close",
      "core:window:allow-maximize",
      "core:window:allow-minimize",
      "core:window:allow-set-theme",
      "core:window:allow-show",
      "core:window:allow-start-dragging",
      "core:window:allow-toggle-maximize",
      "core:window:allow-unmaximize",
      "clipboard-manager:allow-read-text",
      "clipboard-manager:allow-write-html",
      "clipboard-manager:allow-write-text",
      "deep-link:default",
      "log:default",
      "opener:default",
      "updater:default",
      // Not the default sets: those would add message boxes and exiting.
      "dialog:allow-open",
      "dialog:allow-save",
      "beaconry:allow-open-feedback-window",
      "beaconry:allow-submit-feedback",
      "beaconry:allow-track-event",
      "process:allow-restart",
  };
  return {main};
}

}  // namespace postwren::context
