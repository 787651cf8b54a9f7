// How one recovery copy lies in the store's folder, and the changes it is kept by.
//
// A copy named `id` (a digest of its workspace and path, so any path fits a file name):
//   <id>.meta                   JSON: the copy's meta (workspace, relativePath, fields,
//                               readFrom, keptAt, revision, bodyBytes) and where its
//                               body is (generation, journalBytes);
//   <id>.<generation>.body      the body as it was at the revision `generation`;
//   <id>.<generation>.journal   the changes kept since, one record per keep.
// The meta is replaced (atomically) only once what it points to is written, so a crash
// leaves the copy as it was or as it became: journal bytes past `journalBytes` belong to
// a keep that did not finish and are no part of the copy.
//
// A journal record, little-endian: u64 revision, u64 body bytes after the record, u32
// change count, then per change u64 from, u64 to, u64 insert bytes and the insert's
// bytes. Positions are byte offsets in the body before the record, ascending and apart.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/value.hpp"

namespace postwren::infra::recovery {

// What a copy holds beside its body. JSON keys: "workspace", "relativePath", "fields",
// "readFrom" (null when absent), "keptAt", "revision", "bodyBytes", "generation",
// "journalBytes".
struct CopyMeta {
  // The workspace folder as the editor names it, and the article's path inside it.
  std::string workspace;
  std::string relative_path;
  // The front-matter fields as the editor holds them (name to text).
  std::map<std::string, std::string> fields;
  // What the editor had read from disk, as the page describes it; never looked into.
  std::optional<base::json::Value> read_from;
  // RFC 3339 in UTC, set when the copy is kept.
  std::string kept_at;
  // One number per keep, growing across the whole store: the page's changes name the
  // revision they build on.
  std::uint64_t revision = 0;
  // The body's length in bytes.
  std::uint64_t body_bytes = 0;
  // Where the body is: the revision whose body file the journal builds on, and how much
  // of the journal belongs to the copy.
  std::uint64_t generation = 0;
  std::uint64_t journal_bytes = 0;

  friend bool operator==(const CopyMeta&, const CopyMeta&) = default;
};

base::json::Value to_value(const CopyMeta& meta);

// Bytes [from, to) of a body replaced by `insert`.
struct ByteChange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string insert;
};

namespace files {

// The name of the copy of an article in a workspace.
std::string id_of(std::string_view workspace, std::string_view relative_path);

std::string meta_name(std::string_view id);
std::string body_name(std::string_view id, std::uint64_t generation);
std::string journal_name(std::string_view id, std::uint64_t generation);

// Whether a text has the form of a copy's name.
bool is_id(std::string_view text);

// The copy named by a meta file's name, or nothing for any other name.
std::optional<std::string_view> id_of_meta_name(std::string_view name);

// The meta file's text, and the meta read back from it.
AppResult<std::string> meta_text(const CopyMeta& meta);
AppResult<CopyMeta> read_meta(std::string_view text);

// The journal record of a keep.
std::string journal_record(std::uint64_t revision, std::uint64_t body_bytes_after,
                           const std::vector<ByteChange>& changes);

// `body` with `changes` made; nothing when they are not ascending and apart, or reach
// past its end.
std::optional<std::string> apply(std::string_view body, const std::vector<ByteChange>& changes);

// The body a journal builds: `body` with each of its records made in turn. Fails when a
// record is cut short or does not fit the body it follows.
AppResult<std::string> replay(std::string body, std::string_view journal);

}  // namespace files
}  // namespace postwren::infra::recovery
