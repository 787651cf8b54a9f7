/*
 * Maps the bridge's records to JSON through one table per type, so that key names and field order
 * are set in a single place. Each table is a function-local static: built on first use, once even
 * when several threads arrive together, then shared read-only. The `to_value` writers hand a
 * record to its table, and `PageInfo` is also read back through the same one. Session states have
 * two spellings, one for JSON and one for error texts, kept separately.
 */
#include "bridge/manager/records.hpp"

#include <nlohmann/json.hpp>

#include "base/json/form.hpp"

namespace postwren::bridge::manager {

namespace {

namespace json = base::json;

// Pairs each state with its JSON text for both directions: `Paired` is written as "paired", and
// "paired" reads as `Paired`. A new enumerator needs a row here and a case in `display_name`.
const json::Enum<BridgeSession>& session_enum() {
  static const json::Enum<BridgeSession> e("BridgeSession", {{"disconnected", BridgeSession::Disconnected},
                                                             {"connecting", BridgeSession::Connecting},
                                                             {"paired", BridgeSession::Paired},
                                                             {"ready", BridgeSession::Ready},
                                                             {"degraded", BridgeSession::Degraded}});
  return e;
}

// Adapts the enum table to the static `read` shape that a form takes as its reader argument;
// `status_form` passes it for "session".
struct SessionReader {
  static json::Result<BridgeSession> read(const json::Node& node) { return session_enum().read(node); }
};

}  // namespace

std::string_view json_name(BridgeSession session) { return session_enum().name_of(session); }

Value to_value(BridgeSession session) { return Value(json_name(session)); }

// `require_ready` puts this text into its error, as in "extension-not-ready: session=Paired", so
// changing a spelling changes that message.
std::string_view display_name(BridgeSession session) {
  switch (session) {
    case BridgeSession::Disconnected: return "Disconnected";
    case BridgeSession::Connecting: return "Connecting";
    case BridgeSession::Paired: return "Paired";
    case BridgeSession::Ready: return "Ready";
    case BridgeSession::Degraded: return "Degraded";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Disconnected";
}

namespace {

const json::Form<BridgeStatus>& status_form() {
  using S = BridgeStatus;
  // The chained calls fill one form, and `std::move` lets the static take over their result
  // instead of copying it.
  static const auto form = std::move(json::Form<S>("BridgeStatus")
                                         .required("connected", &S::connected)
                                         .required<BridgeSession, SessionReader>("session", &S::session)
                                         .required("port", &S::port)
                                         .optional("extVersion", &S::ext_version)
                                         .optional("protocolVersion", &S::protocol_version)
                                         .required("capabilities", &S::capabilities)
                                         .required("adapterReady", &S::adapter_ready)
                                         .optional("adapterSha256", &S::adapter_sha256)
                                         .optional("listenError", &S::listen_error)
                                         .required("reconnectRequested", &S::reconnect_requested));
  return form;
}

const json::Form<PairingInfo>& pairing_form() {
  using P = PairingInfo;
  static const auto form = std::move(json::Form<P>("PairingInfo")
                                         .required("port", &P::port)
                                         .required("token", &P::token)
                                         .required("wsUrl", &P::ws_url));
  return form;
}

const json::Form<PageInfo>& page_form() {
  using P = PageInfo;
  static const auto form = std::move(json::Form<P>("PageInfo")
                                         .required("targetId", &P::target_id)
                                         .required("title", &P::title)
                                         .required("url", &P::url));
  return form;
}

// `markdown` is already converted when it gets here: `Core::extract_page` turns the extension's
// HTML into it first.
const json::Form<ExtractedPage>& extracted_form() {
  using E = ExtractedPage;
  static const auto form = std::move(json::Form<E>("ExtractedPage")
                                         .required("title", &E::title)
                                         .required("sourceUrl", &E::source_url)
                                         .optional("cover", &E::cover)
                                         .required("markdown", &E::markdown));
  return form;
}

}  // namespace

Value to_value(const BridgeStatus& status) { return status_form().write(status); }

Value to_value(const PairingInfo& info) { return pairing_form().write(info); }

Value to_value(const PageInfo& page) { return page_form().write(page); }

Value to_value(const ExtractedPage& page) { return extracted_form().write(page); }

}  // namespace postwren::bridge::manager

namespace postwren::base::json {
// Must stay in this source file, since `page_form` sits in an unnamed namespace and can't be
// reached from another one.
Result<bridge::manager::PageInfo> Reader<bridge::manager::PageInfo>::read(const Node& node) {
  return bridge::manager::page_form().read(node);
}
}  // namespace postwren::base::json
