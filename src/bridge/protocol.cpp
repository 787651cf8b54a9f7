/*
 * Turns the desktop's messages into JSON text and the extension's JSON text into typed messages.
 * Going out, write() visits the variant, and the form of the held alternative writes its fields
 * together with a type tag. Coming in, read_client_message() parses the text, finds the type key
 * and picks from a table the reader whose record takes the fields from that same object. Forms and
 * records are function-local statics, built once on first use, even when threads race, and only
 * read afterwards.
 */
#include "bridge/protocol.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "base/json/form.hpp"
#include "base/json/parse.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/text_writer.hpp"
#include "base/overloaded.hpp"

namespace postwren::bridge::protocol {

namespace json = base::json;

namespace {

using json::Form;
using S = ServerMessage;

struct ScriptsReader {
  static json::Result<PluginScripts> read(const json::Node& node) { return json::read_map<PluginScripts>(node); }
};

// The fields of each message the desktop sends; absent optional fields are left out.
const Form<S::HelloOk>& hello_ok_form() {
  static const auto f =
      std::move(Form<S::HelloOk>("HelloOk").required("protocolVersion", &S::HelloOk::protocol_version));
  return f;
}
// accept_hello gives invalid-token or protocol-mismatch as the code, with the details in the
// message.
const Form<S::HelloErr>& hello_err_form() {
  static const auto f = std::move(
      Form<S::HelloErr>("HelloErr").required("code", &S::HelloErr::code).required("message", &S::HelloErr::message));
  return f;
}
const Form<S::Ping>& ping_form() {
  static const auto f = std::move(Form<S::Ping>("Ping").required("ts", &S::Ping::ts));
  return f;
}
// A member of the publish job as a member of the message that extends it.
template <class V>
constexpr V S::SyncStart::*job_member(V infra::publishing::PublishJob::*member) {
  // The conversion happens in this return. Since article is inherited, &SyncStart::article has the
  // type of a pointer to a PublishJob member, and template deduction does not turn that into one
  // of SyncStart. C++ allows the implicit step from base to derived once both types are known.
  return member;
}

// jobId and pluginScripts belong to SyncStart itself, the rest to the job it extends. An optional
// field takes two calls, optional and omit_when_absent, and both must name the same member for its
// key to vanish when there is no value.
const Form<S::SyncStart>& sync_start_form() {
  using T = S::SyncStart;
  using Job = infra::publishing::PublishJob;
  static const auto f = std::move(Form<T>("SyncStart")
                                      .required("jobId", &T::job_id)
                                      .required("article", job_member(&Job::article))
                                      .required("platformIds", job_member(&Job::platform_ids))
                                      .required("draftOnly", job_member(&Job::draft_only))
                                      .optional("action", job_member(&Job::action))
                                      .omit_when_absent(job_member(&Job::action))
                                      .required("pageDebug", job_member(&Job::page_debug))
                                      .optional("platformPublishConfigs", job_member(&Job::platform_publish_configs))
                                      .omit_when_absent(job_member(&Job::platform_publish_configs))
                                      .optional("platformArticles", job_member(&Job::platform_articles))
                                      .omit_when_absent(job_member(&Job::platform_articles))
                                      .optional<PluginScripts, ScriptsReader>("pluginScripts", &T::plugin_scripts)
                                      .omit_when_absent(&T::plugin_scripts));
  return f;
}
const Form<S::SyncCancel>& sync_cancel_form() {
  static const auto f = std::move(Form<S::SyncCancel>("SyncCancel").required("jobId", &S::SyncCancel::job_id));
  return f;
}
const Form<S::AuthCheck>& auth_check_form() {
  using T = S::AuthCheck;
  static const auto f = std::move(Form<T>("AuthCheck")
                                      .required("requestId", &T::request_id)
                                      .required("platformIds", &T::platform_ids)
                                      .optional<PluginScripts, ScriptsReader>("pluginScripts", &T::plugin_scripts)
                                      .omit_when_absent(&T::plugin_scripts));
  return f;
}
// sha256 is required and code is not, so a deploy can name a script by its digest alone.
const Form<S::ScriptDeploy>& script_deploy_form() {
  using T = S::ScriptDeploy;
  static const auto f = std::move(Form<T>("ScriptDeploy")
                                      .required("scriptId", &T::script_id)
                                      .required("kind", &T::kind)
                                      .required("sha256", &T::sha256)
                                      .optional("code", &T::code)
                                      .omit_when_absent(&T::code));
  return f;
}
const Form<S::ScriptRevoke>& script_revoke_form() {
  static const auto f =
      std::move(Form<S::ScriptRevoke>("ScriptRevoke").required("scriptId", &S::ScriptRevoke::script_id));
  return f;
}
// Each of the four optional fields is left out on its own, so the shortest message holds
// requestId, scriptId and kind besides the tag.
const Form<S::ScriptExec>& script_exec_form() {
  using T = S::ScriptExec;
  static const auto f = std::move(Form<T>("ScriptExec")
                                      .required("requestId", &T::request_id)
                                      .required("scriptId", &T::script_id)
                                      .required("kind", &T::kind)
                                      .optional("code", &T::code)
                                      .omit_when_absent(&T::code)
                                      .optional("payload", &T::payload)
                                      .omit_when_absent(&T::payload)
                                      .optional("tabId", &T::tab_id)
                                      .omit_when_absent(&T::tab_id)
                                      .optional("urlPattern", &T::url_pattern)
                                      .omit_when_absent(&T::url_pattern));
  return f;
}
// The requestId comes back in tabs.result, where handle_client_message uses it to find the waiter
// in pending_tabs.
const Form<S::TabsCreate>& tabs_create_form() {
  using T = S::TabsCreate;
  static const auto f = std::move(Form<T>("TabsCreate")
                                      .required("requestId", &T::request_id)
                                      .required("url", &T::url)
                                      .required("active", &T::active));
  return f;
}
const Form<S::PagesList>& pages_list_form() {
  static const auto f = std::move(Form<S::PagesList>("PagesList").required("requestId", &S::PagesList::request_id));
  return f;
}
const Form<S::PagesExtract>& pages_extract_form() {
  using T = S::PagesExtract;
  static const auto f =
      std::move(Form<T>("PagesExtract").required("requestId", &T::request_id).required("tabId", &T::tab_id));
  return f;
}
// handle_client_message acknowledges sync.result by its job id and auth.result by its request id,
// so what refId means depends on refType.
const Form<S::BridgeAck>& bridge_ack_form() {
  using T = S::BridgeAck;
  static const auto f = std::move(Form<T>("BridgeAck").required("refType", &T::ref_type).required("refId", &T::ref_id));
  return f;
}

// There is no catch-all branch, so a message type added to the variant without a line here stops
// the build. The tag is given here and is not part of the form.
Value to_value(const ServerMessage& message) {
  return std::visit(base::Overloaded{
                        [](const S::HelloOk& m) { return hello_ok_form().write_tagged("hello.ok", m); },
                        [](const S::HelloErr& m) { return hello_err_form().write_tagged("hello.err", m); },
                        [](const S::Ping& m) { return ping_form().write_tagged("ping", m); },
                        [](const S::SyncStart& m) { return sync_start_form().write_tagged("sync.start", m); },
                        [](const S::SyncCancel& m) { return sync_cancel_form().write_tagged("sync.cancel", m); },
                        [](const S::AuthCheck& m) { return auth_check_form().write_tagged("auth.check", m); },
                        [](const S::ScriptDeploy& m) { return script_deploy_form().write_tagged("script.deploy", m); },
                        [](const S::ScriptRevoke& m) { return script_revoke_form().write_tagged("script.revoke", m); },
                        [](const S::ScriptExec& m) { return script_exec_form().write_tagged("script.exec", m); },
                        [](const S::TabsCreate& m) { return tabs_create_form().write_tagged("tabs.create", m); },
                        [](const S::PagesList& m) { return pages_list_form().write_tagged("pages.list", m); },
                        [](const S::PagesExtract& m) { return pages_extract_form().write_tagged("pages.extract", m); },
                        [](const S::BridgeAck& m) { return bridge_ack_form().write_tagged("bridge.ack", m); },
                    },
                    message.body);
}

}  // namespace

// PluginScripts derives from this map; the cast to a base reference hands Value the plain map
// without first copying the scripts.
Value to_value(const PluginScripts& scripts) {
  return Value(static_cast<const std::unordered_map<std::string, std::string>&>(scripts));
}

std::string write(const ServerMessage& message) { return json::write_compact_lossy(to_value(message)); }

}  // namespace postwren::bridge::protocol

namespace postwren::base::json {

using bridge::protocol::AuthPlatformResult;
using bridge::protocol::BridgePageInfo;
using bridge::protocol::ClientMessage;

// Must come before auth_result_fields: a specialization has to be declared before the first use
// that would otherwise instantiate the general template.
template <>
struct Reader<AuthPlatformResult> {
  // Only the platform id and the flag must be there, so a platform with nobody signed in can leave
  // out the account fields.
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

// An id is enough for a page; handle_client_message turns a missing title or url into an empty
// string.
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
  // All four keys must be present. A hello without one fails as a read error and gets no further,
  // to the token and version checks of accept_hello.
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
// platformId, phase and message make up the report that handle_client_message nests under
// progress, beside the jobId.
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
// capabilities may be missing and then reads as an empty list, which handle_client_message takes
// as no change; a missing sha256 likewise leaves the stored digest alone.
const Record<M::ScriptDeployStatus>& deploy_status_fields() {
  static const auto r = Record<M::ScriptDeployStatus>("ScriptDeployStatus")
                            .required("scriptId", &M::ScriptDeployStatus::script_id)
                            .optional("sha256", &M::ScriptDeployStatus::sha256)
                            .required("loaded", &M::ScriptDeployStatus::loaded)
                            .defaulted("capabilities", &M::ScriptDeployStatus::capabilities);
  return r;
}
// handle_client_message does nothing with this message, yet its fields are still checked: without
// requestId or ok the read fails.
const Record<M::ScriptResultMsg>& script_result_fields() {
  static const auto r = Record<M::ScriptResultMsg>("ScriptResultMsg")
                            .required("requestId", &M::ScriptResultMsg::request_id)
                            .required("ok", &M::ScriptResultMsg::ok)
                            .optional("data", &M::ScriptResultMsg::data)
                            .optional("error", &M::ScriptResultMsg::error);
  return r;
}
// The record does not tie ok to the other fields. With ok true and no tabId the message still
// reads, and the waiter gets an empty id; with ok false and no error it gets a fixed text.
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
// pages is required even beside an error, so a failed listing must still send a list, for example
// an empty one.
const Record<M::PagesListResult>& pages_list_fields() {
  static const auto r = Record<M::PagesListResult>("PagesListResult")
                            .required("requestId", &M::PagesListResult::request_id)
                            .required("pages", &M::PagesListResult::pages)
                            .optional("error", &M::PagesListResult::error);
  return r;
}
// As in tabs.result, ok decides and is not checked against the rest: ok true without html gives an
// extract with empty html.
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

// The record function is a template argument, not a parameter, so every instantiation has the
// plain signature of Read and its address can go into a constexpr table, though the records
// themselves are built at run time. The record's error passes through unchanged.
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
constexpr auto kVariants = std::to_array<Variant>({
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
});
// Compares counts only. A new alternative without a line stops the build, but matching each name
// with the right type is up to whoever edits the table.
static_assert(kVariants.size() == std::variant_size_v<decltype(ClientMessage::body)>,
              "every message the extension sends has its line in kVariants");

// Taken from kVariants, so the names in the error cannot drift from the names that are accepted.
// They are copied to strings once, on the first unknown type.
const std::vector<std::string>& variant_names() {
  static const auto names = [] {
    std::vector<std::string> out;
    for (const auto& v : kVariants) out.emplace_back(v.type);
    return out;
  }();
  return names;
}

}  // namespace

// Checks run from the outside in, and the first failure is returned: valid JSON, an object,
// exactly one type key, a string in it, a known name, then the fields. {"type":"pong"} gets
// through all but the last, matching the second line of kVariants, and then fails in pong_fields
// because ts is required.
std::expected<ClientMessage, json::Error> read_client_message(std::string_view text) {
  auto node = json::parse(text);
  if (!node) return std::unexpected(std::move(node.error()));
  if (node->kind != Kind::Object)
    return std::unexpected(json::invalid_type(*node, "internally tagged enum ClientMessage"));

  const json::Member* tag = nullptr;
  // The tag may stand anywhere among the keys. The loop goes on after finding it, since stopping
  // there would let a second type key pass unnoticed.
  for (const auto& member : node->members) {
    if (member.key != "type") continue;
    // The position reported is that of the second key, not the first.
    if (tag) return std::unexpected(json::duplicate_field("type", member.key_at));
    tag = &member;
  }
  if (!tag) return std::unexpected(json::missing_field("type", node->end));
  // A tag of 5 or null ends here; the text is compared below only once the value is known to be a
  // string.
  if (tag->value.kind != Kind::String) return std::unexpected(json::invalid_type(tag->value, "variant identifier"));
  // The comparison is exact and case-sensitive: script.deploystatus does not match
  // script.deployStatus and ends in the error below.
  for (const auto& variant : kVariants) {
    if (variant.type == tag->value.text) return variant.read(*node);
  }
  return std::unexpected(json::unknown_variant(tag->value.text, variant_names(), tag->value.at));
}

}  // namespace postwren::bridge::protocol
