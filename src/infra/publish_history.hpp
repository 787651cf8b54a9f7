// The publish history: one record per publish run in "history.jsonl" in the
// application-data folder, one compact JSON object per line, oldest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/json/record_reader.hpp"
#include "base/json/value.hpp"
#include "base/timestamp.hpp"

namespace postwren::infra::publish_history {

inline constexpr std::string_view kHistoryFileName = "history.jsonl";

// The outcome on one platform. JSON keys "platform", "success", "postId", "postUrl",
// "error", "message", always all written (absent as null).
struct PlatformSyncResult {
  std::string platform;
  bool success = false;
  std::optional<std::string> post_id;
  std::optional<std::string> post_url;
  std::optional<std::string> error;
  std::optional<std::string> message;

  friend bool operator==(const PlatformSyncResult&, const PlatformSyncResult&) = default;
};

// A date-time of the history: written in UTC with "Z" ("2024-05-01T10:00:00Z"), read
// from any RFC 3339 offset and converted to UTC.
struct DateTime : base::timestamp::Timestamp {
  DateTime() = default;
  DateTime(base::timestamp::Timestamp t) : Timestamp(t) {}
  DateTime(std::int64_t seconds, std::uint32_t nanos) : Timestamp{seconds, nanos} {}
};

base::json::Value to_value(const DateTime& t);

// One publish run. JSON keys "id", "startedAt", "finishedAt", "articleTitle",
// "articleFileName", "platforms", "results", "overallStatus", always all written;
// date-times in UTC with "Z". Read from an object (any RFC 3339 offset accepted) or
// from an array of the values in key order.
struct SyncHistoryRecord {
  std::string id;
  DateTime started_at;
  std::optional<DateTime> finished_at;
  std::string article_title;
  std::optional<std::string> article_file_name;
  std::vector<std::string> platforms;
  std::vector<PlatformSyncResult> results;
  std::string overall_status;  // "success", "partial" or "failed"

  friend bool operator==(const SyncHistoryRecord&, const SyncHistoryRecord&) = default;
};

// "success" when every result succeeded (also when there is none), "partial" when
// some did, "failed" when none did.
std::string overall_status(const std::vector<PlatformSyncResult>& results);

base::json::Value to_value(const PlatformSyncResult& result);
base::json::Value to_value(const SyncHistoryRecord& record);

// Adds one line to the file, creating the folder and the file when missing.
AppResult<void> append(const std::filesystem::path& app_data_dir, const SyncHistoryRecord& record);

// The newest records first, at most `limit`. Blank lines and lines that are not a
// readable record are skipped; no file is an empty history.
AppResult<std::vector<SyncHistoryRecord>> list(const std::filesystem::path& app_data_dir, std::size_t limit);

// Deletes the file; no file is no error.
AppResult<void> clear(const std::filesystem::path& app_data_dir);

}  // namespace postwren::infra::publish_history

namespace postwren::base::json {
template <>
struct Reader<infra::publish_history::PlatformSyncResult> {
  static Result<infra::publish_history::PlatformSyncResult> read(const Node& node);
};
template <>
struct Reader<infra::publish_history::SyncHistoryRecord> {
  static Result<infra::publish_history::SyncHistoryRecord> read(const Node& node);
};
}  // namespace postwren::base::json
