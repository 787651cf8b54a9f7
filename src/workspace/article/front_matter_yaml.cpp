// The YAML of a front-matter block: read into `FrontMatter` by its rules, and written
// back with yaml-cpp's emitter.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "workspace/article/front_matter.hpp"
#include "workspace/article/members.hpp"
#include "workspace/article/yaml_tree.hpp"

namespace postwren::workspace::article {

namespace {

// A plain YAML integer (decimal, 0x, 0o or 0b, with an optional sign) in range.
std::optional<std::int32_t> plain_int32(const YamlValue& v) {
  if (v.kind != YamlValue::Kind::Scalar || v.quoted || !v.tag.empty()) return std::nullopt;
  std::string_view s = v.text;
  bool negative = false;
  if (s.starts_with('-') || s.starts_with('+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  std::int64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Reads a member's value into `out`; false when the value cannot be one. A text
// member: any scalar is its text, a null is absent.
bool read_member(YamlValue& v, std::optional<std::string>& out) {
  if (v.kind == YamlValue::Kind::Null) {
    out.reset();
    return true;
  }
  if (v.kind != YamlValue::Kind::Scalar) return false;
  out = std::move(v.text);
  return true;
}

// A list member: a sequence of scalars; an element is text even when it spells a null.
bool read_member(YamlValue& v, std::optional<std::vector<std::string>>& out) {
  if (v.kind == YamlValue::Kind::Null) {
    out.reset();
    return true;
  }
  if (v.kind != YamlValue::Kind::Sequence) return false;
  std::vector<std::string> items;
  for (auto& item : v.items) {
    if (item.kind != YamlValue::Kind::Scalar && item.kind != YamlValue::Kind::Null) return false;
    items.push_back(std::move(item.text));
  }
  out = std::move(items);
  return true;
}

bool same_key(const YamlValue& a, const YamlValue& b) { return a.kind == b.kind && a.text == b.text; }

constexpr std::string_view kVersionKey = "version";

// The keys the front matter knows: the version, then the stored members in table order.
constexpr auto kKnownKeys = [] {
  std::array<std::string_view, 1 + kStoredMemberCount> keys{kVersionKey};
  for_each_stored_member([&keys](const auto& m, std::size_t i) { keys[1 + i] = m.yaml_key; });
  return keys;
}();

// Reads the value of the known key at `known` (an index into kKnownKeys).
bool read_known(FrontMatter& fm, std::size_t known, YamlValue& v) {
  if (known == 0) {
    auto n = plain_int32(v);
    if (n) fm.version = *n;
    return n.has_value();
  }
  bool read = false;
  for_each_stored_member([&](const auto& m, std::size_t i) {
    if (1 + i == known) read = read_member(v, fm.*m.input);
  });
  return read;
}

// Takes the tree apart: its texts and values move into the front matter.
std::optional<FrontMatter> from_tree(YamlValue root) {
  FrontMatter fm;
  if (root.kind == YamlValue::Kind::Null) return fm;
  if (root.kind != YamlValue::Kind::Mapping) return std::nullopt;

  bool seen[kKnownKeys.size()] = {};
  for (auto& entry : root.entries) {
    const YamlValue& key = entry.key;
    if (key.kind != YamlValue::Kind::Scalar && key.kind != YamlValue::Kind::Null) return std::nullopt;
    const auto known = key.kind == YamlValue::Kind::Scalar ? std::ranges::find(kKnownKeys, key.text) : kKnownKeys.end();
    if (known != kKnownKeys.end()) {
      const auto index = static_cast<std::size_t>(known - kKnownKeys.begin());
      if (seen[index] || !read_known(fm, index, entry.value)) return std::nullopt;
      seen[index] = true;
      continue;
    }
    auto same =
        std::find_if(fm.extra.begin(), fm.extra.end(), [&](const YamlEntry& e) { return same_key(e.key, key); });
    if (same != fm.extra.end()) {
      same->value = std::move(entry.value);
    } else {
      fm.extra.push_back(std::move(entry));
    }
  }
  return fm;
}

void emit_tag(YAML::Emitter& out, const std::string& tag) {
  static constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";
  if (tag.empty()) return;
  if (tag.starts_with(kCorePrefix)) {
    out << YAML::SecondaryTag(tag.substr(kCorePrefix.size()));
  } else if (tag.starts_with('!')) {
    out << YAML::LocalTag(tag.substr(1));
  } else {
    out << YAML::VerbatimTag(tag);
  }
}

YAML::EMITTER_MANIP null_format(std::string_view spelling) {
  if (spelling == "~") return YAML::TildeNull;
  if (spelling == "Null") return YAML::CamelNull;
  if (spelling == "NULL") return YAML::UpperNull;
  return YAML::LowerNull;
}

void emit(YAML::Emitter& out, const YamlValue& v);

void emit_entries(YAML::Emitter& out, const std::vector<YamlEntry>& entries) {
  for (const auto& e : entries) {
    out << YAML::Key;
    emit(out, e.key);
    out << YAML::Value;
    emit(out, e.value);
  }
}

void emit(YAML::Emitter& out, const YamlValue& v) {
  emit_tag(out, v.tag);
  switch (v.kind) {
    case YamlValue::Kind::Null: out << null_format(v.text) << YAML::Null; break;
    case YamlValue::Kind::Scalar:
      // Plain stays plain (the writer quotes only what a plain scalar cannot hold);
      // quoted stays a string.
      if (v.quoted) out << YAML::DoubleQuoted;
      out << v.text;
      break;
    case YamlValue::Kind::Sequence:
      if (v.flow) out << YAML::Flow;
      out << YAML::BeginSeq;
      for (const auto& item : v.items) emit(out, item);
      out << YAML::EndSeq;
      break;
    case YamlValue::Kind::Mapping:
      if (v.flow) out << YAML::Flow;
      out << YAML::BeginMap;
      emit_entries(out, v.entries);
      out << YAML::EndMap;
      break;
  }
}

// A member's value; an absent one as null.
void emit_member(YAML::Emitter& out, const std::optional<std::string>& value) {
  if (value) {
    out << *value;
  } else {
    out << YAML::LowerNull << YAML::Null;
  }
}
void emit_member(YAML::Emitter& out, const std::optional<std::vector<std::string>>& list) {
  if (list) {
    out << YAML::Block << YAML::BeginSeq;
    for (const auto& item : *list) out << item;
    out << YAML::EndSeq;
  } else {
    out << YAML::LowerNull << YAML::Null;
  }
}

// The block's YAML text with each carriage return that ends a line dropped: those
// before a line feed, and one at the very end, which stood before the line feed of
// the closing "---" line. A line break is a line break to YAML whatever its form, but
// yaml-cpp keeps the carriage return in the value before it. Nothing when the text
// holds no carriage return at all.
std::optional<std::string> with_line_feeds(std::string_view yaml) {
  if (yaml.find('\r') == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(yaml.size());
  for (std::size_t i = 0; i < yaml.size(); ++i) {
    const bool ends_line = yaml[i] == '\r' && (i + 1 == yaml.size() || yaml[i + 1] == '\n');
    if (!ends_line) out += yaml[i];
  }
  return out;
}

}  // namespace

std::optional<FrontMatter> parse_front_matter_yaml(std::string_view yaml) {
  const std::optional<std::string> line_feeds_only = with_line_feeds(yaml);
  if (line_feeds_only) yaml = *line_feeds_only;
  auto tree = parse_simple_yaml_tree(yaml);
  if (!tree) tree = parse_yaml_tree(yaml);
  if (!tree) return std::nullopt;
  return from_tree(std::move(*tree));
}

AppResult<std::string> write_front_matter_yaml(const FrontMatter& fm) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  out << YAML::Key << std::string(kVersionKey) << YAML::Value << fm.version;
  for_each_stored_member([&](const auto& m, std::size_t) {
    out << YAML::Key << std::string(m.yaml_key) << YAML::Value;
    emit_member(out, fm.*m.input);
  });
  emit_entries(out, fm.extra);
  out << YAML::EndMap;
  if (!out.good()) return std::unexpected(AppError::yaml(out.GetLastError()));
  return std::string(out.c_str(), out.size()) + "\n";
}

}  // namespace postwren::workspace::article
