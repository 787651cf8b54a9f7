/*
 * Builds scalar values and compares whole trees, children included.
 */
#include "workspace/article/yaml_value.hpp"

namespace postwren::workspace::article {

YamlValue YamlValue::plain(std::string text) {
  YamlValue v;
  v.kind = Kind::Scalar;
  v.text = std::move(text);
  return v;
}

YamlValue YamlValue::quoted_string(std::string text) {
  YamlValue v = plain(std::move(text));
  v.quoted = true;
  return v;
}

// Style counts as well as content: a plain 123 and a quoted "123" differ, and so do mappings with
// the same entries in another order.
bool operator==(const YamlValue& a, const YamlValue& b) {
  return a.kind == b.kind && a.text == b.text && a.quoted == b.quoted && a.tag == b.tag && a.flow == b.flow &&
         a.items == b.items && a.entries == b.entries;
}

bool operator==(const YamlEntry& a, const YamlEntry& b) { return a.key == b.key && a.value == b.value; }

}  // namespace postwren::workspace::article
