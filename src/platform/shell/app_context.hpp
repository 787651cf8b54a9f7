// The application context the shell is built from: the program's built-in
// configuration, its package information, the default window icon, the front end's
// asset table and the access checker. It is made once, before the shell exists (see
// src/context/), moved into the shell, and never changes afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shell/access.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/semver.hpp"
#include "platform/shell/types.hpp"
#include "platform/shell/url.hpp"

namespace postwren::platform::shell {

// Switches of the application as a whole.
struct AppSwitches {
  // The macOS private window interface, which transparent windows need there.
  bool macos_private_api = false;
  // A global script object with the shell's client interface in every page.
  bool global_client_api = false;
  // The identifier used as the Linux toolkit's application id.
  bool identifier_as_app_id = false;
};

struct SecurityConfig {
  // The content security policy the shell adds to served pages; none: no policy.
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  // Whether the pages' object prototypes are frozen.
  bool freeze_prototype = false;
  // Whether the shell may rewrite the policy of served assets.
  bool rewrite_asset_csp = true;
  // Whether pages may load local files, and which.
  bool asset_protocol = false;
  std::vector<std::string> asset_protocol_scope;
  // Whether pages talk to the back end through an isolation frame.
  bool isolation = false;
};

struct BuildConfig {
  // The built front end's folder, relative to the configuration's folder.
  std::string frontend_dist;
  // The development server a development build loads instead of the asset table.
  Url dev_url;
};

struct BundleConfig {
  bool active = false;
  // Package kinds; "all": every kind the shell can make.
  std::vector<std::string> targets;
  std::vector<std::string> icons;
};

struct Config {
  std::string product_name;
  std::string version;
  // Reverse-domain; names the application-data folder.
  std::string identifier;
  std::vector<WindowConfig> windows;
  AppSwitches app;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  // Each facility's settings, looked up by its name at its set-up ("deep-link").
  std::map<std::string, Value> plugins;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string short_name;
};

struct Context {
  Config config;
  PackageInfo package;
  Image default_window_icon;
  AssetTable assets;
  AccessChecker access;
};

}  // namespace postwren::platform::shell
