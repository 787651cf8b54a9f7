// The two readers of a front-matter block's YAML text into a `YamlValue` tree.
#pragma once

#include <optional>
#include <string_view>

#include "workspace/article/yaml_value.hpp"

namespace postwren::workspace::article {

// Any YAML through yaml-cpp: the one document's root (null for an empty text), with
// aliases expanded; nothing when the text is not YAML, holds more than one document,
// or passes the bounds on nodes and nesting.
std::optional<YamlValue> parse_yaml_tree(std::string_view yaml);

// A fast reader of the form nearly every front matter has: a block mapping of simple
// keys to plain or simply quoted scalars, flow lists of plain scalars, and block
// lists of scalars. It gives exactly the tree `parse_yaml_tree` gives, or nothing for
// any text outside that form, which then goes to `parse_yaml_tree`.
std::optional<YamlValue> parse_simple_yaml_tree(std::string_view yaml);

}  // namespace postwren::workspace::article
