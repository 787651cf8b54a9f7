// The image-hosting section: which host the front end puts an article's images on,
// and the access details of a GitHub repository and three object stores. Stored
// under "image_bed" with snake_case keys; the front end's form uses camelCase keys.
#pragma once

#include <optional>
#include <string>

#include "base/json/form.hpp"

namespace postwren::infra::config {

std::string default_image_bed_provider();  // "default"

struct ImageBedConfig {
  std::string provider = default_image_bed_provider();
  std::optional<std::string> github_repo;
  // A key missing from a section that is present reads as absent.
  std::optional<std::string> github_branch = "master";
  std::optional<std::string> github_token;
  bool github_use_cdn = false;
  std::optional<std::string> alioss_region;
  std::optional<std::string> alioss_bucket;
  std::optional<std::string> alioss_access_key_id;
  std::optional<std::string> alioss_access_key_secret;
  std::optional<std::string> alioss_path;
  std::optional<std::string> alioss_cdn_host;
  bool alioss_use_ssl = true;
  std::optional<std::string> cos_secret_id;
  std::optional<std::string> cos_secret_key;
  std::optional<std::string> cos_bucket;
  std::optional<std::string> cos_region;
  std::optional<std::string> cos_path;
  std::optional<std::string> cos_cdn_host;
  std::optional<std::string> r2_account_id;
  std::optional<std::string> r2_access_key;
  std::optional<std::string> r2_secret_key;
  std::optional<std::string> r2_bucket;
  std::optional<std::string> r2_path;
  std::optional<std::string> r2_domain;

  friend bool operator==(const ImageBedConfig&, const ImageBedConfig&) = default;
};

// "ImageBedConfig" / "ImageBedPreferencesDto".
const base::json::Form<ImageBedConfig>& image_bed_form(base::json::KeyStyle style);

}  // namespace postwren::infra::config
