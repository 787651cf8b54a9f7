// The clipboard commands: plain text, or HTML with a plain-text alternative.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"
#include "platform/shell/app.hpp"

namespace postwren::commands::clipboard {

struct CopyTextRequest {
  std::string text;
};

struct CopyHtmlRequest {
  std::string html;
  // Absent or null: derived from `html`.
  std::optional<std::string> plain_text;
};

// The answer of both commands: always {"success": true}; a failure is an error text.
struct CopyResponse {
  bool success = true;
};

base::json::Value to_value(const CopyResponse& response);

std::expected<CopyResponse, std::string> copy_text(platform::shell::AppHandle app, CopyTextRequest request);
std::expected<CopyResponse, std::string> copy_html(platform::shell::AppHandle app, CopyHtmlRequest request);

}  // namespace postwren::commands::clipboard

namespace postwren::base::json {
template <>
struct Reader<commands::clipboard::CopyTextRequest> {
  static Result<commands::clipboard::CopyTextRequest> read(const Node& node);
};
template <>
struct Reader<commands::clipboard::CopyHtmlRequest> {
  static Result<commands::clipboard::CopyHtmlRequest> read(const Node& node);
};
}  // namespace postwren::base::json
