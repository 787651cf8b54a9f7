// The native menus' text tables: one JSON text compiled into the program per menu,
// an object from language code to a record of texts. A record is an object holding
// every key once with a string (unknown keys are skipped) or an array of exactly
// as many strings, in key order. Lookups normalise the language and fall back to
// "en". The tables are read afresh at every lookup; a table that does not read is a
// fault of the build and stops the program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json/record_reader.hpp"
#include "infra/locale.hpp"

namespace postwren::desktop {

// One text of a record: its JSON key and the member that holds it.
template <class T>
struct TextKey {
  std::string_view key;
  std::string T::*member;
};

template <class T>
using TextTable = std::unordered_map<std::string, T>;

// Reads a whole table; the error is the reader's description of the first fault.
template <class T>
std::expected<TextTable<T>, std::string> read_text_table(std::string_view text, std::string_view record_name,
                                                         std::span<const TextKey<T>> keys) {
  base::json::Record<T> record{std::string(record_name)};
  for (const auto& k : keys) record.required(std::string(k.key), k.member);
  auto root = base::json::parse(text);
  if (!root) return std::unexpected(root.error().message());
  if (root->kind != base::json::Kind::Object) {
    return std::unexpected(base::json::invalid_type(*root, "a map").message());
  }
  TextTable<T> table;
  for (const auto& language : root->members) {
    auto texts = record.read(language.value);
    if (!texts) return std::unexpected(texts.error().message());
    table.insert_or_assign(language.key, std::move(*texts));
  }
  return table;
}

// Ends the program: the built-in table is broken, which a test of the build catches.
[[noreturn]] inline void stop_program(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// The record for `language` (any tag, normalised here), or the English one.
// `table_name` names the table in the stop messages ("menu", "tray").
template <class T>
T lookup_texts(std::string_view text, std::string_view record_name, std::span<const TextKey<T>> keys,
               std::string_view table_name, std::string_view language) {
  auto table = read_text_table(text, record_name, keys);
  if (!table) stop_program(std::string(table_name) + " i18n json is invalid: " + table.error());
  if (auto it = table->find(infra::locale::normalize_locale(language)); it != table->end()) return it->second;
  if (auto it = table->find("en"); it != table->end()) return it->second;
  stop_program("en " + std::string(table_name) + " i18n missing");
}

}  // namespace postwren::desktop
