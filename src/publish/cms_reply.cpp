// Reading the post id out of a "metaWeblog.newPost" reply.
#include <algorithm>
#include <cctype>
#include <pugixml.hpp>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "infra/reply_text.hpp"
#include "publish/cms.hpp"

namespace postwren::publish::cms {

namespace {

// The start of the reply that a refusal quotes.
constexpr std::size_t kQuotedReplyBytes = 200;

AppError unexpected_reply(std::string_view body, std::string_view secret) {
  return AppError::serialization("unexpected XML-RPC response: " +
                                 infra::reply_text::quote_start(body, secret, kQuotedReplyBytes));
}

// The character data of an element that holds nothing else; none when it holds an
// element.
std::optional<std::string> text_of(const pugi::xml_node& node) {
  std::string out;
  for (const auto& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
    } else if (child.type() == pugi::node_element) {
      return std::nullopt;
    }
  }
  return out;
}

// An XML-RPC integer: an optional sign and decimal digits, blanks around them allowed.
std::optional<std::string> integer_of(std::string_view text) {
  text = base::utf8::trim_whitespace(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return std::string(text);
}

bool mentions_fault(std::string_view id) { return base::ascii::contains_ignoring_case(id, "fault"); }

// The id in the reply's one value, by the value's type.
std::optional<std::string> post_id_of(const pugi::xml_node& value) {
  const pugi::xml_node typed = value.first_child();
  if (typed.type() != pugi::node_element) return text_of(value);  // an untyped value is a string
  if (typed.next_sibling()) return std::nullopt;
  const std::string_view type = typed.name();
  auto text = text_of(typed);
  if (!text) return std::nullopt;
  if (type == "string") return text;
  if (type == "int" || type == "i4" || type == "i8") return integer_of(*text);
  return std::nullopt;
}

}  // namespace

AppResult<std::string> parse_new_post_response(std::string_view body, std::string_view secret) {
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return std::unexpected(unexpected_reply(body, secret));
  const pugi::xml_node value = doc.child("methodResponse").child("params").child("param").child("value");
  if (!value) return std::unexpected(unexpected_reply(body, secret));
  auto id = post_id_of(value);
  if (!id || id->empty() || mentions_fault(*id)) return std::unexpected(unexpected_reply(body, secret));
  return std::move(*id);
}

}  // namespace postwren::publish::cms
