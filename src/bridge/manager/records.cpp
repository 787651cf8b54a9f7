#include "bridge/manager/records.hpp"

#include <nlohmann/json.hpp>

namespace postwren::bridge::manager {

std::string_view json_name(BridgeSession session) {
  switch (session) {
    case BridgeSession::Disconnected: return "disconnected";
    case BridgeSession::Connecting: return "connecting";
    case BridgeSession::Paired: return "paired";
    case BridgeSession::Ready: return "ready";
    case BridgeSession::Degraded: return "degraded";
  }
  return "disconnected";
}

std::string_view display_name(BridgeSession session) {
  switch (session) {
    case BridgeSession::Disconnected: return "Disconnected";
    case BridgeSession::Connecting: return "Connecting";
    case BridgeSession::Paired: return "Paired";
    case BridgeSession::Ready: return "Ready";
    case BridgeSession::Degraded: return "Degraded";
  }
  return "Disconnected";
}

using base::json::or_null;

Value to_json(const BridgeStatus& status) {
  Value out = Value::object();
  out["connected"] = status.connected;
  out["session"] = json_name(status.session);
  out["port"] = status.port;
  out["extVersion"] = or_null(status.ext_version);
  out["protocolVersion"] = or_null(status.protocol_version);
  out["capabilities"] = status.capabilities;
  out["adapterReady"] = status.adapter_ready;
  out["adapterSha256"] = or_null(status.adapter_sha256);
  out["listenError"] = or_null(status.listen_error);
  out["reconnectRequested"] = status.reconnect_requested;
  return out;
}

Value to_json(const PairingInfo& info) {
  Value out = Value::object();
  out["port"] = info.port;
  out["token"] = info.token;
  out["wsUrl"] = info.ws_url;
  return out;
}

Value to_json(const PageInfo& page) {
  Value out = Value::object();
  out["targetId"] = page.target_id;
  out["title"] = page.title;
  out["url"] = page.url;
  return out;
}

Value to_json(const ExtractedPage& page) {
  Value out = Value::object();
  out["title"] = page.title;
  out["sourceUrl"] = page.source_url;
  out["cover"] = or_null(page.cover);
  out["markdown"] = page.markdown;
  return out;
}

}  // namespace postwren::bridge::manager
