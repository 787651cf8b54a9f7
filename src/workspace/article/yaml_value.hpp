// A YAML value as an article's front matter keeps it: enough to write it back with
// the same meaning, the same scalar style and the same order of keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace postwren::workspace::article {

struct YamlEntry;

struct YamlValue {
  enum class Kind : std::uint8_t { Null, Scalar, Sequence, Mapping };

  Kind kind = Kind::Null;
  // A scalar's text; for a null, its spelling ("~", "null", "Null", "NULL" or empty).
  std::string text;
  // A scalar written in quotes or as a block scalar: a string whatever its text looks
  // like ("123" stays a string), so it is written back quoted.
  bool quoted = false;
  // An explicit tag as the parser resolved it ("tag:yaml.org,2002:str", "!local");
  // empty when the value has none.
  std::string tag;
  // A sequence or mapping written in flow style ([a, b], {k: v}).
  bool flow = false;
  std::vector<YamlValue> items;    // Sequence
  std::vector<YamlEntry> entries;  // Mapping, in text order

  static YamlValue null() { return {}; }
  static YamlValue plain(std::string text);
  static YamlValue quoted_string(std::string text);

  // Same kind, text, style, tag and children.
  friend bool operator==(const YamlValue& a, const YamlValue& b);
};

struct YamlEntry {
  YamlValue key;
  YamlValue value;
};

bool operator==(const YamlEntry& a, const YamlEntry& b);

}  // namespace postwren::workspace::article
