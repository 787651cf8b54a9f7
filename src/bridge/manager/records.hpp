// The records the bridge hands out: its status snapshot, the pairing details, a browser
// page, and the replies of the requests to the extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"
#include "infra/publishing.hpp"

namespace postwren::bridge::manager {

using base::json::Value;

enum class BridgeSession { Disconnected, Connecting, Paired, Ready, Degraded };

// "disconnected", "paired" ... (the JSON form).
std::string_view json_name(BridgeSession session);
Value to_value(BridgeSession session);
// "Disconnected", "Paired" ... (the form used inside error texts).
std::string_view display_name(BridgeSession session);

struct BridgeStatus {
  bool connected = false;
  BridgeSession session = BridgeSession::Disconnected;
  std::uint16_t port = 0;
  std::optional<std::string> ext_version;
  std::optional<std::uint32_t> protocol_version;
  std::vector<std::string> capabilities;
  bool adapter_ready = false;
  std::optional<std::string> adapter_sha256;
  std::optional<std::string> listen_error;
  bool reconnect_requested = false;
};

struct PairingInfo {
  std::uint16_t port = 0;
  std::string token;
  std::string ws_url;
};

// A page of the user's browser.
struct PageInfo {
  std::string target_id;
  std::string title;
  std::string url;

  friend bool operator==(const PageInfo&, const PageInfo&) = default;
};

// A page's content as the extension extracted it, before conversion to Markdown.
struct PageExtract {
  std::string title;
  std::string source_url;
  std::optional<std::string> cover;
  std::string html;
};

// A page's content converted to Markdown, as the front end imports it.
struct ExtractedPage {
  std::string title;
  std::string source_url;
  std::optional<std::string> cover;
  std::string markdown;

  friend bool operator==(const ExtractedPage&, const ExtractedPage&) = default;
};

// The login states the extension reports, one per platform id, in its order.
using AuthResults = std::vector<std::pair<std::string, infra::publishing::AuthResult>>;

// What the extension reports after a script deployment.
struct DeployReport {
  bool loaded = false;
  std::optional<std::string> sha256;
};

// Writers: keys in declared order; every key always written, absent values as null.
Value to_value(const BridgeStatus& status);
Value to_value(const PairingInfo& info);
Value to_value(const PageInfo& page);
Value to_value(const ExtractedPage& page);

}  // namespace postwren::bridge::manager

namespace postwren::base::json {
// A page under the keys it is written with.
template <>
struct Reader<bridge::manager::PageInfo> {
  static Result<bridge::manager::PageInfo> read(const Node& node);
};
}  // namespace postwren::base::json
