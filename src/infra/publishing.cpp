/*
 * Defines the JSON shape of the publishing types: an article, a publish result, a progress message
 * and a login state. Each type has one form that ties JSON keys to members, and its `to_value`
 * writes through that form. `ArticleInput` and `SyncResult` also have a `Reader` that uses the
 * same form, so their keys agree in both directions. The forms are built on first use and do not
 * change afterwards.
 */
#include "infra/publishing.hpp"

#include "base/json/form.hpp"

namespace postwren::infra::publishing {

namespace {

namespace json = base::json;

const json::Form<ArticleInput>& article_form() {
  using A = ArticleInput;
  // Only `title` and `markdown` are required; the other five keys are optional. The finished chain
  // is moved into the static, not copied.
  static const auto form = std::move(json::Form<A>("ArticleInput")
                                         .required("title", &A::title)
                                         .required("markdown", &A::markdown)
                                         .optional("html", &A::html)
                                         .optional("cover", &A::cover)
                                         .optional("tags", &A::tags)
                                         .optional("category", &A::category)
                                         .optional("summary", &A::summary));
  return form;
}

const json::Form<SyncResult>& result_form() {
  using R = SyncResult;
  // `extra` is the one member set up by two calls, `optional_defaulted` and `omit_when_absent`.
  // The second finds it by its member pointer, so both have to name the same member.
  static const auto form = std::move(json::Form<R>("SyncResult")
                                         .required("platform", &R::platform)
                                         .required("success", &R::success)
                                         .optional("postId", &R::post_id)
                                         .optional("postUrl", &R::post_url)
                                         .optional("draftOnly", &R::draft_only)
                                         .optional("error", &R::error)
                                         .optional("message", &R::message)
                                         .optional_defaulted("extra", &R::extra)
                                         .omit_when_absent(&R::extra));
  return form;
}

// Used for writing alone: `SyncProgress` has a `to_value` below but no `Reader`. All three keys
// are required.
const json::Form<SyncProgress>& progress_form() {
  using P = SyncProgress;
  static const auto form = std::move(json::Form<P>("SyncProgress")
                                         .required("platform", &P::platform)
                                         .required("stage", &P::stage)
                                         .required("message", &P::message));
  return form;
}

const json::Form<AuthResult>& auth_form() {
  using A = AuthResult;
  // Also reached only through `to_value`. The JSON names differ from the members, as with "userId"
  // and `user_id`, so renaming a member leaves the output unchanged.
  static const auto form = std::move(json::Form<A>("AuthResult")
                                         .required("isAuthenticated", &A::is_authenticated)
                                         .optional("username", &A::username)
                                         .optional("userId", &A::user_id)
                                         .optional("avatar", &A::avatar)
                                         .optional("error", &A::error));
  return form;
}

}  // namespace

Value to_value(const ArticleInput& article) { return article_form().write(article); }

Value to_value(const SyncResult& result) { return result_form().write(result); }

Value to_value(const SyncProgress& progress) { return progress_form().write(progress); }

Value to_value(const AuthResult& result) { return auth_form().write(result); }

}  // namespace postwren::infra::publishing

namespace postwren::base::json {

Result<infra::publishing::ArticleInput> Reader<infra::publishing::ArticleInput>::read(const Node& node) {
  return infra::publishing::article_form().read(node);
}

// The specialisation has to stand in the namespace of the `Reader` template; the form it uses is
// local to this source file and reached by its qualified name.
Result<infra::publishing::SyncResult> Reader<infra::publishing::SyncResult>::read(const Node& node) {
  return infra::publishing::result_form().read(node);
}

}  // namespace postwren::base::json
