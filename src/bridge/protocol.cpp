#include "bridge/protocol.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json/read.hpp"
#include "base/json/reader.hpp"
#include "base/json/write.hpp"

namespace postwren::bridge::protocol {

namespace json = base::json;

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Adds `key` only when the value is present.
template <class V>
void put_optional(Value& out, const char* key, const std::optional<V>& value) {
  if (value) out[key] = *value;
}

Value message_object(const char* type) {
  Value out = Value::object();
  out["type"] = type;
  return out;
}

Value to_value(const ServerMessage& message) {
  using M = ServerMessage;
  return std::visit(
      Overloaded{
          [](const M::HelloOk& m) {
            Value v = message_object("hello.ok");
            v["protocolVersion"] = m.protocol_version;
            return v;
          },
          [](const M::HelloErr& m) {
            Value v = message_object("hello.err");
            v["code"] = m.code;
            v["message"] = m.message;
            return v;
          },
          [](const M::Ping& m) {
            Value v = message_object("ping");
            v["ts"] = m.ts;
            return v;
          },
          [](const M::SyncStart& m) {
            Value v = message_object("sync.start");
            v["jobId"] = m.job_id;
            v["article"] = publishing::to_json(m.article);
            v["platformIds"] = m.platform_ids;
            v["draftOnly"] = m.draft_only;
            put_optional(v, "action", m.action);
            v["pageDebug"] = m.page_debug;
            put_optional(v, "platformPublishConfigs", m.platform_publish_configs);
            put_optional(v, "platformArticles", m.platform_articles);
            put_optional(v, "pluginScripts", m.plugin_scripts);
            return v;
          },
          [](const M::SyncCancel& m) {
            Value v = message_object("sync.cancel");
            v["jobId"] = m.job_id;
            return v;
          },
          [](const M::AuthCheck& m) {
            Value v = message_object("auth.check");
            v["requestId"] = m.request_id;
            v["platformIds"] = m.platform_ids;
            put_optional(v, "pluginScripts", m.plugin_scripts);
            return v;
          },
          [](const M::ScriptDeploy& m) {
            Value v = message_object("script.deploy");
            v["scriptId"] = m.script_id;
            v["kind"] = m.kind;
            v["sha256"] = m.sha256;
            put_optional(v, "code", m.code);
            return v;
          },
          [](const M::ScriptRevoke& m) {
            Value v = message_object("script.revoke");
            v["scriptId"] = m.script_id;
            return v;
          },
          [](const M::ScriptExec& m) {
            Value v = message_object("script.exec");
            v["requestId"] = m.request_id;
            v["scriptId"] = m.script_id;
            v["kind"] = m.kind;
            put_optional(v, "code", m.code);
            put_optional(v, "payload", m.payload);
            put_optional(v, "tabId", m.tab_id);
            put_optional(v, "urlPattern", m.url_pattern);
            return v;
          },
          [](const M::TabsCreate& m) {
            Value v = message_object("tabs.create");
            v["requestId"] = m.request_id;
            v["url"] = m.url;
            v["active"] = m.active;
            return v;
          },
          [](const M::PagesList& m) {
            Value v = message_object("pages.list");
            v["requestId"] = m.request_id;
            return v;
          },
          [](const M::PagesExtract& m) {
            Value v = message_object("pages.extract");
            v["requestId"] = m.request_id;
            v["tabId"] = m.tab_id;
            return v;
          },
          [](const M::BridgeAck& m) {
            Value v = message_object("bridge.ack");
            v["refType"] = m.ref_type;
            v["refId"] = m.ref_id;
            return v;
          },
      },
      message.body);
}

}  // namespace

std::string write(const ServerMessage& message) { return json::write_compact_lossy(to_value(message)); }

}  // namespace postwren::bridge::protocol

namespace postwren::base::json {

using bridge::protocol::AuthPlatformResult;
using bridge::protocol::BridgePageInfo;
using bridge::protocol::ClientMessage;

template <>
struct Reader<AuthPlatformResult> {
  static Result<AuthPlatformResult> read(const Node& node) {
    static const auto record = Record<AuthPlatformResult>("AuthPlatformResult")
                                   .required("platformId", &AuthPlatformResult::platform_id)
                                   .required("isAuthenticated", &AuthPlatformResult::is_authenticated)
                                   .optional("username", &AuthPlatformResult::username)
                                   .optional("userId", &AuthPlatformResult::user_id)
                                   .optional("avatar", &AuthPlatformResult::avatar)
                                   .optional("error", &AuthPlatformResult::error);
    return record.read(node);
  }
};

template <>
struct Reader<BridgePageInfo> {
  static Result<BridgePageInfo> read(const Node& node) {
    static const auto record = Record<BridgePageInfo>("BridgePageInfo")
                                   .required("id", &BridgePageInfo::id)
                                   .optional("url", &BridgePageInfo::url)
                                   .optional("title", &BridgePageInfo::title);
    return record.read(node);
  }
};

}  // namespace postwren::base::json

namespace postwren::bridge::protocol {

namespace {

using json::Kind;
using json::Node;
using json::Record;
using M = ClientMessage;

// The fields of each message type, read from the message object itself ("type" is
// one of its keys the records do not know, so they skip it).
const Record<M::Hello>& hello_fields() {
  static const auto r = Record<M::Hello>("Hello")
                            .required("token", &M::Hello::token)
                            .required("extVersion", &M::Hello::ext_version)
                            .required("protocolVersion", &M::Hello::protocol_version)
                            .required("capabilities", &M::Hello::capabilities);
  return r;
}
const Record<M::Pong>& pong_fields() {
  static const auto r = Record<M::Pong>("Pong").required("ts", &M::Pong::ts);
  return r;
}
const Record<M::SyncProgress>& sync_progress_fields() {
  static const auto r = Record<M::SyncProgress>("SyncProgress")
                            .required("jobId", &M::SyncProgress::job_id)
                            .required("platformId", &M::SyncProgress::platform_id)
                            .required("phase", &M::SyncProgress::phase)
                            .required("message", &M::SyncProgress::message);
  return r;
}
const Record<M::SyncResultMsg>& sync_result_fields() {
  static const auto r = Record<M::SyncResultMsg>("SyncResultMsg")
                            .required("jobId", &M::SyncResultMsg::job_id)
                            .required("results", &M::SyncResultMsg::results);
  return r;
}
const Record<M::AuthResultMsg>& auth_result_fields() {
  static const auto r = Record<M::AuthResultMsg>("AuthResultMsg")
                            .required("requestId", &M::AuthResultMsg::request_id)
                            .required("results", &M::AuthResultMsg::results);
  return r;
}
const Record<M::ScriptDeployStatus>& deploy_status_fields() {
  static const auto r = Record<M::ScriptDeployStatus>("ScriptDeployStatus")
                            .required("scriptId", &M::ScriptDeployStatus::script_id)
                            .optional("sha256", &M::ScriptDeployStatus::sha256)
                            .required("loaded", &M::ScriptDeployStatus::loaded)
                            .defaulted("capabilities", &M::ScriptDeployStatus::capabilities);
  return r;
}
const Record<M::ScriptResultMsg>& script_result_fields() {
  static const auto r = Record<M::ScriptResultMsg>("ScriptResultMsg")
                            .required("requestId", &M::ScriptResultMsg::request_id)
                            .required("ok", &M::ScriptResultMsg::ok)
                            .optional("data", &M::ScriptResultMsg::data)
                            .optional("error", &M::ScriptResultMsg::error);
  return r;
}
const Record<M::TabsResult>& tabs_result_fields() {
  static const auto r = Record<M::TabsResult>("TabsResult")
                            .required("requestId", &M::TabsResult::request_id)
                            .required("ok", &M::TabsResult::ok)
                            .optional("tabId", &M::TabsResult::tab_id)
                            .optional("url", &M::TabsResult::url)
                            .optional("title", &M::TabsResult::title)
                            .optional("error", &M::TabsResult::error);
  return r;
}
const Record<M::PagesListResult>& pages_list_fields() {
  static const auto r = Record<M::PagesListResult>("PagesListResult")
                            .required("requestId", &M::PagesListResult::request_id)
                            .required("pages", &M::PagesListResult::pages)
                            .optional("error", &M::PagesListResult::error);
  return r;
}
const Record<M::PagesExtractResult>& pages_extract_fields() {
  static const auto r = Record<M::PagesExtractResult>("PagesExtractResult")
                            .required("requestId", &M::PagesExtractResult::request_id)
                            .required("ok", &M::PagesExtractResult::ok)
                            .optional("title", &M::PagesExtractResult::title)
                            .optional("sourceUrl", &M::PagesExtractResult::source_url)
                            .optional("cover", &M::PagesExtractResult::cover)
                            .optional("html", &M::PagesExtractResult::html)
                            .optional("error", &M::PagesExtractResult::error);
  return r;
}

using Read = std::expected<ClientMessage, json::Error> (*)(const Node&);

template <class T, const Record<T>& (*FieldsOf)()>
std::expected<ClientMessage, json::Error> read_body(const Node& node) {
  auto body = FieldsOf().read(node);
  if (!body) return std::unexpected(std::move(body.error()));
  return ClientMessage{std::move(*body)};
}

struct Variant {
  std::string_view type;
  Read read;
};

// In declared order; the order of the names in "unknown variant" messages.
const std::array<Variant, 10> kVariants = {{
    {"hello", read_body<M::Hello, hello_fields>},
    {"pong", read_body<M::Pong, pong_fields>},
    {"sync.progress", read_body<M::SyncProgress, sync_progress_fields>},
    {"sync.result", read_body<M::SyncResultMsg, sync_result_fields>},
    {"auth.result", read_body<M::AuthResultMsg, auth_result_fields>},
    {"script.deployStatus", read_body<M::ScriptDeployStatus, deploy_status_fields>},
    {"script.result", read_body<M::ScriptResultMsg, script_result_fields>},
    {"tabs.result", read_body<M::TabsResult, tabs_result_fields>},
    {"pages.listResult", read_body<M::PagesListResult, pages_list_fields>},
    {"pages.extractResult", read_body<M::PagesExtractResult, pages_extract_fields>},
}};

const std::vector<std::string>& variant_names() {
  static const auto names = [] {
    std::vector<std::string> out;
    for (const auto& v : kVariants) out.emplace_back(v.type);
    return out;
  }();
  return names;
}

}  // namespace

std::expected<ClientMessage, json::Error> read_client_message(std::string_view text) {
  auto node = json::parse(text);
  if (!node) return std::unexpected(std::move(node.error()));
  if (node->kind != Kind::Object) return std::unexpected(json::invalid_type(*node, "internally tagged enum ClientMessage"));

  const json::Member* tag = nullptr;
  for (const auto& member : node->members) {
    if (member.key != "type") continue;
    if (tag) return std::unexpected(json::duplicate_field("type", member.key_at));
    tag = &member;
  }
  if (!tag) return std::unexpected(json::missing_field("type", node->end));
  if (tag->value.kind != Kind::String) return std::unexpected(json::invalid_type(tag->value, "variant identifier"));
  for (const auto& variant : kVariants) {
    if (variant.type == tag->value.text) return variant.read(*node);
  }
  return std::unexpected(json::unknown_variant(tag->value.text, variant_names(), tag->value.at));
}

}  // namespace postwren::bridge::protocol
