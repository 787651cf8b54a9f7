/*
 * Converts the sync records to JSON and reads two of them, the article and the result, back from
 * it. The to_json functions set each key by hand, while the readers go through a table built on
 * first use and then shared. Both sides spell the same keys, such as "postId", so a renamed key
 * must change in both places. An absent text is written as null, so its key is there either way.
 */
#include "sync/types.hpp"

namespace postwren::sync {

namespace {

// Both branches are made a Value because a conditional needs one common type; an absent text
// becomes null and an empty one stays "".
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }

}  // namespace

Value to_json(const ArticleInput& article) {
  Value out = Value::object();
  out["title"] = article.title;
  out["markdown"] = article.markdown;
  out["html"] = optional_text(article.html);
  out["cover"] = optional_text(article.cover);
  out["tags"] = article.tags ? Value(*article.tags) : Value(nullptr);
  out["category"] = optional_text(article.category);
  out["summary"] = optional_text(article.summary);
  return out;
}

Value to_json(const SyncResult& result) {
  Value out = Value::object();
  out["platform"] = result.platform;
  out["success"] = result.success;
  out["postId"] = optional_text(result.post_id);
  out["postUrl"] = optional_text(result.post_url);
  // Three states reach whoever reads the JSON: true, false, and null when the result does not say.
  out["draftOnly"] = result.draft_only ? Value(*result.draft_only) : Value(nullptr);
  out["error"] = optional_text(result.error);
  out["message"] = optional_text(result.message);
  // Unlike the optionals above, an absent extra adds no key at all.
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
  out["username"] = optional_text(result.username);
  out["userId"] = optional_text(result.user_id);
  out["avatar"] = optional_text(result.avatar);
  out["error"] = optional_text(result.error);
  return out;
}

}  // namespace postwren::sync

namespace postwren::infra::json {

namespace {

// The function-local static is set up once even when threads race to the first read, and the
// reference stays good until the program ends.
const Record<sync::ArticleInput>& article_record() {
  using sync::ArticleInput;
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

// Only platform and success are required; a failed result need not carry postId or postUrl.
const Record<sync::SyncResult>& result_record() {
  using sync::SyncResult;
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

Result<sync::ArticleInput> Reader<sync::ArticleInput>::read(const Node& node) { return article_record().read(node); }

Result<sync::SyncResult> Reader<sync::SyncResult>::read(const Node& node) { return result_record().read(node); }

}  // namespace postwren::infra::json
