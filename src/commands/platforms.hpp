// The commands about publish targets: the platform list (enabled plugins, then
// enabled CMS accounts), a plugin's publish defaults and AI scenes, and whether the
// user can publish to a platform now.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "publish/records.hpp"

namespace postwren::commands {
struct AppState;
}

namespace postwren::commands::platforms {

template <class T>
using Outcome = std::expected<T, std::string>;

// Every enabled plugin's platform in listing order, then every enabled CMS account.
// A plugin manifest that no longer reads fails the command; an account file that
// cannot be read only leaves the accounts out.
Outcome<std::vector<postwren::publish::PlatformMeta>> list_platforms(AppState& state);

// The document that the enabled plugin with this platform id names as its publish
// defaults (or AI scenes), as written; null when there is none.
Outcome<base::json::Value> platform_publish_defaults(AppState& state, std::string platform_id);
Outcome<base::json::Value> platform_ai_scenes(AppState& state, std::string platform_id);

// The login state: for "cms:" ids whether the stored account exists and is enabled;
// for the others what the browser extension reports.
Outcome<postwren::publish::AuthResult> check_platform_auth(AppState& state, std::string platform_id);

}  // namespace postwren::commands::platforms
