/*
 * Fetches a package tarball into memory, holds it against what the caller expects and only then
 * hands the bytes on for unpacking. download_and_extract_tarball first runs download_tarball,
 * which goes from cheap checks to costly ones: the address, the status and announced length, the
 * real length, and last the digests. One helper judges the announced length twice, once to stop
 * the body from being read and once to word the error. An optional field of TarballExpectations
 * that is unset drops its check. Failures travel back as AppError values.
 */
#include "plugin/tarball_download.hpp"

#include <algorithm>
#include <vector>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"
#include "plugin/official_catalog.hpp"
#include "plugin/tarball_extract.hpp"

namespace postwren::plugin::tarball {

namespace fs = std::filesystem;
namespace http = platform::http;

namespace {

constexpr unsigned kNonOfficialRedirects = 3;

AppResult<void> check_address(std::string_view url, const TarballExpectations& expected,
                              const downloads::DownloadOptions& options) {
  if (expected.official) return catalog::validate_official_tarball_url(url, options.official_prefix);
  if (!url.starts_with("https://")) return std::unexpected(AppError::plugin("tarball url must use https"));
  return {};
}

std::string size_mismatch(std::uint64_t expected, std::uint64_t got) {
  return "tarball size mismatch: expected " + std::to_string(expected) + ", got " + std::to_string(got);
}

// The checks of the announced length, made before the body is read.
std::optional<AppError> refuse_announced_length(const http::ResponseHead& head, const TarballExpectations& expected) {
  // A length that is no number counts as none.
  const auto length = head.content_length();
  if (!length) return std::nullopt;
  // Compared before the upper limit, so with 100 bytes expected and 40,000,000 announced the
  // caller reads of a mismatch, not of a tarball that is too large.
  if (expected.expected_size && *length != *expected.expected_size) {
    return AppError::plugin(size_mismatch(*expected.expected_size, *length));
  }
  if (*length > kMaxTarballBytes) {
    return AppError::plugin("tarball too large: " + std::to_string(*length) + " bytes (max " +
                            std::to_string(kMaxTarballBytes) + ")");
  }
  return std::nullopt;
}

// The registry's Subresource Integrity text names the algorithm before a "-", the
// Base64 digest after it, and options after a "?".
struct SriDigest {
  std::string_view algorithm;
  std::string_view base64;
};

// Splits the text at blanks into views that point into `integrity`, which must outlive the result.
// "sha512-abc?x sha1-def" gives {sha512, abc} and {sha1, def}. Two blanks in a row give an empty
// token, which has no dash and is skipped like any other malformed one.
std::vector<SriDigest> sri_digests(std::string_view integrity) {
  std::vector<SriDigest> out;
  std::size_t at = 0;
  while (at < integrity.size()) {
    const std::size_t blank = integrity.find_first_of(" \t\r\n", at);
    const std::string_view token = integrity.substr(at, blank == std::string_view::npos ? blank : blank - at);
    // Steps past the blank, or to the end after the last token, so the loop always advances.
    at = blank == std::string_view::npos ? integrity.size() : blank + 1;
    const std::string_view digest = token.substr(0, token.find('?'));
    // The first dash is the separator; none of the algorithm names known here contains one.
    const auto dash = digest.find('-');
    if (dash == std::string_view::npos) continue;
    out.push_back(SriDigest{digest.substr(0, dash), digest.substr(dash + 1)});
  }
  return out;
}

// The algorithms an integrity text may name, strongest first: the SHA-2 family of
// Subresource Integrity, then the SHA-1 that older registry documents carry.
struct SriAlgorithm {
  std::string_view name;
  std::string (*raw_digest)(std::string_view);
};
// check_integrity takes the first entry that the text names, so the order of this table decides
// which algorithm counts.
constexpr SriAlgorithm kSriAlgorithms[] = {
    {"sha512", &base::digest::sha512_raw},
    {"sha384", &base::digest::sha384_raw},
    {"sha256", &base::digest::sha256_raw},
    {"sha1", &base::digest::sha1_raw},
};

// Checks the registry's integrity text with the strongest algorithm it names that is
// known here: one of its digests of that algorithm must match, as Subresource
// Integrity has it. Nothing is checked (and false returned) when it names none.
std::expected<bool, AppError> check_integrity(std::string_view bytes, std::string_view integrity) {
  const auto digests = sri_digests(integrity);
  for (const SriAlgorithm& algorithm : kSriAlgorithms) {
    std::vector<std::string_view> expected;
    for (const auto& d : digests) {
      if (d.algorithm == algorithm.name) expected.push_back(d.base64);
    }
    // Only an algorithm the text does not name lets the search go on to a weaker one. Once sha512
    // is named, a mismatch there is final, even if a sha1 digest in the same text would match.
    if (expected.empty()) continue;
    const std::string computed = base::base64::encode(algorithm.raw_digest(bytes));
    // Base64 is case-sensitive, so this compares exactly, unlike the hexadecimal digests in
    // check_digests.
    if (std::find(expected.begin(), expected.end(), computed) != expected.end()) return true;
    return std::unexpected(AppError::plugin("tarball integrity mismatch: expected " + std::string(integrity) +
                                            ", got " + std::string(algorithm.name) + "-" + computed));
  }
  return false;
}

// The sha256 is independent of the registry's values: when given it must match, and the registry
// checks still follow. Of those two, the shasum is only a fallback for an integrity text that is
// absent or names no known algorithm.
AppResult<void> check_digests(std::string_view bytes, const TarballExpectations& expected) {
  if (expected.expected_sha256) {
    const std::string computed = base::digest::sha256_hex(bytes);
    if (!base::ascii::equals_ignoring_case(*expected.expected_sha256, computed)) {
      return std::unexpected(
          AppError::plugin("tarball sha256 mismatch: expected " + *expected.expected_sha256 + ", got " + computed));
    }
  }
  if (expected.registry_integrity) {
    auto checked = check_integrity(bytes, *expected.registry_integrity);
    if (!checked) return std::unexpected(std::move(checked.error()));
    // True means a digest matched, which settles the registry's side; false means nothing could be
    // compared, so the shasum below gets its turn.
    if (*checked) return {};
  }
  if (expected.registry_shasum) {
    const std::string computed = base::digest::to_hex(base::digest::sha1_raw(bytes));
    if (!base::ascii::equals_ignoring_case(*expected.registry_shasum, computed)) {
      return std::unexpected(
          AppError::plugin("tarball shasum mismatch: expected " + *expected.registry_shasum + ", got " + computed));
    }
  }
  return {};
}

AppResult<std::string> download_tarball(std::string_view url, const TarballExpectations& expected,
                                        const downloads::DownloadOptions& options) {
  if (auto address = check_address(url, expected, options); !address) return std::unexpected(address.error());

  // An official download is allowed 0 redirects, since check_address has seen only the first
  // address. kMaxTarballBytes is passed as well, to bound bodies whose length was not announced.
  auto client_options = downloads::client_options(options, options.download_time_limit,
                                                  expected.official ? 0 : kNonOfficialRedirects, kMaxTarballBytes);
  client_options.tolerate_unreadable_content_length = true;
  // A refused status or announced length ends the exchange before the body.
  client_options.read_body_if = [&expected](const http::ResponseHead& head) {
    // This can only say yes or no, so the reason is worked out again from the head once perform
    // has returned.
    return head.success() && !refuse_announced_length(head, expected);
  };
  auto client = http::Client::create(std::move(client_options));
  if (!client) return std::unexpected(AppError::plugin("download tarball failed: " + client.error()));
  auto response = client->perform(http::Request{.url = std::string(url)});
  if (!response) {
    const http::Failure& failure = response.error();
    if (failure.stage() == http::Failure::Stage::Request) {
      return std::unexpected(AppError::plugin("download tarball failed: " + failure.message()));
    }
    // An announced length above the limit is refused from the head, so this covers bodies that
    // grow past it without a usable announcement.
    if (failure.body_too_large()) {
      return std::unexpected(AppError::plugin("tarball exceeds max size " + std::to_string(kMaxTarballBytes)));
    }
    return std::unexpected(AppError::plugin("read tarball failed: " + failure.message()));
  }

  const http::ResponseHead& head = response->head;
  // The status is looked at before the length: a 404 page of 500 bytes is reported as an HTTP
  // error, not as a size mismatch.
  if (head.status >= 400)
    return std::unexpected(AppError::plugin("download tarball failed: " + downloads::error_status_text(head)));
  if (!head.success()) return std::unexpected(AppError::plugin("download tarball returned HTTP " + head.status_line()));
  if (auto refused = refuse_announced_length(head, expected)) return std::unexpected(std::move(*refused));

  std::string bytes = std::move(response->body);
  // Needed even after the announced length passed, because that check lets a response without a
  // usable length through.
  if (expected.expected_size && bytes.size() != *expected.expected_size) {
    return std::unexpected(AppError::plugin(size_mismatch(*expected.expected_size, bytes.size())));
  }
  if (auto digests = check_digests(bytes, expected); !digests) return std::unexpected(digests.error());
  return bytes;
}

}  // namespace

// The whole tarball is held in memory, so `dest` is not touched until download_tarball has
// accepted it. From then on extract_package creates the folder and cleans up after its own
// failures.
AppResult<fs::path> download_and_extract_tarball(std::string_view url, const fs::path& dest,
                                                 const TarballExpectations& expected,
                                                 const downloads::DownloadOptions& options) {
  auto bytes = download_tarball(url, expected, options);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return extract_package(*bytes, dest, options.extract);
}

}  // namespace postwren::plugin::tarball
