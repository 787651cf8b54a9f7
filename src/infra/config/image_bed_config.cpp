/*
 * Builds the JSON form of the image-hosting section for either key style. The members fall into
 * two groups: the provider and the two switches have a default value, while the access details are
 * optional and may be absent. image_bed_form passes the builder to styled_form, which supplies the
 * form for the requested style.
 */
#include "infra/config/image_bed_config.hpp"

namespace postwren::infra::config {

std::string default_image_bed_provider() { return "default"; }

namespace {

base::json::Form<ImageBedConfig> make_image_bed_form(base::json::KeyStyle style) {
  using I = ImageBedConfig;
  auto k = [style](std::string_view key) { return base::json::key_in(style, key); };
  base::json::Form<I> f(style == base::json::KeyStyle::Snake ? "ImageBedConfig" : "ImageBedPreferencesDto");
  // A missing "alioss_use_ssl" reads as true, but a missing "github_branch" reads as absent, not
  // as "master"; the branch is "master" only in a default record, such as when the whole section
  // is missing. The stored keys of the GitHub token and the three object-store secrets also appear
  // as paths in the table of SecretForms, so renaming one here concerns that table too.
  f.defaulted("provider", &I::provider)
      .optional_defaulted(k("github_repo"), &I::github_repo)
      .optional_defaulted(k("github_branch"), &I::github_branch)
      .optional_defaulted(k("github_token"), &I::github_token)
      .defaulted(k("github_use_cdn"), &I::github_use_cdn)
      .optional_defaulted(k("alioss_region"), &I::alioss_region)
      .optional_defaulted(k("alioss_bucket"), &I::alioss_bucket)
      .optional_defaulted(k("alioss_access_key_id"), &I::alioss_access_key_id)
      .optional_defaulted(k("alioss_access_key_secret"), &I::alioss_access_key_secret)
      .optional_defaulted(k("alioss_path"), &I::alioss_path)
      .optional_defaulted(k("alioss_cdn_host"), &I::alioss_cdn_host)
      .defaulted(k("alioss_use_ssl"), &I::alioss_use_ssl)
      .optional_defaulted(k("cos_secret_id"), &I::cos_secret_id)
      .optional_defaulted(k("cos_secret_key"), &I::cos_secret_key)
      .optional_defaulted(k("cos_bucket"), &I::cos_bucket)
      .optional_defaulted(k("cos_region"), &I::cos_region)
      .optional_defaulted(k("cos_path"), &I::cos_path)
      .optional_defaulted(k("cos_cdn_host"), &I::cos_cdn_host)
      .optional_defaulted(k("r2_account_id"), &I::r2_account_id)
      .optional_defaulted(k("r2_access_key"), &I::r2_access_key)
      .optional_defaulted(k("r2_secret_key"), &I::r2_secret_key)
      .optional_defaulted(k("r2_bucket"), &I::r2_bucket)
      .optional_defaulted(k("r2_path"), &I::r2_path)
      .optional_defaulted(k("r2_domain"), &I::r2_domain);
  return f;
}

}  // namespace

const base::json::Form<ImageBedConfig>& image_bed_form(base::json::KeyStyle style) {
  return base::json::styled_form<ImageBedConfig, make_image_bed_form>(style);
}

}  // namespace postwren::infra::config
