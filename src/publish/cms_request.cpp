// The "metaWeblog.newPost" request body, written line by line in the layout blogs
// have always received from this program.
#include <numeric>

#include "base/markup.hpp"
#include "publish/cms.hpp"

namespace postwren::publish::cms {

namespace {

// `value` must already be XML, as xml_value or the categories array gives it; nothing is escaped
// here.
std::string member(std::string_view name, std::string_view value) {
  return "<member><name>" + std::string(name) + "</name>" + std::string(value) + "</member>";
}

std::string post_struct(const ArticleInput& article, bool draft_only) {
  std::vector<std::string> members = {
      member("title", xml_value(article.title)),
      member("description", xml_value(article.markdown)),
      member("post_status", xml_value(draft_only ? "draft" : "publish")),
  };
  if (article.category && !article.category->empty()) {
    members.push_back(
        member("categories", "<value><array><data>" + xml_value(*article.category) + "</data></array></value>"));
  }
  // front() and next(begin()) below need at least one tag, so an empty list leaves the member out.
  if (article.tags && !article.tags->empty()) {
    const auto& tags = *article.tags;
    // Starting from the first tag puts commas only between tags: "a", "b", "c" give "a,b,c".
    std::string joined = std::accumulate(std::next(tags.begin()), tags.end(), tags.front(),
                                         [](std::string all, const std::string& tag) { return all + "," + tag; });
    members.push_back(member("mt_keywords", xml_value(joined)));
  }
  std::string out;
  for (const auto& m : members) {
    // `out` is empty only before the first member, so the break and indent fall between members.
    if (!out.empty()) out += "\n    ";
    out += m;
  }
  return out;
}

std::string param(std::string_view value) { return "    <param>" + std::string(value) + "</param>\n"; }

}  // namespace

std::string xml_value(std::string_view text) {
  return "<value><string>" + base::markup::escape(text) + "</string></value>";
}

// metaWeblog.newPost takes its arguments by position, so the param calls below must keep their
// order.
std::string build_new_post_body(const CmsAccount& account, const ArticleInput& article, bool draft_only) {
  std::string body =
      "<?xml version=\"1.0\"?>\n<methodCall>\n  <methodName>metaWeblog.newPost</methodName>\n  <params>\n";
  body += param(xml_value(account.blog_id.value_or("1")));
  body += param(xml_value(account.username));
  body += param(xml_value(account.password));
  body += param("<value><struct>" + post_struct(article, draft_only) + "</struct></value>");
  // The flag says the same as post_status in the struct: a draft sends 0 and "draft", a published
  // post 1 and "publish".
  body += param(std::string("<value><boolean>") + (draft_only ? "0" : "1") + "</boolean></value>");
  body += "  </params>\n</methodCall>";
  return body;
}

}  // namespace postwren::publish::cms
