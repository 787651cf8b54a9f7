// Recovery copies: the editor's unsaved state kept in the application-data folder, so
// that text typed but not saved outlives a crash, a kill or a hung page and is offered
// back at the next start. One file per workspace and article, named by a digest of the
// two (so any path fits a file name), written atomically with mode 0600 in a folder of
// mode 0700: a copy holds the writer's text, which is nobody else's to read.
//
// Thread rules: a store may be used from any thread; calls for one workspace and
// article replace each other's file, so a caller that needs an order gives it (the
// page sends one call at a time).
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/value.hpp"

namespace postwren::infra::recovery {

// The name of the folder in the application-data folder.
inline constexpr std::string_view kFolderName = "recovery";

// One kept state of the editor. JSON keys: "workspace", "relativePath", "fields",
// "body", "readFrom" (null when absent), "keptAt".
struct RecoveryCopy {
  // The workspace folder's canonical path and the article's path inside it.
  std::string workspace;
  std::string relative_path;
  // The front-matter fields as the editor holds them (name to text).
  std::map<std::string, std::string> fields;
  std::string body;
  // What the editor had read from disk, as the page describes it; never looked into.
  std::optional<base::json::Value> read_from;
  // RFC 3339 in UTC, set when the copy is kept.
  std::string kept_at;

  friend bool operator==(const RecoveryCopy&, const RecoveryCopy&) = default;
};

base::json::Value to_value(const RecoveryCopy& copy);

class RecoveryStore {
 public:
  // The store keeps its files in `folder`, made when the first copy is kept.
  explicit RecoveryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }

  // Keeps `copy` (its `kept_at` set to now) in place of any earlier copy of the same
  // workspace and article. The copy as stored.
  AppResult<RecoveryCopy> keep(RecoveryCopy copy) const;

  // The copies of `workspace`, newest first. A file that cannot be read as a copy is
  // left where it is and skipped (logged): it may still hold text a person can read.
  AppResult<std::vector<RecoveryCopy>> list(std::string_view workspace) const;

  // Removes the copy of the article, if there is one.
  AppResult<void> discard(std::string_view workspace, std::string_view relative_path) const;

  // The file that holds the copy of the article.
  std::filesystem::path file_of(std::string_view workspace, std::string_view relative_path) const;

 private:
  const std::filesystem::path folder_;
};

}  // namespace postwren::infra::recovery
