// The yaml-cpp reader of front-matter YAML: the parser's events build a `YamlValue`
// tree, aliases expanded, its size and depth bounded.
#include "workspace/article/yaml_tree.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <sstream>

namespace postwren::workspace::article {

namespace {

// Far beyond any real front matter; they bound what aliases can blow up to.
constexpr std::size_t kMaxNodes = 100000;
constexpr std::size_t kMaxDepth = 64;

// Thrown from the event handler to give up on a block.
struct Refused {};

// Counts the value itself and, in a mapping, both keys and values: {a: [b, c]} gives 5, for the
// mapping, its key, the list and the two items.
std::size_t node_count(const YamlValue& v) {
  std::size_t n = 1;
  for (const auto& item : v.items) n += node_count(item);
  for (const auto& e : v.entries) n += node_count(e.key) + node_count(e.value);
  return n;
}

// Each finished value passes through `add`, which puts it into the innermost open collection or
// makes it the root. A collection waits on `stack_` from its start event to its end event, so it
// reaches its own parent only when complete.
class TreeBuilder : public YAML::EventHandler {
 public:
  // The source is viewed, not copied, so its text must outlive the builder.
  explicit TreeBuilder(std::string_view source) : source_(source) {}

  std::optional<YamlValue> take_root() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    YamlValue v;
    v.text = null_spelling(mark);
    add(std::move(v), anchor);
  }

  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    // An anchor is stored only once its value is complete, so an alias inside its own anchor, as
    // in &x [*x], is not found and the block is refused.
    if (it == anchors_.end()) throw Refused{};
    // Counted before the copy is made, so an expansion past the bound is stopped first. `add`
    // counts one node itself: an alias to 10 nodes counts 9 here and 1 there.
    count(node_count(it->second) - 1);
    add(it->second, 0);
  }

  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
    YamlValue v = YamlValue::plain(value);
    // yaml-cpp marks quoted and block scalars with the non-specific tag "!".
    if (tag == "!") {
      v.quoted = true;
    } else if (tag != "?") {
      v.tag = tag;
    }
    add(std::move(v), anchor);
  }

  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value style) override {
    open(YamlValue::Kind::Sequence, tag, anchor, style);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    open(YamlValue::Kind::Mapping, tag, anchor, style);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    YamlValue value;
    YAML::anchor_t anchor;
    std::optional<YamlValue> key;
  };

  // The parser does not keep the spelling of a null; it stands at the mark, unless
  // the value was left empty.
  std::string null_spelling(const YAML::Mark& mark) const {
    if (mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= source_.size()) return {};
    std::string_view at = source_.substr(static_cast<std::size_t>(mark.pos));
    for (std::string_view s : {"~", "null", "Null", "NULL"}) {
      // The spelling must be a whole word: "nullable" at the mark does not count, while "null"
      // before a comma or at the end of the text does.
      if (at.starts_with(s) &&
          (at.size() == s.size() || std::string_view(" \t\r\n,]}:#").find(at[s.size()]) != std::string_view::npos)) {
        return std::string(s);
      }
    }
    return {};
  }

  void count(std::size_t nodes) {
    nodes_ += nodes;
    if (nodes_ > kMaxNodes) throw Refused{};
  }

  void open(YamlValue::Kind kind, const std::string& tag, YAML::anchor_t anchor, YAML::EmitterStyle::value style) {
    if (stack_.size() >= kMaxDepth) throw Refused{};
    YamlValue v;
    v.kind = kind;
    if (tag != "?" && tag != "!") v.tag = tag;
    v.flow = style == YAML::EmitterStyle::Flow;
    stack_.push_back(Open{std::move(v), anchor, std::nullopt});
  }

  void close() {
    Open done = std::move(stack_.back());
    // Popped before `add`, so that the top of the stack is the parent and not the collection
    // itself.
    stack_.pop_back();
    add(std::move(done.value), done.anchor);
  }

  void add(YamlValue v, YAML::anchor_t anchor) {
    count(1);
    // The copy is taken before `v` is moved away below. Anchor 0 means that the value has none.
    if (anchor != 0) anchors_[anchor] = v;
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    Open& top = stack_.back();
    if (top.value.kind == YamlValue::Kind::Sequence) {
      top.value.items.push_back(std::move(v));
    } else if (!top.key) {
      // A mapping's keys and values arrive in turn: for {a: 1}, "a" is held here and "1" then
      // completes the entry.
      top.key = std::move(v);
    } else {
      top.value.entries.push_back(YamlEntry{std::move(*top.key), std::move(v)});
      top.key.reset();
    }
  }

  std::string_view source_;
  std::vector<Open> stack_;
  std::map<YAML::anchor_t, YamlValue> anchors_;
  std::optional<YamlValue> root_;
  std::size_t nodes_ = 0;
};

}  // namespace

std::optional<YamlValue> parse_yaml_tree(std::string_view yaml) {
  std::istringstream in{std::string(yaml)};
  TreeBuilder builder(yaml);
  try {
    YAML::Parser parser(in);
    if (parser.HandleNextDocument(builder)) {
      // A second document is not front matter.
      TreeBuilder rest(yaml);
      // This also parses what follows the first document, so a syntax error met there refuses the
      // whole text.
      if (parser.HandleNextDocument(rest)) return std::nullopt;
    }
  } catch (const YAML::Exception&) {
    return std::nullopt;
  } catch (const Refused&) {
    return std::nullopt;
  }
  auto root = builder.take_root();
  return root ? std::move(*root) : YamlValue::null();
}

}  // namespace postwren::workspace::article
