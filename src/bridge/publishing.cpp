/*
 * Converts the publishing structs to JSON objects and reads two of them, articles and sync
 * results, back from parsed nodes. The to_json functions build an object key by key, while each
 * Reader hands its node to a record that pairs JSON keys with struct members. The same key names
 * are spelled in both places, so a key renamed in one must be renamed in the other, or a written
 * value no longer reads back. Progress and authentication results have only the writing direction
 * here.
 */
#include "bridge/publishing.hpp"

namespace postwren::bridge::publishing {

using base::json::or_null;

// The five or_null keys are assigned whether or not the article holds a value, so the object has
// the same seven keys every time.
Value to_json(const ArticleInput& article) {
  Value out = Value::object();
  out["title"] = article.title;
  out["markdown"] = article.markdown;
  out["html"] = or_null(article.html);
  out["cover"] = or_null(article.cover);
  out["tags"] = or_null(article.tags);
  out["category"] = or_null(article.category);
  out["summary"] = or_null(article.summary);
  return out;
}

Value to_json(const SyncResult& result) {
  Value out = Value::object();
  out["platform"] = result.platform;
  out["success"] = result.success;
  out["postId"] = or_null(result.post_id);
  out["postUrl"] = or_null(result.post_url);
  out["draftOnly"] = or_null(result.draft_only);
  out["error"] = or_null(result.error);
  out["message"] = or_null(result.message);
  // Unlike the or_null fields, an absent extra leaves no key at all, so the object has seven keys
  // without it and eight with it.
  if (result.extra) out["extra"] = *result.extra;
  return out;
}

Value to_json(const SyncProgress& progress) {
  Value out = Value::object();
  out["platform"] = progress.platform;
  out["stage"] = progress.stage;
  out["message"] = progress.message;
  return out;
}

Value to_json(const AuthResult& result) {
  Value out = Value::object();
  out["isAuthenticated"] = result.is_authenticated;
  out["username"] = or_null(result.username);
  out["userId"] = or_null(result.user_id);
  out["avatar"] = or_null(result.avatar);
  out["error"] = or_null(result.error);
  return out;
}

}  // namespace postwren::bridge::publishing

namespace postwren::base::json {

namespace {

// Built on the first call and kept for the rest of the program; the language makes that
// initialization thread-safe, so concurrent first reads share one record.
const Record<bridge::publishing::ArticleInput>& article_record() {
  using bridge::publishing::ArticleInput;
  static const auto record = Record<ArticleInput>("ArticleInput")
                                 .required("title", &ArticleInput::title)
                                 .required("markdown", &ArticleInput::markdown)
                                 .optional("html", &ArticleInput::html)
                                 .optional("cover", &ArticleInput::cover)
                                 .optional("tags", &ArticleInput::tags)
                                 .optional("category", &ArticleInput::category)
                                 .optional("summary", &ArticleInput::summary);
  return record;
}

const Record<bridge::publishing::SyncResult>& result_record() {
  using bridge::publishing::SyncResult;
  static const auto record = Record<SyncResult>("SyncResult")
                                 .required("platform", &SyncResult::platform)
                                 .required("success", &SyncResult::success)
                                 .optional("postId", &SyncResult::post_id)
                                 .optional("postUrl", &SyncResult::post_url)
                                 .optional("draftOnly", &SyncResult::draft_only)
                                 .optional("error", &SyncResult::error)
                                 .optional("message", &SyncResult::message)
                                 .optional_defaulted("extra", &SyncResult::extra);
  return record;
}

}  // namespace

Result<bridge::publishing::ArticleInput> Reader<bridge::publishing::ArticleInput>::read(const Node& node) { return article_record().read(node); }

Result<bridge::publishing::SyncResult> Reader<bridge::publishing::SyncResult>::read(const Node& node) { return result_record().read(node); }

}  // namespace postwren::base::json
