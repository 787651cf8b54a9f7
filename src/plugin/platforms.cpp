/*
 * Data passes through three separate steps: the enabled manifests are collected into a list, a
 * document's relative path is looked up in that list, and the path is then read from the plugin's
 * folder. The caller carries the results from one step to the next, as nothing is stored here.
 * That is why the last step can run long after the registry was consulted.
 */
#include "plugin/platforms.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json/parse.hpp"
#include "base/utf8.hpp"
#include "plugin/metadata.hpp"
#include "plugin/plugin_files.hpp"

namespace postwren::plugin::platforms {

AppResult<std::vector<types::PluginManifest>> enabled_manifests(const registry::PluginRegistry& registry) {
  auto installed = registry.list_with_dirs();
  if (!installed) return std::unexpected(std::move(installed.error()));
  std::vector<types::PluginManifest> manifests;
  for (const auto& plugin : *installed) {
    // Skipped before the second reading, so a disabled plugin's manifest cannot fail the call.
    if (!plugin.info.enabled) continue;
    auto manifest = metadata::parse_manifest(plugin.dir);
    // The listing leaves out folders whose manifest does not parse, so a failure here comes from a
    // file that changed or stopped being readable between the two readings.
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    manifests.push_back(std::move(*manifest));
  }
  return manifests;
}

std::optional<std::string> document_path(const std::vector<types::PluginManifest>& manifests,
                                         std::string_view platform_id, Document document) {
  auto match = std::find_if(manifests.begin(), manifests.end(),
                            [&](const types::PluginManifest& m) { return m.id == platform_id; });
  if (match == manifests.end()) return std::nullopt;
  // The result is a copy and outlives the list. Any value other than PublishDefaults selects the
  // AI scenes, so a further Document needs a case of its own.
  return document == Document::PublishDefaults ? match->publish_defaults : match->ai_scenes;
}

std::expected<base::json::Value, std::string> read_document(const std::filesystem::path& plugins_dir,
                                                            std::string_view platform_id,
                                                            std::string_view relative_path) {
  auto bytes = plugin_files::read_plugin_file(plugins_dir, platform_id, relative_path);
  if (!bytes) return std::unexpected(bytes.error().message());
  // Checked ahead of the parser, so that bad bytes are reported as an encoding error and not as a
  // JSON one.
  if (auto invalid = base::utf8::describe_invalid(*bytes)) return std::unexpected(std::move(*invalid));
  auto node = base::json::parse(*bytes);
  if (!node) return std::unexpected(node.error().message());
  // The strict reader decides and gives the messages; nlohmann's reading keeps the
  // document's key order where it can represent the value.
  auto ordered = base::json::Value::parse(*bytes, nullptr, false);
  // With exceptions switched off, nlohmann marks a text it refuses as discarded instead of
  // throwing; a number such as 1e999, too large for a double, is one example. The value is then
  // built from the strict reader's node.
  return ordered.is_discarded() ? base::json::to_value(*node) : ordered;
}

}  // namespace postwren::plugin::platforms
