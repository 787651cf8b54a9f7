/*
 * Builds the list of publish targets, hands out the JSON documents that plugins name, and reports
 * login state. Plugin data comes from manifests taken under the registry mutex, and documents and
 * accounts are read after it is released. A login check goes by the id: prefixed ids are answered
 * from the account store, others by the browser extension.
 */
#include "commands/platforms.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "commands/state.hpp"
#include "infra/accounts.hpp"
#include "plugin/metadata.hpp"
#include "plugin/paths.hpp"
#include "plugin/platforms.hpp"
#include "publish/cms.hpp"
#include "publish/run.hpp"

namespace postwren::commands::platforms {

namespace {

namespace plugin_platforms = postwren::plugin::platforms;
namespace publish = postwren::publish;
using base::json::Value;
using postwren::plugin::types::PluginManifest;
using postwren::publish::AuthResult;
using postwren::publish::PlatformMeta;

constexpr std::string_view kLogTarget = "postwren_lib::commands::platform";

// The enabled plugins' manifests, read under the registry mutex.
std::expected<std::vector<PluginManifest>, std::string> locked_manifests(AppState& state) {
  // The guard lives until this function returns, so callers go on with their own list of manifests
  // while other commands can use the registry.
  auto registry = state.plugin_registry->lock();
  if (!registry) return std::unexpected(registry.error().message());
  auto manifests = plugin_platforms::enabled_manifests(**registry);
  if (!manifests) return std::unexpected(manifests.error().message());
  return std::move(*manifests);
}

PlatformMeta plugin_platform(PluginManifest manifest) {
  // Uses the id and icon before the next statement moves the manifest's fields away; after that
  // the id's content would be unspecified.
  std::string icon = postwren::plugin::metadata::resolve_display_icon(manifest.id, manifest.icon);
  return PlatformMeta{std::move(manifest.id),         std::move(manifest.name),         std::move(icon),
                      manifest.homepage.value_or(""), std::move(manifest.capabilities), "plugin"};
}

Outcome<Value> platform_document(AppState& state, const std::string& platform_id, plugin_platforms::Document document) {
  auto manifests = locked_manifests(state);
  if (!manifests) return std::unexpected(std::move(manifests.error()));
  auto path = plugin_platforms::document_path(*manifests, platform_id, document);
  // No matching document is an ordinary answer, given as a JSON null, and not a failed command.
  if (!path) return Value(nullptr);
  return plugin_platforms::read_document(postwren::plugin::paths::plugin_dir_in(state.app_data_dir), platform_id,
                                         *path);
}

// Only the store is asked: the blog is not contacted and the password not tried.
Outcome<AuthResult> account_auth(AppState& state, std::string_view account_id) {
  auto account = state.accounts.get(account_id);
  if (!account) return std::unexpected(account.error().message());
  AuthResult result;
  // A missing account is an answer too: its error goes inside the result, while a store that
  // cannot be read fails the call above.
  if (!*account) {
    result.error = "CMS 账户不存在";
  } else {
    // A disabled account reports its username but counts as not logged in, and no error text is
    // set for it.
    result.is_authenticated = (*account)->enabled;
    result.username = (*account)->username;
  }
  return result;
}

}  // namespace

Outcome<std::vector<PlatformMeta>> list_platforms(AppState& state) {
  base::log::info(kLogTarget, "command list_platforms called");
  auto manifests = locked_manifests(state);
  if (!manifests) return std::unexpected(std::move(manifests.error()));

  std::vector<PlatformMeta> out;
  for (auto& manifest : *manifests) out.push_back(plugin_platform(std::move(manifest)));
  // Without a readable account file the list holds the plugins only.
  if (auto accounts = state.accounts.list()) {
    for (const auto& account : *accounts) {
      if (!account.enabled) continue;
      PlatformMeta entry = postwren::publish::cms::cms_platform_meta(account);
      entry.source = "cms";
      out.push_back(std::move(entry));
    }
  }
  base::log::info(kLogTarget, "command list_platforms returning {} total platforms", out.size());
  return out;
}

Outcome<Value> platform_publish_defaults(AppState& state, std::string platform_id) {
  return platform_document(state, platform_id, plugin_platforms::Document::PublishDefaults);
}

Outcome<Value> platform_ai_scenes(AppState& state, std::string platform_id) {
  return platform_document(state, platform_id, plugin_platforms::Document::AiScenes);
}

Outcome<AuthResult> check_platform_auth(AppState& state, std::string platform_id) {
  if (publish::is_cms_id(platform_id)) {
    // Cutting by length relies on the prefix test just made: "cms:blog" is looked up as "blog".
    // The view points into platform_id, which lives until the call returns.
    return account_auth(state, std::string_view(platform_id).substr(publish::kCmsPrefix.size()));
  }
  auto reported = state.bridge->check_auth({platform_id});
  if (!reported) return std::unexpected(std::move(reported.error()));
  // The reply is a list of id and result pairs, so the entry is searched by id; a reply without it
  // is an error, not a logged-out state.
  auto match =
      std::find_if(reported->begin(), reported->end(), [&](const auto& entry) { return entry.first == platform_id; });
  if (match == reported->end()) return std::unexpected("no auth result for " + platform_id);
  return match->second;
}

}  // namespace postwren::commands::platforms
