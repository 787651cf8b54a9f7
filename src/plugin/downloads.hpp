// Where plugin packages and the official catalog come from, and the limits of every
// download. The hosts default to the build settings; tests hand in loopback hosts and
// the certificate authority that signed them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/http.hpp"

namespace postwren::plugin::downloads {

using std::chrono::milliseconds;

// What an unpacked package may grow to: the tarball itself is capped at 32 MiB, but
// compression lets a small tarball unpack into far more.
struct ExtractLimits {
  std::uint64_t max_unpacked_bytes = 256u << 20;
  std::uint64_t max_entries = 20'000;
};

struct DownloadOptions {
  // "https://<download host>/": the official catalog and every official tarball.
  std::string official_prefix;
  // The package registry's base address, ending in "/".
  std::string registry_base;
  // Trusted in addition to the system's authorities (tests only).
  std::optional<std::filesystem::path> extra_ca_file;

  milliseconds catalog_time_limit{15'000};
  milliseconds download_time_limit{30'000};  // each registry request and each tarball
  milliseconds connect_time_limit{10'000};
  ExtractLimits extract;
};

// The build's hosts with the default limits.
DownloadOptions default_download_options();

// The HTTP client options of one request: a time limit for the whole exchange, the
// connect limit, redirects followed (only to https), the body cap, and the extra
// authority.
platform::http::Options client_options(const DownloadOptions& options, milliseconds time_limit, unsigned max_redirects,
                                       std::size_t max_body_bytes);

// How a response with a status of 400 or above fails the request: "HTTP status 404 Not Found".
std::string error_status_text(const platform::http::ResponseHead& head);

}  // namespace postwren::plugin::downloads
