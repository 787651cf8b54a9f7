/*
 * Checks how articles are read from Markdown files, written back and turned into JSON. Most tests
 * put raw bytes into a fresh workspace folder, call the read, write or create function, then
 * compare the article read or the bytes left on disk. Reading takes metadata from a leading YAML
 * block and falls back to the first heading and then the file name for the title. Writing merges
 * the caller's members into the block already stored, while creating starts from nothing. The
 * listing and front matter JSON tests work in memory and need no folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/json/text_writer.hpp"
#include "base/json/value_writers.hpp"
#include "workspace/article/file.hpp"
#include "workspace/workspace_fixture.hpp"

namespace postwren::workspace::article {
namespace {

using testing::read_file;
using testing::set_mtime;
using testing::write_file;
namespace fs = std::filesystem;

class ArticleFile : public ::testing::Test {
 protected:
  // Must stay declared before ws_: members are initialised in declaration order, and ws_ takes its
  // value from this folder's path.
  test_support::TempDir dir_;
  fs::path ws_ = dir_.path();
};

// Dereferences the result unchecked, so the value must be one the writer accepts. The test of
// invalid UTF-8 below calls write_compact itself because it expects an error.
std::string json_text(const base::json::Value& v) { return *base::json::write_compact(v); }

// The heading counts although a line of text stands before it. Its trailing blanks are cut from
// the title but stay in the content.
TEST_F(ArticleFile, ReadsAFileWithoutBlock) {
  write_file(ws_ / "notes" / "a.md", "intro\n# Heading  \nbody");
  // 1714557600 seconds after the epoch is 2024-05-01 10:00:00 UTC, and the 500000000 nanoseconds
  // show up as ".500" in updated_at.
  set_mtime(ws_ / "notes" / "a.md", 1714557600, 500000000);
  auto article = read_article(ws_ / "notes" / "a.md", ws_);
  ASSERT_TRUE(article) << article.error().message();
  EXPECT_EQ(article->content, "intro\n# Heading  \nbody");
  const ArticleMeta& m = article->meta;
  // The literal pins the id itself. Comparing with article_id alone would still pass if the way
  // ids are computed changed, and ids kept elsewhere would then no longer match.
  EXPECT_EQ(m.id, "ea954c2b61dd5008d0ec4ff2134c03b9");
  EXPECT_EQ(m.id, article_id("notes/a.md"));
  EXPECT_EQ(m.file_name, "a.md");
  EXPECT_EQ(m.relative_path, "notes/a.md");
  EXPECT_EQ(m.title, "Heading");
  EXPECT_EQ(m.updated_at, "2024-05-01T10:00:00.500+00:00");
  // Pins the member names and their order, and that optional members without a value are left out
  // rather than written as null.
  EXPECT_EQ(json_text(to_value(*article)),
            "{\"meta\":{\"id\":\"ea954c2b61dd5008d0ec4ff2134c03b9\",\"fileName\":\"a.md\",\"relativePath\":"
            "\"notes/a.md\",\"title\":\"Heading\",\"updatedAt\":\"2024-05-01T10:00:00.500+00:00\"},"
            "\"content\":\"intro\\n# Heading  \\nbody\"}");

  // Without a heading the title is the file name, and a modification time on a whole second is
  // written without a fraction.
  write_file(ws_ / "plain.md", "no heading");
  set_mtime(ws_ / "plain.md", 1714557600);
  auto plain = read_article(ws_ / "plain.md", ws_);
  EXPECT_EQ(plain->meta.title, "plain.md");
  EXPECT_EQ(plain->meta.updated_at, "2024-05-01T10:00:00+00:00");
}

TEST_F(ArticleFile, ReadsTheFrontMatter) {
  write_file(ws_ / "a.md",
             "---\ntitle: ''\nsource_url: https://s\ncover: c.png\ntags: [x, y]\ncategory: cat\nsummary: sum\n"
             "---\n\n# Heading\ntext");
  auto article = read_article(ws_ / "a.md", ws_);
  ASSERT_TRUE(article);
  const ArticleMeta& m = article->meta;
  EXPECT_EQ(m.title, "");  // a title given, even empty, wins over the heading
  EXPECT_EQ(m.source_url, "https://s");
  EXPECT_EQ(m.cover, "c.png");
  EXPECT_EQ(m.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m.category, "cat");
  EXPECT_EQ(m.summary, "sum");
  // The blank line between the closing dashes and the text belongs to neither the block nor the
  // content.
  EXPECT_EQ(article->content, "# Heading\ntext");
  auto json = to_value(m);
  EXPECT_EQ(json_text(json["tags"]), "[\"x\",\"y\"]");
  // Five members are present in any article (id, fileName, relativePath, title, updatedAt); the
  // five optional ones, all set here, make ten.
  EXPECT_EQ(json.size(), 10u);

  // A title key with nothing after it is null, not an empty string, so unlike the quoted empty
  // title above it lets the heading through.
  write_file(ws_ / "b.md", "---\ntitle:\n---\n# Heading\n");
  EXPECT_EQ(read_article(ws_ / "b.md", ws_)->meta.title, "Heading");
}

// The listing's text written straight into one buffer is the text of its Value, for
// every member present or absent and for strings that need escapes.
TEST(ArticleListingText, IsTheTextOfItsValue) {
  using Tags = std::vector<std::string>;
  // Builds an article without a file. The id and file name must be taken from path before it is
  // moved into relative_path.
  auto meta = [](std::string path, std::string title) {
    ArticleMeta m;
    m.id = article_id(path);
    m.file_name = fs::path(path).filename().string();
    m.relative_path = std::move(path);
    m.title = std::move(title);
    m.updated_at = "2024-05-01T10:00:00+00:00";
    return m;
  };
  ArticleMeta full = meta("notes/full.md", "Full");
  full.source_url = "https://s.test/1?a=\"b\"";
  full.cover = "c.png";
  full.tags = Tags{"x", "y \u00e9"};
  full.category = "cat";
  full.summary = "line 1\nline 2\ttab";
  ArticleMeta escapes = meta("dir \"q\"/back\\slash.md", "quote \" backslash \\ \x01\x1f\x7f");
  // The length is given because construction from a plain C string would stop at the first NUL.
  // The literal has 12 characters, so 13 also takes in its terminator and the string ends with a
  // second NUL.
  escapes.summary = std::string("nul \0 inside", 13);
  // The title mixes a two-byte and a four-byte UTF-8 sequence, and the path has three-byte ones,
  // so each multi-byte length passes through the writer.
  ArticleMeta non_ascii = meta("日本/中文 é.md", "Titel \xC3\xBC \xF0\x9F\x98\x80");
  non_ascii.tags = Tags{"标签", ""};
  // Optional members that are set but empty differ from missing ones, so both writers have to
  // agree on that difference too.
  ArticleMeta empty = meta("", "");
  empty.updated_at = "";
  empty.source_url = "";
  empty.cover = "";
  empty.tags = Tags{};
  empty.category = "";
  empty.summary = "";
  // Leaves gaps between the members that are set, which would show a separator written for a
  // member that is missing.
  ArticleMeta only_some = meta("b.md", "B");
  only_some.cover = "x";
  only_some.category = "c";

  // Single articles test the members; the empty listing and the one of six test the brackets and
  // the commas between elements.
  const std::vector<std::vector<ArticleMeta>> listings = {
      {}, {full}, {escapes}, {non_ascii}, {empty}, {only_some}, {full, escapes, non_ascii, empty, only_some, full},
  };
  for (const auto& listing : listings) {
    auto direct = compact_text(listing);
    ASSERT_TRUE(direct) << direct.error().message();
    EXPECT_EQ(*direct, json_text(base::json::Writer<std::vector<ArticleMeta>>::write(listing)));
  }
  // A fixed text for the empty listing, which does not depend on the Value writer being right.
  EXPECT_EQ(*compact_text({}), "[]");

  // A string that is not UTF-8 fails the listing with the Value writer's text.
  ArticleMeta broken = meta("bad.md", "ok");
  // The byte 0xFF cannot occur in UTF-8. It sits in the second article, so the direct writer meets
  // it after a complete first article and must still return an error, not the partial text.
  broken.tags = Tags{"fine", "bad \xFF"};
  const std::vector<ArticleMeta> with_broken = {full, broken};
  auto direct = compact_text(with_broken);
  auto through_value = base::json::write_compact(base::json::Writer<std::vector<ArticleMeta>>::write(with_broken));
  ASSERT_FALSE(direct);
  ASSERT_FALSE(through_value);
  EXPECT_EQ(direct.error().message(), through_value.error().message());
}

// The two files differ in content and in workspace folder; equal ids show that neither enters the
// id.
TEST_F(ArticleFile, TheSameRelativePathHasTheSameIdInEveryWorkspace) {
  test_support::TempDir other;
  write_file(ws_ / "notes" / "a.md", "x");
  write_file(other.path() / "notes" / "a.md", "y");
  EXPECT_EQ(read_article(ws_ / "notes" / "a.md", ws_)->meta.id,
            read_article(other.path() / "notes" / "a.md", other.path())->meta.id);
}

TEST_F(ArticleFile, ReadFailuresAreIoErrors) {
  write_file(ws_ / "bad.md", "ok \xFF\xFE");
  fs::create_directories(ws_ / "dir.md");
  EXPECT_EQ(read_article(ws_ / "bad.md", ws_).error().message(), "IO error: stream did not contain valid UTF-8");
  EXPECT_EQ(read_article(ws_ / "none.md", ws_).error().message(), "IO error: No such file or directory");
  EXPECT_EQ(read_article(ws_ / "dir.md", ws_).error().message(), "IO error: Is a directory");
  // A FIFO is refused at once, for reading and for the read before a rewrite.
  ASSERT_EQ(::mkfifo((ws_ / "pipe.md").c_str(), 0644), 0);
  // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here,
  // so a missing check would hang the test instead of failing it.
  EXPECT_EQ(read_article(ws_ / "pipe.md", ws_).error().message(), "IO error: not a regular file");
  EXPECT_EQ(write_article_with_front_matter(ws_ / "pipe.md", "x", std::nullopt).error().message(),
            "IO error: not a regular file");
}

// A stored block with set members, null members and two keys the front matter has no member for
// (extra_map and when), which a rewrite must carry over.
const char* kStored =
    "---\nversion: 1\ntitle: T\nsource_url: https://s\ncover: null\ntags:\n  - x\n  - y\n"
    "category: cat\nsummary: null\nextra_map:\n  k: [1, 2]\nwhen: '2024-01-01'\n---\n\nold body";

// For the title, the input wins over a heading in the new content, and that heading wins over the
// stored title. For the other members a value in the input replaces the stored one and a null
// keeps it.
TEST_F(ArticleFile, WritingMergesTheInputIntoTheStoredFrontMatter) {
  struct Case {
    const char* name;
    const char* content;
    std::optional<ArticleFrontMatter> input;
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> source_url;
    std::optional<std::string> summary;
  };
  using Tags = std::vector<std::string>;
  // ArticleFrontMatter is filled by position: title, source_url, cover, tags, category, summary.
  // The fifth case thus gives title "I", tags "a" and an empty summary; the heading "H" loses, the
  // stored source_url stays, and the empty summary replaces null because empty is not null.
  const Case cases[] = {
      {"no input keeps the title", "new body", std::nullopt, "T", Tags{"x", "y"}, "https://s", std::nullopt},
      {"the heading replaces it", "# H\nnew", std::nullopt, "H", Tags{"x", "y"}, "https://s", std::nullopt},
      {"all null keeps everything", "new", ArticleFrontMatter{}, "T", Tags{"x", "y"}, "https://s", std::nullopt},
      {"null title: the heading", "# H", ArticleFrontMatter{}, "H", Tags{"x", "y"}, "https://s", std::nullopt},
      {"an input title wins", "# H",
       ArticleFrontMatter{"I", std::nullopt, std::nullopt, Tags{"a"}, std::nullopt, std::string("")}, "I", Tags{"a"},
       "https://s", ""},
      {"empty tags replace", "x",
       ArticleFrontMatter{std::nullopt, "u", std::nullopt, Tags{}, std::nullopt, std::nullopt}, "T", Tags{}, "u",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Stores the block afresh for each case, since the rewrite before it has already changed the
    // file.
    write_file(ws_ / "a.md", kStored);
    ASSERT_TRUE(write_article_with_front_matter(ws_ / "a.md", c.content, c.input)) << c.name;
    // Splits the raw file instead of using read_article, whose fallback to the heading or file
    // name would hide a wrong stored title.
    auto split = split_front_matter(read_file(ws_ / "a.md"));
    ASSERT_TRUE(split.front_matter) << c.name;
    const FrontMatter& fm = *split.front_matter;
    EXPECT_EQ(fm.title, c.title) << c.name;
    EXPECT_EQ(fm.tags, c.tags) << c.name;
    EXPECT_EQ(fm.source_url, c.source_url) << c.name;
    EXPECT_EQ(fm.summary, c.summary) << c.name;
    EXPECT_EQ(fm.category, "cat") << c.name;
    // Stops the test on a wrong count, because the next lines index into extra. Unknown keys keep
    // their order in the file: extra_map, then when.
    ASSERT_EQ(fm.extra.size(), 2u) << c.name;
    EXPECT_EQ(fm.extra[0].key.text, "extra_map");
    EXPECT_EQ(fm.extra[1].value, YamlValue::quoted_string("2024-01-01"));
    EXPECT_EQ(split.body, c.content) << c.name;
  }
}

TEST_F(ArticleFile, WrittenFileForm) {
  // With no file there yet, the known members are all written, null where nothing is known, and
  // the title comes from the heading.
  ASSERT_TRUE(write_article_with_front_matter(ws_ / "new.md", "# Title\n\nbody", std::nullopt));
  EXPECT_EQ(read_file(ws_ / "new.md"),
            "---\nversion: 1\ntitle: Title\nsource_url: null\ncover: null\ntags: null\ncategory: null\n"
            "summary: null\n---\n\n# Title\n\nbody");
  // Blank lines at the start of the content belong to the separator when read back.
  ASSERT_TRUE(write_article_with_front_matter(ws_ / "new.md", "\n\ntext", std::nullopt));
  EXPECT_EQ(read_article(ws_ / "new.md", ws_)->content, "text");
  // An old version number is written as the current one.
  write_file(ws_ / "old.md", "---\nversion: 0\ntitle: T\n---\nbody");
  ASSERT_TRUE(write_article_with_front_matter(ws_ / "old.md", "body", std::nullopt));
  EXPECT_TRUE(read_file(ws_ / "old.md").starts_with("---\nversion: 1\ntitle: T\n"));
}

// Files edited on Windows or checked out with CRLF line ends: the block is recognised,
// its values read without the carriage returns of their line ends, and a rewrite keeps
// them as they were and writes none back into the block.
TEST_F(ArticleFile, FrontMatterWithCarriageReturnsReadsAndRewritesAsWithLineFeeds) {
  using Tags = std::vector<std::string>;
  // The yaml_lines have no line ends, so one case yields both a CRLF and an LF file. The title to
  // title's last neighbour, summary, are the values expected, with no title meaning the file name,
  // and extra is the number of unknown keys.
  struct Case {
    const char* name;
    std::vector<std::string> yaml_lines;
    std::optional<std::string> title;
    std::optional<Tags> tags;
    std::optional<std::string> category;
    std::optional<std::string> summary;
    std::size_t extra;
  };
  // The forms differ in where a line end falls: after a plain or quoted value, in a list, in a
  // comment, or inside a value. A block scalar keeps its line ends as line feeds ("one\ntwo\n"),
  // while a quoted value over two lines is folded to one blank ("first second").
  const Case cases[] = {
      {"plain values", {"title: CR", "category: C"}, "CR", std::nullopt, "C", std::nullopt, 0},
      {"quoted value and a flow list", {"title: \"Q\"", "tags: [a]"}, "Q", Tags{"a"}, std::nullopt, std::nullopt, 0},
      {"a block list last",
       {"title: 'S q'", "tags:", "  - a", "  - b c"},
       "S q",
       Tags{"a", "b c"},
       std::nullopt,
       std::nullopt,
       0},
      {"a nested mapping",
       {"title: N", "meta:", "  author: me", "  list: [1, \"2\"]"},
       "N",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       1},
      {"a block scalar",
       {"summary: |", "  one", "  two", "title: B"},
       "B",
       std::nullopt,
       std::nullopt,
       std::string("one\ntwo\n"),
       0},
      {"a quoted value over two lines",
       {"summary: \"first", "  second\"", "tags: [x, y]"},
       std::nullopt,
       Tags{"x", "y"},
       std::nullopt,
       std::string("first second"),
       0},
      {"a comment", {"title: T # note", "category: c"}, "T", std::nullopt, "c", std::nullopt, 0},
  };
  // Adds the line end after the last line too, so that the closing dashes start on a line of their
  // own.
  auto joined = [](const std::vector<std::string>& lines, std::string_view end) {
    std::string out;
    for (const auto& line : lines) out += line + std::string(end);
    return out;
  };
  for (const auto& c : cases) {
    const std::string crlf = "---\r\n" + joined(c.yaml_lines, "\r\n") + "---\r\nbody line\r\n";
    // Differs from the CRLF text in the block alone; the body keeps its carriage return in both.
    const std::string lf = "---\n" + joined(c.yaml_lines, "\n") + "---\nbody line\r\n";
    // Neither body used below has a heading, so a case without a title must show the file name
    // a.md.
    const auto expect_members = [&](const Article& article, const std::string& when) {
      EXPECT_EQ(article.meta.title, c.title.value_or("a.md")) << c.name << when;
      EXPECT_EQ(article.meta.tags, c.tags) << c.name << when;
      EXPECT_EQ(article.meta.category, c.category) << c.name << when;
      EXPECT_EQ(article.meta.summary, c.summary) << c.name << when;
    };

    write_file(ws_ / "a.md", crlf);
    auto read = read_article(ws_ / "a.md", ws_);
    ASSERT_TRUE(read) << c.name;
    expect_members(*read, ", read");
    // Carriage returns are dropped from the values in the block but stay in the content, which
    // must come back byte for byte.
    EXPECT_EQ(read->content, "body line\r\n") << c.name;
    const auto as_read = split_front_matter(crlf).front_matter;
    const auto with_line_feeds = split_front_matter(lf).front_matter;
    ASSERT_TRUE(as_read && with_line_feeds) << c.name;
    // The unknown keys must parse to the same values as in the LF text, so a stray carriage return
    // inside a nested value would show here.
    EXPECT_EQ(as_read->extra, with_line_feeds->extra) << c.name;
    EXPECT_EQ(as_read->extra.size(), c.extra) << c.name;

    // A new body keeps the stored members, and no carriage return enters the block.
    ASSERT_TRUE(write_article_with_front_matter(ws_ / "a.md", "new body\r\n", std::nullopt)) << c.name;
    const std::string written = read_file(ws_ / "a.md");
    const auto block = find_front_matter_block(written);
    ASSERT_TRUE(block) << c.name << "\n" << written;
    EXPECT_EQ(block->yaml.find('\r'), std::string_view::npos) << c.name << "\n" << written;
    EXPECT_EQ(block->body, "new body\r\n") << c.name;
    auto rewritten = read_article(ws_ / "a.md", ws_);
    ASSERT_TRUE(rewritten) << c.name;
    expect_members(*rewritten, ", after a new body");
    EXPECT_EQ(split_front_matter(written).front_matter->extra, with_line_feeds->extra) << c.name;

    // Read, written back as read, read again: the same article.
    write_file(ws_ / "a.md", crlf);
    ASSERT_TRUE(write_article_with_front_matter(ws_ / "a.md", read->content, std::nullopt)) << c.name;
    auto again = read_article(ws_ / "a.md", ws_);
    ASSERT_TRUE(again) << c.name;
    expect_members(*again, ", after a round trip");
    EXPECT_EQ(again->content, read->content) << c.name;
  }
}

TEST_F(ArticleFile, AnUnrecognisedBlockStaysInTheBody) {
  // The tags are a single string where a list is needed, so the text between the dashes is not
  // taken as front matter and no part of it may be lost.
  const std::string old = "---\ntags: single\n---\nbody";
  write_file(ws_ / "a.md", old);
  auto article = read_article(ws_ / "a.md", ws_);
  ASSERT_EQ(article->content, old);
  ASSERT_TRUE(write_article_with_front_matter(ws_ / "a.md", article->content, std::nullopt));
  auto back = read_article(ws_ / "a.md", ws_);
  // The content itself begins with dashes; saving and reading it again must neither strip them nor
  // turn that text into metadata.
  EXPECT_EQ(back->content, old);
  EXPECT_FALSE(back->meta.tags);
}

TEST_F(ArticleFile, WriteFailuresLeaveTheFileAlone) {
  // The block is valid and the bad byte is in the body. A rewrite reads the stored file before it
  // merges, so it fails there and the old bytes stay.
  const std::string bad = "---\ntitle: T\n---\n\xFF";
  write_file(ws_ / "bad.md", bad);
  EXPECT_EQ(write_article_with_front_matter(ws_ / "bad.md", "new", std::nullopt).error().message(),
            "IO error: stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(ws_ / "bad.md"), bad);
  // Writing does not make missing folders, and the failure must not leave one behind; creating,
  // tested below, does make them.
  EXPECT_EQ(write_article_with_front_matter(ws_ / "missing" / "a.md", "x", std::nullopt).error().message(),
            "IO error: No such file or directory");
  EXPECT_FALSE(fs::exists(ws_ / "missing"));
}

TEST_F(ArticleFile, RewritesKeepPermissionsAndLeaveNoTemporaryFiles) {
  write_file(ws_ / "a.md", "x");
  // Owner-only access is narrower than what new files commonly get, so a rewrite that replaced the
  // file without copying its mode would show.
  fs::permissions(ws_ / "a.md", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_article_with_front_matter(ws_ / "a.md", "y", std::nullopt));
  EXPECT_EQ(fs::status(ws_ / "a.md").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Counts what is in the workspace folder: anything above one would be a temporary file left
  // beside the article.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(ws_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(ArticleFile, CreateMakesFoldersAndReplacesAnExistingFile) {
  ArticleFrontMatter input;
  input.cover = "c.png";
  ASSERT_TRUE(create_article_with_front_matter(ws_ / "d1" / "d2" / "a.md", "# New", input));
  auto created = read_article(ws_ / "d1" / "d2" / "a.md", ws_);
  EXPECT_EQ(created->meta.title, "New");
  EXPECT_EQ(created->meta.cover, "c.png");
  // Creating over an existing article does not merge: the stored title, tags and unknown keys all
  // go. As "plain" has no heading, the title falls back to the file name.
  write_file(ws_ / "old.md", kStored);
  ASSERT_TRUE(create_article_with_front_matter(ws_ / "old.md", "plain", std::nullopt));
  auto replaced = read_article(ws_ / "old.md", ws_);
  EXPECT_EQ(replaced->meta.title, "old.md");
  EXPECT_FALSE(replaced->meta.tags);
  EXPECT_EQ(read_file(ws_ / "old.md").find("extra_map"), std::string::npos);
}

TEST_F(ArticleFile, VeryLargeFilesAreReadAndRewrittenWhole) {
  // The body is 8 MiB of one line between a heading and a last line, 8388618 bytes in all, and the
  // summary is a single 256 KiB value, so a read cut short at either place would show.
  const std::string body = "# Big\n" + std::string(8 << 20, 'x') + "\nend";
  const std::string summary(256 << 10, 's');
  write_file(ws_ / "big.md", "---\nsummary: " + summary + "\n---\n" + body);
  auto article = read_article(ws_ / "big.md", ws_);
  ASSERT_TRUE(article) << article.error().message();
  EXPECT_EQ(article->content.size(), body.size());
  EXPECT_EQ(article->meta.summary, summary);
  ASSERT_TRUE(write_article_with_front_matter(ws_ / "big.md", article->content + "!", std::nullopt));
  auto again = read_article(ws_ / "big.md", ws_);
  EXPECT_EQ(again->content, body + "!");
  EXPECT_EQ(again->meta.summary, summary);
  // The stored block gives no title, so the heading is the source of it after the rewrite.
  EXPECT_EQ(again->meta.title, "Big");
}

TEST(ArticleFrontMatterJson, ObjectAndArrayForms) {
  // Member names are in camel case, unknown members are skipped, and null counts as not given,
  // while an empty string is a value.
  auto full = base::json::read_text<ArticleFrontMatter>(
      R"({"title":"T","sourceUrl":null,"tags":["a"],"unknown":5,"summary":""})");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->title, "T");
  EXPECT_FALSE(full->source_url);
  EXPECT_EQ(full->tags, std::vector<std::string>{"a"});
  EXPECT_EQ(full->summary, "");
  // The array form goes by position in the same order as the struct, so the third element is the
  // cover. It needs exactly six elements, as the cases of five and seven below show.
  auto array = base::json::read_text<ArticleFrontMatter>(R"(["T", null, "c", ["x"], null, null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->cover, "c");
  struct Bad {
    const char* text;
    const char* error;
  };
  // The column is that of the last character read when the error is found, counted from 1. In the
  // first text the digit 5 is the 11th character; in the second the string ends with its quote at
  // 12; the wrong lengths are reported at the closing bracket, 30 and 42.
  const Bad bad[] = {
      {R"({"title": 5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"tags": "a"})", "invalid type: string \"a\", expected a sequence at line 1 column 12"},
      {R"({"tags": [1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"([null, null, null, null, null])",
       "invalid length 5, expected struct ArticleFrontMatter with 6 elements at line 1 column 30"},
      {R"([null, null, null, null, null, null, null])",
       "invalid length 7, expected fewer elements in array at line 1 column 42"},
  };
  for (const auto& b : bad) {
    auto r = base::json::read_text<ArticleFrontMatter>(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().message(), b.error) << b.text;
  }
}

}  // namespace
}  // namespace postwren::workspace::article
