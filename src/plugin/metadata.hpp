// A plugin folder's package description: reading and validating its "package.json"
// into a PluginManifest, the plugin id rule, the rule that keeps a declared file
// inside the plugin folder, and the choice of an icon the front end can show.
//
// Nothing of a plugin folder is cached: every call reads its files afresh. Safe from
// any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "plugin/types.hpp"

namespace postwren::plugin::metadata {

// Used when "main" is absent or not a string.
inline constexpr std::string_view kDefaultMain = "dist/adapter.iife.js";

// Reads and validates `<plugin_dir>/package.json`. Every failure is a Plugin error:
// "read package.json failed: {}", "parse package.json failed: {}", "plugin type must
// be 'platform'", "invalid plugin id", or a path error of validate_plugin_relative_path
// for "main", "publishDefaults" and "aiScenes" (each of which must exist).
AppResult<types::PluginManifest> parse_manifest(const std::filesystem::path& plugin_dir);

// Non-empty, ASCII letters, digits, "-" and "_" only; otherwise "invalid plugin id".
AppResult<void> validate_plugin_id(std::string_view id);

// The relative path, taken from the folder, must name an existing entry inside the
// folder once links are resolved: "invalid plugin path '{}': {}", "canonicalize
// plugin dir failed: {}" or "path escapes plugin directory: {}".
AppResult<void> validate_plugin_relative_path(const std::filesystem::path& plugin_dir, std::string_view relative);

// Whether the front end can use the text as an image source as it stands: after
// trimming and ignoring ASCII case it begins with "https://", "http://" or "data:image/".
bool is_displayable_icon_url(std::string_view text);

// The icon to show for a platform: the given icon when displayable, else the built-in
// catalog's icon for the id when that is displayable, else the empty text.
std::string resolve_display_icon(std::string_view id, const std::optional<std::string>& icon);

}  // namespace postwren::plugin::metadata
