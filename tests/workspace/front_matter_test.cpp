/*
 * Pins down how an article's text is divided into YAML front matter and body, how that YAML is
 * read, and how it is written back. The tests go from the inside out: the search for the block,
 * the reader on bare YAML, the writer (judged mainly by reading its output again), and then
 * split_front_matter, which joins search, reading and version migration. Title extraction is
 * tested last and works on text without front matter. Only the split_front_matter tests capture
 * the log, because migration is visible there as well as in the result.
 */
#include "workspace/article/front_matter.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "base/log.hpp"

namespace postwren::workspace::article {
namespace {

// The line feed before the closing marker belongs to the marker, not to the yaml. With CRLF line
// ends this leaves a carriage return behind: "a: 1\r\n---\r\n" gives the yaml "a: 1\r".
TEST(FrontMatterBlock, IsFoundExactlyWhereThePatternMatches) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> found;  // yaml, body
  };
  const Case cases[] = {
      {"---\ntitle: T\n---\nbody", {{"title: T", "body"}}},
      {"---\n\n---\nbody", {{"", "body"}}},  // an empty block
      {"---\n---\nbody", std::nullopt},      // no line between the markers
      {"---\na: 1\n---", std::nullopt},      // closing marker without a line feed
      {"---\na: 1\n---\n", {{"a: 1", ""}}},  // with one: empty body
      {"---\r\na: 1\r\n---\r\nbody\r\n", {{"a: 1\r", "body\r\n"}}},
      {"\xEF\xBB\xBF---\na: 1\n---\nbody", std::nullopt},  // byte-order mark first
      {"\n---\na: 1\n---\nbody", std::nullopt},            // empty line first
      {"---\na: 1\n----\nb: 2\n---\nbody", {{"a: 1\n----\nb: 2", "body"}}},
      {"---\na: 1\n---   \nbody", {{"a: 1", "body"}}},           // blanks after the closing marker
      {"---\na: 1\n---\n\n\n  body\n", {{"a: 1", "  body\n"}}},  // blank lines go to the separator
      {"---  \na: 1\n---\nb", {{"a: 1", "b"}}},
      {"--- \xC2\xA0\na: 1\n---\xE3\x80\x80\nb", {{"a: 1", "b"}}},  // Unicode white space
      {"---\na: 1\n---x\n---\nb", {{"a: 1\n---x", "b"}}},
      {"---\na\n---\nb\n---\nc", {{"a", "b\n---\nc"}}},  // the first closing marker wins
      {"---x\na: 1\n---\nb", std::nullopt},
      {"text", std::nullopt},
  };
  for (const auto& c : cases) {
    auto block = find_front_matter_block(c.text);
    // A mismatch ends the test here, so below this line c.found holds a value whenever block does
    // and can be dereferenced.
    ASSERT_EQ(block.has_value(), c.found.has_value()) << c.text;
    if (!block) continue;
    EXPECT_EQ(std::string(block->yaml), c.found->first) << c.text;
    EXPECT_EQ(std::string(block->body), c.found->second) << c.text;
  }
}

TEST(FrontMatterBlock, BlankLinesRightAfterTheOpeningMarkerCanCloseTheBlock) {
  // The opening white space gives back line feeds until a closing marker is found.
  auto block = find_front_matter_block("---\n\n\n---\nbody");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->yaml, "");
  EXPECT_EQ(block->body, "body");
  // The third line holds a blank, so the opening can give back no more than the last line feed.
  // That one goes to the closing marker, and the blank between the two is the yaml.
  block = find_front_matter_block("---\n\n \n---\nb");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->yaml, " ");
  EXPECT_EQ(block->body, "b");
}

TEST(FrontMatterBlock, ALongTextWithoutClosingMarkerIsScannedQuickly) {
  // Each of the 200000 line feeds is a place where the opening marker could end. A search that
  // looked through the rest of the text again from each of them would take billions of steps. No
  // time is measured: a slow search shows as a long run.
  std::string text = "---" + std::string(200000, '\n') + std::string(200000, 'x');
  EXPECT_FALSE(find_front_matter_block(text));
}

// Checks only whether the YAML is accepted; the values are checked in the next test. The rules for
// known keys are stricter than those for other keys: a repeated title refuses the block, a
// repeated unknown key does not. 2147483648 is one more than a signed 32-bit integer can hold.
TEST(FrontMatterYaml, ReadingRules) {
  struct Case {
    const char* yaml;
    bool recognised;
  };
  const Case cases[] = {
      {"title: T", true},
      {"", true},
      {"tags: just-one", false},  // tags must be a sequence
      {"tags: [a, [b]]", false},  // of scalars
      {"title: [a]", false},      // text expected
      {"title: {a: 1}", false},
      {"title: a\ntitle: b", false},      // a known key given twice
      {"\"title\": a\ntitle: b", false},  // also when one is quoted
      {"other: a\nother: b", true},       // an other key given twice: the last wins
      {"version: '1'", false},            // a plain integer only
      {"version: 1.0", false},
      {"version: 2147483648", false},
      {"version: ~", false},
      {"version: 0x10", true},
      {"[a, b]", false},  // the root must be a mapping
      {"just text", false},
      {"title: [unclosed", false},  // not YAML
      {"a: 1\n...\nb: 2", false},   // two documents
      {"? [a, b]\n: c", false},     // keys are texts
      {"a: *nowhere", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_front_matter_yaml(c.yaml).has_value(), c.recognised) << c.yaml;
  }
}

TEST(FrontMatterYaml, MembersReadAsTheirText) {
  auto fm = parse_front_matter_yaml(
      "title: 2024\nsource_url: https://e.com/a?b=1\ncover: ''\ntags:\n  - 1\n  - \"null\"\n  - ~\n"
      "category: null\nsummary:\nversion: -3\nz: 1\n1: 2\nz: 3");
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->version, -3);
  EXPECT_EQ(fm->title, "2024");
  EXPECT_EQ(fm->source_url, "https://e.com/a?b=1");
  // An empty quoted text is a value, unlike the plain null and the missing value below, which
  // leave their members absent.
  EXPECT_EQ(fm->cover, "");
  // Inside tags a plain ~ is kept as text, while a plain null as the value of a text member means
  // absent.
  EXPECT_EQ(fm->tags, (std::vector<std::string>{"1", "null", "~"}));
  EXPECT_FALSE(fm->category);
  EXPECT_FALSE(fm->summary);
  ASSERT_EQ(fm->extra.size(), 2u);
  // A repeated key keeps its first place and takes its last value: z comes before 1 although its 3
  // was read after it.
  EXPECT_EQ(fm->extra[0].key, YamlValue::plain("z"));
  EXPECT_EQ(fm->extra[0].value, YamlValue::plain("3"));
  EXPECT_EQ(fm->extra[1].key, YamlValue::plain("1"));
  EXPECT_FALSE(parse_front_matter_yaml("")->title);
  EXPECT_EQ(parse_front_matter_yaml("title: \"null\"")->title, "null");
  EXPECT_EQ(parse_front_matter_yaml("version: 7")->version, 7);
  // Without a version key the current version is assumed, so such a block never looks old.
  EXPECT_EQ(parse_front_matter_yaml("a: 1")->version, kFrontMatterVersion);
}

// Each level names the one before it ten times, so a0 has 10 scalars and a7 stands for 10^8, from
// a text of less than 500 bytes. The reader has to refuse by expanded size, as the length of the
// text gives no hint.
TEST(FrontMatterYaml, AliasBombsAndDeepNestingAreRefused) {
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 8; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int k = 0; k < 9; ++k) bomb += ", " + prev;
    bomb += "]\n";
  }
  EXPECT_FALSE(parse_front_matter_yaml(bomb));
  EXPECT_FALSE(parse_front_matter_yaml("deep: " + std::string(500, '[') + std::string(500, ']')));
  // An alias of reasonable size is expanded.
  auto small = parse_front_matter_yaml("base: &b {k: v}\ncopy: *b\ntags: &t [a]\n");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->extra[0].value, small->extra[1].value);
}

// Writes the front matter and reads it back.
FrontMatter round_trip(const FrontMatter& fm) {
  auto yaml = write_front_matter_yaml(fm);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // success.
  EXPECT_TRUE(yaml) << yaml.error().message();
  auto back = parse_front_matter_yaml(*yaml);
  EXPECT_TRUE(back) << *yaml;
  // If reading back fails, the failure is already recorded and an empty FrontMatter is returned,
  // so the caller's comparisons still run.
  return back.value_or(FrontMatter{});
}

// These texts would change meaning or break the YAML if written plain: null and ~ would read as
// absent, "x #y" would lose its end to a comment, and " lead" its blank. Each is tried both as a
// mapping value and as a sequence item.
TEST(FrontMatterYaml, WrittenTextsReadBackUnchanged) {
  const std::string texts[] = {"null",         "~",   "NULL", "",    " lead", "trail ", "a: b",          "#x",
                               "x #y",         "- x", "[a",   "{a",  "\"q\"", "'s'",    "multi\nline\n", "tab\there",
                               "ünïcödé 中文", "123", "true", "---", "...",   "@x",     "a\\b",          "*x",
                               "&x",           "!x",  "%x",   "|x",  ">x",    "?",      "\x7f"};
  for (const auto& t : texts) {
    FrontMatter fm;
    fm.title = t;
    // The second tag shows that the text before it does not swallow the next item.
    fm.tags = std::vector<std::string>{t, "b"};
    fm.summary = t;
    FrontMatter back = round_trip(fm);
    EXPECT_EQ(back.title, t) << t;
    EXPECT_EQ(back.tags, fm.tags) << t;
    EXPECT_EQ(back.summary, t) << t;
  }
}

TEST(FrontMatterYaml, WrittenFormHasTheKeysInOrderAndNullsForAbsentValues) {
  FrontMatter fm;
  fm.version = 5;  // the caller sets the version; the writer writes what it is given
  fm.title = "Hello";
  fm.tags = std::vector<std::string>{"a", "b"};
  fm.extra.push_back({YamlValue::plain("z"), YamlValue::plain("1")});
  // Compares the exact output, because a round trip would not notice a changed key order or a
  // missing null. The known keys come first, then the extra ones.
  EXPECT_EQ(*write_front_matter_yaml(fm),
            "version: 5\ntitle: Hello\nsource_url: null\ncover: null\ntags:\n  - a\n  - b\ncategory: null\n"
            "summary: null\nz: 1\n");
  fm.tags = std::vector<std::string>{};
  // An empty list must come back as an empty list: an absent value would not compare equal to it.
  EXPECT_EQ(round_trip(fm).tags, std::vector<std::string>{});
}

TEST(FrontMatterYaml, OtherKeysKeepOrderValuesAndScalarStyle) {
  const char* yaml =
      "zeta: \"123\"\n"
      "alpha: 123\n"
      "when: 2024-01-01\n"
      "quoted_when: '2024-01-01'\n"
      "flag: true\n"
      "nothing: ~\n"
      "nested:\n  list: [1, \"2\", {k: v}]\n  map:\n    deep: yes\n"
      "tagged: !!str 5\n"
      "local: !thing 5\n"
      "block: |\n  line one\n  line two\n"
      "\"7\": seven\n"
      "~: null key\n"
      "empty_list: []\n";
  auto fm = parse_front_matter_yaml(yaml);
  ASSERT_TRUE(fm);
  auto written = write_front_matter_yaml(*fm);
  ASSERT_TRUE(written);
  auto back = parse_front_matter_yaml(*written);
  ASSERT_TRUE(back) << *written;
  // Compares keys, values and order in one step. The single-quoted date is written with double
  // quotes and must still compare equal, so the kind of quote does not count, only that there is
  // one.
  EXPECT_EQ(back->extra, fm->extra) << *written;
  std::vector<std::string> keys;
  for (const auto& e : back->extra) keys.push_back(e.key.text);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "when", "quoted_when", "flag", "nothing", "nested",
                                            "tagged", "local", "block", "7", "~", "empty_list"}));
  // Quoted scalars stay strings, plain ones stay plain, so their YAML types hold.
  EXPECT_NE(written->find("zeta: \"123\"\n"), std::string::npos) << *written;
  EXPECT_NE(written->find("alpha: 123\n"), std::string::npos) << *written;
  EXPECT_NE(written->find("when: 2024-01-01\n"), std::string::npos) << *written;
  EXPECT_NE(written->find("quoted_when: \"2024-01-01\"\n"), std::string::npos) << *written;
  EXPECT_NE(written->find("nothing: ~\n"), std::string::npos) << *written;
  EXPECT_NE(written->find("tagged: !!str 5\n"), std::string::npos) << *written;
  EXPECT_NE(written->find("\"7\": seven\n"), std::string::npos) << *written;
  // Entry 9, counted from zeta as 0, is the literal block; both of its line feeds must survive.
  EXPECT_EQ(back->extra[9].value.text, "line one\nline two\n");
}

// Sends the log to a sink that the test can read. Uninstalling it afterwards keeps later tests
// from writing into this one's records.
class CapturedLog : public ::testing::Test {
 protected:
  void SetUp() override { base::log::install(base::log::Filter{}, {capture_}); }
  void TearDown() override { base::log::uninstall(); }
  // GoogleTest builds a new fixture for each test, so the records start empty. The pointer is
  // shared with the log, which writes to the same sink that the test reads.
  std::shared_ptr<base::log::CaptureSink> capture_ = std::make_shared<base::log::CaptureSink>();
};

using SplitFrontMatter = CapturedLog;

TEST_F(SplitFrontMatter, OldVersionsAreTakenAsCurrentAndLogged) {
  auto split = split_front_matter("---\nversion: -3\ntitle: T\n---\nbody");
  ASSERT_TRUE(split.front_matter);
  EXPECT_EQ(split.front_matter->version, 1);
  EXPECT_EQ(split.body, "body");
  auto records = capture_->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, base::log::Level::Info);
  EXPECT_EQ(records[0].target, "postwren_lib::workspace::article");
  EXPECT_EQ(records[0].message, "migrating front matter from version -3 to 1");

  split_front_matter("---\ntitle: T\n---\nbody");
  // The count covers both calls, so the single record is still the one from the first.
  EXPECT_EQ(capture_->records().size(), 1u);  // no version key: nothing to migrate
}

// The first text breaks the rule for tags, the second is not YAML, and in the third no block is
// found because the closing marker lacks its line feed. Each time the body is the whole text with
// its markers, so nothing the user wrote is lost.
TEST_F(SplitFrontMatter, AnUnreadableBlockIsPartOfTheBody) {
  for (std::string text : {"---\ntags: one\n---\nbody", "---\ntitle: [x\n---\nbody", "---\nx: 1\n---"}) {
    auto split = split_front_matter(text);
    EXPECT_FALSE(split.front_matter) << text;
    EXPECT_EQ(split.body, text);
  }
  // In contrast, an empty block is readable: it is cut from the body and gives front matter with
  // default values.
  auto empty = split_front_matter("---\n\n---\nbody");
  ASSERT_TRUE(empty.front_matter);
  EXPECT_EQ(empty.front_matter->version, 1);
  EXPECT_FALSE(empty.front_matter->title);
  EXPECT_EQ(empty.body, "body");
  EXPECT_TRUE(capture_->records().empty());
}

// The search goes line by line and knows no Markdown structure, so a heading inside a code fence
// counts. White space must follow the single #, and a heading with nothing after it is passed
// over. Unicode blanks count as white space both before and after the #.
TEST(ExtractTitle, FirstLevelOneHeading) {
  struct Case {
    const char* text;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"  #  Hello world  ", "Hello world"},
      {"#Hello", std::nullopt},
      {"## Hello", std::nullopt},
      {"#", std::nullopt},
      {"#   ", std::nullopt},
      {"text\n# First\n# Second", "First"},
      {"```\n# In code\n```\n# After", "In code"},
      {"# Ends with hash #", "Ends with hash #"},
      {"# Title\r\nbody", "Title"},
      {"#\xC2\xA0No-break", "No-break"},
      {"\xE3\x80\x80# Ideographic indent", "Ideographic indent"},
      {"", std::nullopt},
      {"no heading\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_title(c.text), c.title) << c.text;
}

}  // namespace
}  // namespace postwren::workspace::article
