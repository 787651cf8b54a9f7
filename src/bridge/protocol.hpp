// The JSON messages between the desktop and the browser extension. Every message is
// one JSON object in one WebSocket text frame, its key "type" naming the message and
// its other keys the message's fields.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/json/node.hpp"
#include "base/json/value.hpp"
#include "infra/publishing.hpp"

namespace postwren::bridge::protocol {

// The protocol this desktop speaks; a hello of any other is refused.
inline constexpr std::uint32_t kProtocolVersion = 1;

using base::json::Value;
// Plugin id to the SHA-256 of its adapter script, written in the map's own order. A
// type of its own, so that the message forms find its writer.
struct PluginScripts : std::unordered_map<std::string, std::string> {
  using unordered_map::unordered_map;
};

Value to_value(const PluginScripts& scripts);

// What the desktop sends. Optional fields are left out of the JSON when absent.
struct ServerMessage {
  struct HelloOk {
    std::uint32_t protocol_version = 0;
  };
  struct HelloErr {
    std::string code;
    std::string message;
  };
  struct Ping {
    std::uint64_t ts = 0;
  };
  // The job with what the extension needs to run it.
  struct SyncStart : infra::publishing::PublishJob {
    std::string job_id;
    std::optional<PluginScripts> plugin_scripts;
  };
  struct SyncCancel {
    std::string job_id;
  };
  struct AuthCheck {
    std::string request_id;
    std::vector<std::string> platform_ids;
    std::optional<PluginScripts> plugin_scripts;
  };
  struct ScriptDeploy {
    std::string script_id;
    std::string kind;
    std::string sha256;
    std::optional<std::string> code;
  };
  struct ScriptRevoke {
    std::string script_id;
  };
  struct ScriptExec {
    std::string request_id;
    std::string script_id;
    std::string kind;
    std::optional<std::string> code;
    std::optional<Value> payload;
    std::optional<std::int64_t> tab_id;
    std::optional<std::string> url_pattern;
  };
  struct TabsCreate {
    std::string request_id;
    std::string url;
    bool active = false;
  };
  struct PagesList {
    std::string request_id;
  };
  struct PagesExtract {
    std::string request_id;
    std::int64_t tab_id = 0;
  };
  struct BridgeAck {
    std::string ref_type;
    std::string ref_id;
  };

  std::variant<HelloOk, HelloErr, Ping, SyncStart, SyncCancel, AuthCheck, ScriptDeploy, ScriptRevoke, ScriptExec,
               TabsCreate, PagesList, PagesExtract, BridgeAck>
      body;
};

// One platform's entry of "auth.result".
struct AuthPlatformResult {
  std::string platform_id;
  bool is_authenticated = false;
  std::optional<std::string> username;
  std::optional<std::string> user_id;
  std::optional<std::string> avatar;
  std::optional<std::string> error;
};

// One page of "pages.listResult".
struct BridgePageInfo {
  std::string id;
  std::optional<std::string> url;
  std::optional<std::string> title;
};

// What the extension sends.
struct ClientMessage {
  struct Hello {
    std::string token;
    std::string ext_version;
    std::uint32_t protocol_version = 0;
    std::vector<std::string> capabilities;
  };
  struct Pong {
    std::uint64_t ts = 0;
  };
  struct SyncProgress {
    std::string job_id;
    std::string platform_id;
    std::string phase;
    std::string message;
  };
  struct SyncResultMsg {
    std::string job_id;
    std::vector<infra::publishing::SyncResult> results;
  };
  struct AuthResultMsg {
    std::string request_id;
    std::vector<AuthPlatformResult> results;
  };
  struct ScriptDeployStatus {
    std::string script_id;
    std::optional<std::string> sha256;
    bool loaded = false;
    std::vector<std::string> capabilities;
  };
  struct ScriptResultMsg {
    std::string request_id;
    bool ok = false;
    std::optional<Value> data;
    std::optional<std::string> error;
  };
  struct TabsResult {
    std::string request_id;
    bool ok = false;
    std::optional<std::int64_t> tab_id;
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> error;
  };
  struct PagesListResult {
    std::string request_id;
    std::vector<BridgePageInfo> pages;
    std::optional<std::string> error;
  };
  struct PagesExtractResult {
    std::string request_id;
    bool ok = false;
    std::optional<std::string> title;
    std::optional<std::string> source_url;
    std::optional<std::string> cover;
    std::optional<std::string> html;
    std::optional<std::string> error;
  };

  std::variant<Hello, Pong, SyncProgress, SyncResultMsg, AuthResultMsg, ScriptDeployStatus, ScriptResultMsg, TabsResult,
               PagesListResult, PagesExtractResult>
      body;
};

// The compact JSON text of one message: "type" first, then the fields in order.
// Text that is not valid UTF-8 is written with replacement characters.
std::string write(const ServerMessage& message);

// Reads one text frame. Errors are the JSON reader's, with the position in the text.
std::expected<ClientMessage, base::json::Error> read_client_message(std::string_view text);

}  // namespace postwren::bridge::protocol
