/*
 * Holds a fast reader for simple YAML to the results of the full reader, which uses yaml-cpp. The
 * fast reader may decline a text, but a tree it does return must equal the full one in all its
 * parts. The first test feeds both readers awkward input and lets refusals pass. The second
 * demands that common forms are accepted, since a reader that declined everything would pass the
 * first.
 */
#include <gtest/gtest.h>

#include "workspace/article/front_matter.hpp"
#include "workspace/article/yaml_tree.hpp"

namespace postwren::workspace::article {

namespace {

// Every member of the tree as text (kind, style, tag, text, children), so that two
// trees are equal exactly when their texts are, and failures show them.
std::string show(const YamlValue& v) {
  // Indexed by the numeric value of kind, so the names must stay in the order of that enum.
  static constexpr const char* kKinds[] = {"null", "scalar", "seq", "map"};
  // For title: Hi this gives map( scalar(title)=scalar(Hi)). A quoted value adds a quote mark
  // after its kind, so "1" and 1 show as different although their text is the same.
  std::string out = std::string(kKinds[static_cast<int>(v.kind)]) + (v.quoted ? "'" : "") + (v.flow ? "~flow" : "") +
                    (v.tag.empty() ? "" : "!" + v.tag) + "(" + v.text;
  for (const auto& item : v.items) out += " " + show(item);
  for (const auto& e : v.entries) out += " " + show(e.key) + "=" + show(e.value);
  return out + ")";
}

// Values after "key: ", plain and quoted, ordinary and tricky.
const std::vector<std::string> kValues = {
    "plain",
    "two words",
    "123",
    "-5",
    "1.5",
    "true",
    "yes",
    "2024-01-01",
    "10:30",
    "https://e.com/a?b=1#x",
    "C#",
    "a, b",
    "a]b",
    "x{y}",
    "It's",
    "say \"hi\"",
    "~",
    "null",
    "Null",
    "NULL",
    "nullish",
    "Null_x",
    "ünï 中文",
    "\"quoted\"",
    "\"\"",
    "''",
    "'single'",
    "'it''s'",
    "\"esc\\n\"",
    "\"a#b\"",
    "'a: b'",
    "a: b",
    "a #b",
    "a#b",
    "a:",
    ":x",
    "-x",
    "- x",
    "?x",
    "&anchor x",
    "*alias",
    "!tag x",
    "|",
    ">",
    "%x",
    "@x",
    "`x",
    "[a, b]",
    "[]",
    "[ ]",
    "[a,b]",
    "[~, null, x]",
    "[a, [b]]",
    "[a, 'b']",
    "[a, ]",
    "[a b, c]",
    "{a: 1}",
    "{}",
    "a\tb",
    "trail ",
    "\"unclosed",
    "'unclosed",
    "#comment",
    "x\r",
    "x\ry",
    "\"a\rb\"",
    "a\xC2\x85"
    "b",
    "a\xE2\x80\xA8"
    "b",
};

// Every text the fast reader accepts must read exactly as yaml-cpp reads it.
void expect_same_tree(const std::string& text) {
  auto fast = parse_simple_yaml_tree(text);
  // Declining is allowed and ends the comparison without a failure, so a caller that needs
  // acceptance has to check for it separately.
  if (!fast) return;
  auto full = parse_yaml_tree(text);
  // Has to be fatal, because the next line reads the full tree.
  ASSERT_TRUE(full) << "fast reader accepted what yaml-cpp refuses:\n" << text;
  EXPECT_EQ(show(*fast), show(*full)) << text;
}

TEST(SimpleYaml, ReadsLikeYamlCppWheneverItReadsAtAll) {
  for (const auto& v : kValues) {
    // The value is put in different surroundings, since its meaning depends on them: at the end of
    // the text, before another key, in an indented list, in a list level with its key, and last as
    // a key itself.
    expect_same_tree("key: " + v);
    expect_same_tree("key:   " + v + "\nother: x\n");
    expect_same_tree("tags:\n  - " + v + "\n  - b");
    expect_same_tree("tags:\n- " + v + "\nnext:\n");
    expect_same_tree(v + ": x");
  }
  // These vary the structure instead of the values: blank lines, uneven indentation, tabs, Windows
  // line ends, repeated keys and lists left empty.
  for (const char* text : {"",
                           "\n\n",
                           "a:\nb:\n",
                           "a:\n\n  - x\n\n  - y\nb: 1",
                           "a:\n  []\nb:\n  {}\n",
                           "a:\n  - x\n    - y",
                           "a:\n  - x\n - y",
                           "a:\n  [] \n",
                           "a: 1\n  b: 2",
                           "a:\n  b: 2",
                           "a:\n  -\n",
                           "a:\n  - \n",
                           "a: x\r\nb: y\r\n",
                           "a: 1\na: 2",
                           "1: x\n2: y",
                           "a:\n  - x\nb:\n  - y",
                           "-: x",
                           "a-b_c: x",
                           "a:\n\t- x",
                           "a: x\n# c\n",
                           "a:  \n"}) {
    expect_same_tree(text);
  }
}

TEST(SimpleYaml, TakesTheCommonForms) {
  FrontMatter fm;
  fm.title = "A title, with \"quotes\" and it's";
  fm.source_url = "https://example.com/a?b=1";
  fm.tags = std::vector<std::string>{"alpha", "two words"};
  fm.summary = "Short.";
  fm.extra.push_back({YamlValue::plain("layout"), YamlValue::plain("post")});
  // Using the project's own writer ties the two together: front matter it produces for an ordinary
  // article must be readable the fast way.
  const std::string written = *write_front_matter_yaml(fm);
  // An empty list is still a value and differs from having no tags, so it is written and read as a
  // case of its own.
  fm.tags = std::vector<std::string>{};
  const std::string empty_tags = *write_front_matter_yaml(fm);
  for (const std::string& text :
       {written, empty_tags, std::string("title: Hello\ndate: 2024-01-01\ntags: [a, b]\ndraft: false\n"),
        std::string("title: \"Quoted: yes\"\ncategories:\n- one\n- two\n")}) {
    // Must be checked here, because expect_same_tree returns quietly when the fast reader
    // declines.
    EXPECT_TRUE(parse_simple_yaml_tree(text)) << text;
    expect_same_tree(text);
  }
}

}  // namespace
}  // namespace postwren::workspace::article
