// The metaWeblog pieces that need no blog: the request body, the reading of replies,
// post addresses and the platform-list entry of an account.
#include "publish/cms.hpp"

#include <gtest/gtest.h>

#include "base/json/text_writer.hpp"

namespace postwren::publish::cms {
namespace {

// No blog_id is set, so request bodies built from this account show the default blog id, "1". The
// password holds three characters that XML has to escape.
CmsAccount account() {
  CmsAccount a;
  a.id = "7";
  a.name = "My blog";
  a.type = "wordpress";
  a.endpoint = "https://blog.example/xmlrpc.php";
  a.username = "writer";
  a.password = "p<&>w";
  a.enabled = true;
  return a;
}

// Every optional field is filled in, so the exact body below also proves that the HTML, the cover
// and the summary are not sent.
ArticleInput article() {
  return ArticleInput{"Tom & \"Jerry\"",
                      "# Body's <b>",
                      std::string("<h1>ignored</h1>"),
                      std::string("cover.png"),
                      std::vector<std::string>{"a", "b", "c"},
                      std::string("Tech"),
                      std::string("summary")};
}

// Text that already looks escaped is escaped again: "&amp;" becomes "&amp;amp;", so the receiver
// reads back exactly what was written. Tabs, line feeds and non-ASCII characters pass through
// unchanged.
TEST(XmlValue, EscapesTheFiveCharactersAndNothingElse) {
  EXPECT_EQ(xml_value("a&b<c>\"d'e &amp; 中\t\n"),
            "<value><string>a&amp;b&lt;c&gt;&quot;d&apos;e &amp;amp; 中\t\n</string></value>");
  EXPECT_EQ(xml_value(""), "<value><string></string></value>");
}

TEST(NewPostBody, IsWrittenLineByLine) {
  // The whole body is compared, so layout counts too: the title member shares a line with its
  // struct, later members start on lines of their own, and no line feed follows the last tag.
  // Draft mode shows up twice, as post_status "draft" and as the boolean 0.
  EXPECT_EQ(build_new_post_body(account(), article(), true),
            "<?xml version=\"1.0\"?>\n"
            "<methodCall>\n"
            "  <methodName>metaWeblog.newPost</methodName>\n"
            "  <params>\n"
            "    <param><value><string>1</string></value></param>\n"
            "    <param><value><string>writer</string></value></param>\n"
            "    <param><value><string>p&lt;&amp;&gt;w</string></value></param>\n"
            "    <param><value><struct>"
            "<member><name>title</name><value><string>Tom &amp; &quot;Jerry&quot;</string></value></member>\n"
            "    <member><name>description</name><value><string># Body&apos;s &lt;b&gt;</string></value></member>\n"
            "    <member><name>post_status</name><value><string>draft</string></value></member>\n"
            "    <member><name>categories</name><value><array><data><value><string>Tech</string></value>"
            "</data></array></value></member>\n"
            "    <member><name>mt_keywords</name><value><string>a,b,c</string></value></member>"
            "</struct></value></param>\n"
            "    <param><value><boolean>0</boolean></value></param>\n"
            "  </params>\n"
            "</methodCall>");
}

TEST(NewPostBody, ModeBlogIdAndOptionalMembers) {
  CmsAccount with_blog = account();
  // A blog id that is set but empty is sent as it is; only an unset one turns into "1".
  with_blog.blog_id = "";
  ArticleInput plain{"T", "M", std::nullopt, std::nullopt, std::vector<std::string>{}, std::string(""), std::nullopt};
  const std::string published = build_new_post_body(with_blog, plain, false);
  EXPECT_NE(published.find("<param><value><string></string></value></param>"), std::string::npos);
  EXPECT_NE(published.find("<name>post_status</name><value><string>publish</string>"), std::string::npos);
  EXPECT_NE(published.find("<boolean>1</boolean>"), std::string::npos);
  // An empty category and an empty tag list send nothing.
  EXPECT_NE(published.find("</member></struct>"), std::string::npos);
  EXPECT_EQ(published.find("categories"), std::string::npos);
  EXPECT_EQ(published.find("mt_keywords"), std::string::npos);

  // One empty tag is still a tag list.
  plain.category.reset();
  // Joining one empty tag gives the same empty text as joining none, so the member has to depend
  // on whether the list has elements, not on the joined string.
  plain.tags = std::vector<std::string>{""};
  EXPECT_NE(build_new_post_body(account(), plain, true)
                .find("<member><name>mt_keywords</name><value><string></string></value></member></struct>"),
            std::string::npos);
}

// The order matters, script names first and slashes second. In "/xmlrpc.php/" the name is not at
// the end when names are dropped, so only the slash goes and the name stays in the address.
// Repeated names all go, and a different script such as rpc.php is kept.
TEST(PostUrl, DropsTrailingScriptNamesThenSlashes) {
  struct Case {
    const char* endpoint;
    const char* url;
  } cases[] = {
      {"https://b.example/xmlrpc.php", "https://b.example/?p=42"},
      {"https://b.example/blog/xmlrpc.php/xmlrpc.php", "https://b.example/blog/?p=42"},
      {"https://b.example/xmlrpc.php/", "https://b.example/xmlrpc.php/?p=42"},
      {"https://b.example/blog///", "https://b.example/blog/?p=42"},
      {"https://b.example/api/rpc.php", "https://b.example/api/rpc.php/?p=42"},
  };
  for (const auto& c : cases) EXPECT_EQ(post_url(c.endpoint, "42"), c.url) << c.endpoint;
  // The id is appended without percent-encoding, so its space survives.
  EXPECT_EQ(post_url("https://b.example", "a b"), "https://b.example/?p=a b");
}

// Wraps the inside of a value element in a complete reply. The caller supplies the type element,
// or bare text, which XML-RPC reads as a string.
std::string reply(std::string_view value) {
  return "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value>" + std::string(value) +
         "</value></param></params></methodResponse>";
}

// Strings keep their inner spaces and have entities decoded, while integers are trimmed and lose a
// plus sign, so " +17 " gives "17". Space around the type element is ignored. 9007199254740993 is
// 2^53 + 1, which would come back as ...992 if it went through a double.
TEST(NewPostResponse, ReadsTheIdOfEachType) {
  struct Case {
    std::string body;
    const char* id;
  } cases[] = {
      {reply("<string>42</string>"), "42"},
      {reply("<string> 42 </string>"), " 42 "},
      {reply("<string>a&amp;b</string>"), "a&b"},
      {reply("\n  <string>7</string>\n"), "7"},
      {reply("<int>42</int>"), "42"},
      {reply("<i4> +17 </i4>"), "17"},
      {reply("<i8>9007199254740993</i8>"), "9007199254740993"},
      {reply("plain"), "plain"},
  };
  for (const auto& c : cases) {
    auto id = parse_new_post_response(c.body);
    ASSERT_TRUE(id) << c.body << ": " << id.error().message();
    EXPECT_EQ(*id, c.id);
  }
}

// Being well-formed is not enough: the string "Default", an empty string, a boolean, a struct and
// a value with two elements are all refused. A string element outside a methodResponse does not
// count either.
TEST(NewPostResponse, RefusesWhatHoldsNoUsableId) {
  const std::string bodies[] = {
      reply("<string>Default</string>"),
      reply("<string></string>"),
      reply("<int>4x</int>"),
      reply("<boolean>1</boolean>"),
      reply("<struct><member><name>id</name><value><string>1</string></value></member></struct>"),
      reply("<string>1</string><string>2</string>"),
      "<methodResponse><params/></methodResponse>",
      "<html>oops</html>",
      "junk <string>42</string> junk",
      "",
  };
  for (const auto& body : bodies) {
    auto id = parse_new_post_response(body);
    ASSERT_FALSE(id) << body;
    // Each of these bodies is under 200 bytes, so the message quotes it in full.
    EXPECT_EQ(id.error().message(), "Serialization error: unexpected XML-RPC response: " + body);
  }
}

TEST(NewPostResponse, QuotesAtMost200BytesOfTheBodyWithoutSplittingACharacter) {
  // The é takes two bytes in UTF-8, the 200th and 201st of the body. A plain cut at 200 would keep
  // half of it, so the quote stops after the 199 x's.
  const std::string body = std::string(199, 'x') + "é" + std::string(50, 'y');
  auto id = parse_new_post_response(body);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message(), "Serialization error: unexpected XML-RPC response: " + std::string(199, 'x'));
}

// The id is read from the reply as it came, even when it equals the password; only the
// quoted body has the password hidden.
TEST(NewPostResponse, TheSecretIsHiddenOnlyInTheQuotedBody) {
  EXPECT_EQ(parse_new_post_response(reply("<string>42</string>"), "42").value_or("<none>"), "42");
  EXPECT_EQ(parse_new_post_response(reply("<string>s3cret</string>"), "s3cret").value_or("<none>"), "s3cret");
  auto refused = parse_new_post_response("<html>bad login s3cret</html>", "s3cret");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Serialization error: unexpected XML-RPC response: <html>bad login ***</html>");
}

// The id gains the "cms:" prefix and the endpoint serves as homepage. Because the full text is
// compared, the account's username and password are shown to stay out of the entry.
TEST(CmsPlatformMeta, DescribesTheAccount) {
  EXPECT_EQ(*base::json::write_compact(to_value(cms_platform_meta(account()))),
            R"({"id":"cms:7","name":"My blog","icon":"","homepage":"https://blog.example/xmlrpc.php",)"
            R"("capabilities":["cms","metaWeblog"]})");
}

}  // namespace
}  // namespace postwren::publish::cms
