/*
 * Defines how the login state and the publish overrides of a platform are read from and written to
 * JSON. Each record has one form, built on first use and shared by its to_value and its Reader, so
 * both directions agree on keys and on what may be missing. Their keys are literals in camelCase,
 * with no key style to choose.
 */
#include "infra/config/platform_entries.hpp"

namespace postwren::infra::config {

namespace {

const base::json::Form<PlatformAuthCacheEntry>& auth_cache_form() {
  using A = PlatformAuthCacheEntry;
  // An entry without "isAuthenticated" fails to read, as a login state has no meaningful default;
  // the details may be missing. std::move lets the static take over the chained temporary instead
  // of copying it.
  static const base::json::Form<A> f = std::move(base::json::Form<A>("PlatformAuthCacheEntry")
                                                     .required("isAuthenticated", &A::is_authenticated)
                                                     .optional_defaulted("username", &A::username)
                                                     .optional_defaulted("userId", &A::user_id)
                                                     .optional_defaulted("avatar", &A::avatar)
                                                     .optional_defaulted("error", &A::error));
  return f;
}

const base::json::Form<PlatformPublishOverride>& publish_override_form() {
  using P = PlatformPublishOverride;
  // Each member is paired with omit_when_absent, so an override that sets only the version to 2 is
  // written as {"version": 2}, and one that sets nothing as an empty object. Present but empty
  // lists are still written. ObjectValueReader restricts "form" and "selectors" to JSON objects,
  // while "flows" and "schemaEnumPatch" use the ordinary value reader.
  static const base::json::Form<P> f =
      std::move(base::json::Form<P>("PlatformPublishOverride")
                    .optional_defaulted<base::json::Value, base::json::ObjectValueReader>("form", &P::form)
                    .omit_when_absent(&P::form)
                    .optional_defaulted<base::json::Value, base::json::ObjectValueReader>("selectors", &P::selectors)
                    .omit_when_absent(&P::selectors)
                    .optional_defaulted("flows", &P::flows)
                    .omit_when_absent(&P::flows)
                    .optional_defaulted("steps", &P::steps)
                    .omit_when_absent(&P::steps)
                    .optional_defaulted("schemaEnumPatch", &P::schema_enum_patch)
                    .omit_when_absent(&P::schema_enum_patch)
                    .optional_defaulted("version", &P::version)
                    .omit_when_absent(&P::version)
                    .optional_defaulted("enabledAiScenes", &P::enabled_ai_scenes)
                    .omit_when_absent(&P::enabled_ai_scenes)
                    .optional_defaulted("customAiScenes", &P::custom_ai_scenes)
                    .omit_when_absent(&P::custom_ai_scenes));
  return f;
}

}  // namespace

// The forms write members through to_value overloads, which is how these records are written as
// values of the settings' maps.
base::json::Value to_value(const PlatformAuthCacheEntry& entry) { return auth_cache_form().write(entry); }
base::json::Value to_value(const PlatformPublishOverride& entry) { return publish_override_form().write(entry); }

}  // namespace postwren::infra::config

namespace postwren::base::json {
Result<infra::config::PlatformAuthCacheEntry> Reader<infra::config::PlatformAuthCacheEntry>::read(const Node& node) {
  return infra::config::auth_cache_form().read(node);
}
Result<infra::config::PlatformPublishOverride> Reader<infra::config::PlatformPublishOverride>::read(const Node& node) {
  return infra::config::publish_override_form().read(node);
}
}  // namespace postwren::base::json
