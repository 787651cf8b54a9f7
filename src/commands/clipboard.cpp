/*
 * Puts text or HTML on the system clipboard and describes the JSON shape of the requests and the
 * answer. Each record has one form: the `Reader` specialisations at the end use the request forms
 * to parse, and `to_value` uses the response form to write. Both copy commands finish in
 * `written`, which gives them the same failure text.
 */
#include "commands/clipboard.hpp"

#include "base/json/form.hpp"
#include "html/plain_text.hpp"

namespace postwren::commands::clipboard {

namespace {

using base::json::Form;

// The form is a function-local static, built once on first use, so it does not depend on the
// initialisation order of other source files.
const Form<CopyTextRequest>& text_form() {
  static const Form<CopyTextRequest> form =
      Form<CopyTextRequest>("CopyTextRequest").required("text", &CopyTextRequest::text);
  return form;
}

const Form<CopyHtmlRequest>& html_form() {
  static const Form<CopyHtmlRequest> form = Form<CopyHtmlRequest>("CopyHtmlRequest")
                                                .required("html", &CopyHtmlRequest::html)
                                                .optional("plainText", &CopyHtmlRequest::plain_text);
  return form;
}

const Form<CopyResponse>& response_form() {
  static const Form<CopyResponse> form = Form<CopyResponse>("CopyResponse").required("success", &CopyResponse::success);
  return form;
}

// Success needs no data from the shell, since a default `CopyResponse` already says true.
std::expected<CopyResponse, std::string> written(const std::expected<void, platform::shell::ShellError>& done) {
  if (!done) return std::unexpected("failed to write clipboard: " + done.error().message());
  return CopyResponse{};
}

}  // namespace

base::json::Value to_value(const CopyResponse& response) { return response_form().write(response); }

std::expected<CopyResponse, std::string> copy_text(platform::shell::AppHandle app, CopyTextRequest request) {
  return written(app.write_clipboard(request.text));
}

std::expected<CopyResponse, std::string> copy_html(platform::shell::AppHandle app, CopyHtmlRequest request) {
  // Only a missing text is derived from the HTML; an empty string that was sent counts as present
  // and is used as it is. Moving it out leaves `request.html` intact for the write below.
  std::string alternative =
      request.plain_text ? std::move(*request.plain_text) : html::plain_text_from_html(request.html);
  return written(app.write_clipboard(alternative, request.html));
}

}  // namespace postwren::commands::clipboard

namespace postwren::base::json {

Result<commands::clipboard::CopyTextRequest> Reader<commands::clipboard::CopyTextRequest>::read(const Node& node) {
  return commands::clipboard::text_form().read(node);
}

Result<commands::clipboard::CopyHtmlRequest> Reader<commands::clipboard::CopyHtmlRequest>::read(const Node& node) {
  return commands::clipboard::html_form().read(node);
}

}  // namespace postwren::base::json
