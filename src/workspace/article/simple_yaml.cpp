// The fast reader of simple front matter. Every rule here is stricter than YAML's
// own: whatever might read differently (comments, escapes, anchors, tags, nesting,
// continuation lines, tabs, trailing blanks) is left to yaml-cpp.
#include <algorithm>

#include "base/ascii.hpp"
#include "workspace/article/yaml_tree.hpp"

namespace postwren::workspace::article {

namespace {

// Refused at the front of a plain scalar even where YAML accepts them: "-5" is a valid plain
// scalar, yet it goes to yaml-cpp, which costs only speed.
constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";

bool is_null_spelling(std::string_view s) { return s == "~" || s == "null" || s == "Null" || s == "NULL"; }

bool is_key_char(char c) { return base::ascii::is_alnum(c) || c == '_' || c == '-'; }

// The kind stays the default Null and only the spelling is kept, so "~" and "null" remain
// different values when compared or written back.
YamlValue null_value(std::string_view spelling) {
  YamlValue v;
  v.text = std::string(spelling);
  return v;
}

// A plain scalar as yaml-cpp reads it, or nothing when the text might read otherwise.
std::optional<YamlValue> plain(std::string_view v, std::string_view forbidden) {
  // The emptiness test must come first, since front() and back() need a character; an empty list
  // item, as in "[a,,b]", ends here.
  if (v.empty() || kIndicators.find(v.front()) != std::string_view::npos) return std::nullopt;
  if (v.find_first_of(forbidden) != std::string_view::npos) return std::nullopt;
  if (v.find(": ") != std::string_view::npos || v.find(" #") != std::string_view::npos || v.back() == ':') {
    return std::nullopt;
  }
  if (is_null_spelling(v)) return null_value(v);
  return YamlValue::plain(std::string(v));
}

// "text" or 'text' without anything that needs unescaping.
std::optional<YamlValue> quoted(std::string_view v) {
  const char q = v.front();
  if (v.size() < 2 || v.back() != q) return std::nullopt;
  std::string_view inner = v.substr(1, v.size() - 2);
  // A doubled quote, as in 'it''s', stands for one quote. A backslash escapes only within double
  // quotes, so 'a\b' is taken as it stands.
  if (inner.find(q) != std::string_view::npos || (q == '"' && inner.find('\\') != std::string_view::npos)) {
    return std::nullopt;
  }
  return YamlValue::quoted_string(std::string(inner));
}

// [a, b, c] of plain scalars.
std::optional<YamlValue> flow_list(std::string_view v) {
  if (v.back() != ']') return std::nullopt;
  YamlValue list;
  list.kind = YamlValue::Kind::Sequence;
  list.flow = true;
  std::string_view inner = v.substr(1, v.size() - 2);
  if (inner.find_first_not_of(' ') == std::string_view::npos) return list;
  while (true) {
    const std::size_t comma = inner.find(',');
    std::string_view item = inner.substr(0, comma);
    // An item of blanks only is cut to nothing: find_first_not_of gives npos, which min limits to
    // the size, and npos + 1 below wraps to 0. `plain` then refuses the empty item, so "[a, ]"
    // goes to yaml-cpp.
    item.remove_prefix(std::min(item.find_first_not_of(' '), item.size()));
    item.remove_suffix(item.size() - (item.find_last_not_of(' ') + 1));
    auto value = plain(item, "[]{}'\"#:");
    if (!value) return std::nullopt;
    list.items.push_back(std::move(*value));
    if (comma == std::string_view::npos) return list;
    inner.remove_prefix(comma + 1);
  }
}

// A value after "key: " or "- ".
std::optional<YamlValue> scalar_or_list(std::string_view v, bool lists_allowed) {
  if (v.empty() || v.back() == ' ' || v.find('\t') != std::string_view::npos) return std::nullopt;
  if (v.front() == '"' || v.front() == '\'') return quoted(v);
  if (v.front() == '[') return lists_allowed ? flow_list(v) : std::nullopt;
  return plain(v, "");
}

// A key whose value is on the following lines: a block list, an empty flow list or
// mapping, or nothing (null).
struct Pending {
  YamlValue key;
  std::optional<YamlValue> value;
  std::size_t indent = 0;
};

}  // namespace

// Goes line by line. A key with text after its colon becomes an entry at once, while a bare "key:"
// waits in `pending` for the lines below it, until the next key or the end. Duplicate keys are
// kept as separate entries.
std::optional<YamlValue> parse_simple_yaml_tree(std::string_view text) {
  YamlValue root;
  root.kind = YamlValue::Kind::Mapping;
  std::optional<Pending> pending;
  auto finish = [&] {
    if (!pending) return;
    root.entries.push_back(
        YamlEntry{std::move(pending->key), pending->value ? std::move(*pending->value) : YamlValue()});
    pending.reset();
  };

  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A carriage return ends a line only before a line feed (as yaml-cpp reads it).
    if (line.ends_with('\r')) {
      if (end == std::string_view::npos) return std::nullopt;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;

    if (line.front() == ' ' || line.front() == '-') {
      // With no key pending, an indented line would continue the value above it, and "---" would
      // mark a document; both are refused.
      if (!pending) return std::nullopt;
      const std::size_t indent = line.find_first_not_of(' ');
      if (indent == std::string_view::npos) return std::nullopt;
      std::string_view rest = line.substr(indent);
      const bool is_list = pending->value && pending->value->kind == YamlValue::Kind::Sequence && !pending->value->flow;
      if (!pending->value && (rest == "[]" || rest == "{}")) {
        YamlValue empty;
        empty.kind = rest == "[]" ? YamlValue::Kind::Sequence : YamlValue::Kind::Mapping;
        empty.flow = true;
        pending->value = std::move(empty);
        continue;
      }
      // Once an "[]" or "{}" line has given the value, nothing more may follow for that key. List
      // items must share the first one's indent: "  - a" followed by "- b" is refused.
      if (!rest.starts_with("- ") || (pending->value && !is_list) || (is_list && indent != pending->indent)) {
        return std::nullopt;
      }
      auto item = scalar_or_list(rest.substr(2), false);
      if (!item) return std::nullopt;
      if (!pending->value) {
        pending->value = YamlValue();
        pending->value->kind = YamlValue::Kind::Sequence;
        pending->indent = indent;
      }
      pending->value->items.push_back(std::move(*item));
      continue;
    }

    finish();
    const std::size_t key_end =
        static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), is_key_char) - line.begin());
    const std::string_view key = line.substr(0, key_end);
    // A key spelled like a null would be read as a null, not as text. The length test guards
    // line[key_end], and "key : v" is refused because a blank stands before the colon.
    if (key.empty() || key.front() == '-' || is_null_spelling(key) || key_end == line.size() || line[key_end] != ':') {
      return std::nullopt;
    }
    std::string_view rest = line.substr(key_end + 1);
    if (rest.empty()) {
      pending = Pending{YamlValue::plain(std::string(key)), std::nullopt, 0};
      continue;
    }
    // "a:b" is one plain scalar, not a key and its value.
    if (rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(rest.find_first_not_of(' ') == std::string_view::npos ? rest.size()
                                                                             : rest.find_first_not_of(' '));
    if (rest.empty()) return std::nullopt;  // "key:   " ends in blanks
    auto value = scalar_or_list(rest, true);
    if (!value) return std::nullopt;
    root.entries.push_back(YamlEntry{YamlValue::plain(std::string(key)), std::move(*value)});
  }
  finish();
  // A text without keys, such as blank lines only, is a null rather than an empty mapping.
  if (root.entries.empty()) return YamlValue::null();
  return root;
}

}  // namespace postwren::workspace::article
