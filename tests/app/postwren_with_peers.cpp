// The program as the tests start it against their loopback servers: postwren itself,
// with the outside services it talks to handed in on the command line instead of the
// build settings. Only tests build it; the program users run has no such options.
//
//   --github-api-base URL  --github-ca-file PEM                       the workspace sync
//   --plugin-download-prefix URL  --plugin-registry-base URL
//   --plugin-ca-file PEM                                              plugin installation
//   --analytics-host URL  --analytics-key KEY  --analytics-ca PEM
//   --analytics-exit-limit-ms N  --analytics-request-timeout-ms N     usage analytics
//   --blog-total-timeout-ms N                                         publishing to blogs
//   --bridge-default-port N                   where the bridge listens for its default port
//                                             (0: one the system picks, as "bridge_status" tells)
//
// Every other argument goes to the program as it is.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.hpp"

int main(int argc, char** argv) {
  postwren::app::Services services;
  auto& downloads = services.plugins.downloads;
  auto& analytics = services.analytics;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--github-api-base" && has_value) {
      services.github.api_base = argv[++i];
    } else if (arg == "--github-ca-file" && has_value) {
      services.github.extra_ca_file = argv[++i];
    } else if (arg == "--plugin-download-prefix" && has_value) {
      downloads.official_prefix = argv[++i];
    } else if (arg == "--plugin-registry-base" && has_value) {
      downloads.registry_base = argv[++i];
    } else if (arg == "--plugin-ca-file" && has_value) {
      downloads.extra_ca_file = argv[++i];
    } else if (arg == "--analytics-host" && has_value) {
      analytics.options.host = argv[++i];
    } else if (arg == "--analytics-key" && has_value) {
      analytics.app_key = argv[++i];
    } else if (arg == "--analytics-ca" && has_value) {
      analytics.options.extra_ca_file = argv[++i];
    } else if (arg == "--analytics-exit-limit-ms" && has_value) {
      analytics.options.limits.exit_flush_limit = std::chrono::milliseconds(std::stoll(argv[++i]));
    } else if (arg == "--analytics-request-timeout-ms" && has_value) {
      analytics.options.limits.request_timeout = std::chrono::milliseconds(std::stoll(argv[++i]));
    } else if (arg == "--blog-total-timeout-ms" && has_value) {
      services.blogs.total_timeout = std::chrono::milliseconds(std::stoll(argv[++i]));
    } else if (arg == "--bridge-default-port" && has_value) {
      services.bridge_default_port = static_cast<std::uint16_t>(std::stoul(argv[++i]));
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  const int code = postwren::app::run(static_cast<int>(args.size()) - 1, args.data(), services);
  std::fflush(nullptr);
  std::_Exit(code);
}
