// The plugins as publish targets: the manifests of the enabled plugins, read afresh
// for the platform list, and the two documents a plugin may ship for the front end,
// its publish defaults and its AI scenes, passed on as they are written.
//
// The registry calls run under the registry mutex the caller holds; reading a
// document does not need it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/value.hpp"
#include "plugin/registry.hpp"
#include "plugin/types.hpp"

namespace postwren::plugin::platforms {

// The manifest of every enabled plugin of the listing, each read a second time, in
// listing order; the first manifest that no longer reads fails the whole call.
AppResult<std::vector<types::PluginManifest>> enabled_manifests(const registry::PluginRegistry& registry);

enum class Document { PublishDefaults, AiScenes };

// The relative path that the first manifest with exactly this id gives for the
// document; none when no manifest has the id or it names no such document.
std::optional<std::string> document_path(const std::vector<types::PluginManifest>& manifests,
                                         std::string_view platform_id, Document document);

// The document at `relative_path` in the folder of `plugins_dir` named after the
// platform id, as one JSON value of any kind. Fails with the file's Plugin error text,
// the UTF-8 decoder's message or the JSON reader's message.
std::expected<base::json::Value, std::string> read_document(const std::filesystem::path& plugins_dir,
                                                            std::string_view platform_id,
                                                            std::string_view relative_path);

}  // namespace postwren::plugin::platforms
