/*
 * Stores publish runs as lines of JSON and reads them back. `result_form` and `record_form` tie
 * each JSON key to a member once, and both `to_value` and the `Reader` specialisations at the end
 * go through them, so writing and reading share the same keys. `append` adds a serialised record
 * at the end of the file, `list` parses the lines and reverses them, and `clear` deletes the file.
 * Renaming a key in a form affects lines already on disk, because `list` silently skips those it
 * can no longer read.
 */
#include "infra/publish_history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/fs.hpp"
#include "base/json/form.hpp"
#include "base/json/text_writer.hpp"
#include "base/utf8.hpp"

namespace postwren::infra::publish_history {

namespace {

std::filesystem::path history_file(const std::filesystem::path& app_data_dir) {
  return app_data_dir / kHistoryFileName;
}

std::string date_time(base::timestamp::Timestamp t) { return base::timestamp::rfc3339(t, base::timestamp::Zone::Z); }

// Any RFC 3339 date-time, converted to UTC.
struct DateTimeReader {
  static base::json::Result<DateTime> read(const base::json::Node& node) {
    auto text = base::json::Reader<std::string>::read(node);
    if (!text) return std::unexpected(std::move(text.error()));
    // The offset is not kept: "2024-05-01T12:00:00+02:00" is written back as
    // "2024-05-01T10:00:00Z".
    auto t = base::timestamp::parse_rfc3339(*text);
    if (!t) return std::unexpected(base::json::invalid_value(node, "an RFC 3339 date-time"));
    return DateTime(*t);
  }
};

const base::json::Form<PlatformSyncResult>& result_form() {
  using R = PlatformSyncResult;
  // A local static is built on first use, once even with several threads, and the function hands
  // out a reference to it. `std::move` lets it take over the finished chain instead of copying it.
  static const auto form = std::move(base::json::Form<R>("PlatformSyncResult")
                                         .required("platform", &R::platform)
                                         .required("success", &R::success)
                                         .optional("postId", &R::post_id)
                                         .optional("postUrl", &R::post_url)
                                         .optional("error", &R::error)
                                         .optional("message", &R::message));
  return form;
}

const base::json::Form<SyncHistoryRecord>& record_form() {
  using R = SyncHistoryRecord;
  // The order of these entries is part of the format: a record may also be an array of the values
  // in this order, so moving an entry changes what such a line means.
  static const auto form = std::move(base::json::Form<R>("SyncHistoryRecord")
                                         .required("id", &R::id)
                                         .required<DateTime, DateTimeReader>("startedAt", &R::started_at)
                                         .optional<DateTime, DateTimeReader>("finishedAt", &R::finished_at)
                                         .required("articleTitle", &R::article_title)
                                         .optional("articleFileName", &R::article_file_name)
                                         .required("platforms", &R::platforms)
                                         .required("results", &R::results)
                                         .required("overallStatus", &R::overall_status));
  return form;
}

}  // namespace

std::string overall_status(const std::vector<PlatformSyncResult>& results) {
  const auto succeeded =
      std::count_if(results.begin(), results.end(), [](const PlatformSyncResult& r) { return r.success; });
  // Zero results compare equal to zero successes and count as "success"; two successes out of
  // three go on to "partial".
  if (static_cast<std::size_t>(succeeded) == results.size()) return "success";
  return succeeded > 0 ? "partial" : "failed";
}

base::json::Value to_value(const DateTime& t) { return date_time(t); }

base::json::Value to_value(const PlatformSyncResult& result) { return result_form().write(result); }

base::json::Value to_value(const SyncHistoryRecord& record) { return record_form().write(record); }

AppResult<void> append(const std::filesystem::path& app_data_dir, const SyncHistoryRecord& record) {
  std::error_code ec;
  std::filesystem::create_directories(app_data_dir, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  // Comes before the open, so a record that fails to serialise leaves the file untouched.
  auto line = base::json::write_compact(to_value(record));
  if (!line) return std::unexpected(AppError::json(line.error()));
  *line += '\n';
  const std::filesystem::path file = history_file(app_data_dir);
  // `AT_FDCWD` resolves a relative path against the current folder. `O_APPEND` makes every write
  // land at the file's current end, behind lines that others have added.
  auto opened = base::fs::open_regular(AT_FDCWD, file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!opened) return std::unexpected(AppError::io(opened.error()));
  // The line and its line feed go out in one call, so a reader meets at most one
  // half-written line.
  if (auto written = base::fs::write_all(opened->fd.get(), *line); !written) {
    return std::unexpected(AppError::io(written.error()));
  }
  // Closed explicitly so that an error that shows up only at close still fails the append.
  if (auto closed = opened->fd.close(); !closed) return std::unexpected(AppError::io(closed.error()));
  return {};
}

AppResult<std::vector<SyncHistoryRecord>> list(const std::filesystem::path& app_data_dir, std::size_t limit) {
  const std::filesystem::path file = history_file(app_data_dir);
  struct stat st;
  // Before the first append there is no file, and the history is empty rather than an error.
  if (::stat(file.c_str(), &st) != 0) return std::vector<SyncHistoryRecord>{};
  auto text = base::fs::read_regular_file(file);
  if (!text) return std::unexpected(AppError::io(text.error()));
  // Covers the whole file, so a single bad byte fails the call instead of costing one line.
  if (!base::utf8::is_valid(*text))
    return std::unexpected(AppError::io(std::string("stream did not contain valid UTF-8")));

  std::vector<SyncHistoryRecord> records;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line feed is still taken: `end` is `npos`, `substr` returns all that
    // is left, and `rest` is emptied here so that the loop ends.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Accepts lines that end in CR LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (base::utf8::trim_whitespace(line).empty()) continue;
    // A damaged line (or one being written right now) is left out.
    if (auto record = base::json::read_text<SyncHistoryRecord>(line)) records.push_back(std::move(*record));
  }
  std::reverse(records.begin(), records.end());
  // Cut only after parsing and reversing, so `limit` counts readable records from the newest: of
  // five lines with one damaged, a limit of 4 returns the other four.
  if (records.size() > limit) records.resize(limit);
  return records;
}

AppResult<void> clear(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path file = history_file(app_data_dir);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return {};
  // `last_error` comes straight after the failed call, before anything can change `errno`.
  if (::unlink(file.c_str()) != 0) return std::unexpected(AppError::io(base::fs::last_error()));
  return {};
}

}  // namespace postwren::infra::publish_history

namespace postwren::base::json {

Result<infra::publish_history::PlatformSyncResult> Reader<infra::publish_history::PlatformSyncResult>::read(
    const Node& node) {
  return infra::publish_history::result_form().read(node);
}

Result<infra::publish_history::SyncHistoryRecord> Reader<infra::publish_history::SyncHistoryRecord>::read(
    const Node& node) {
  // `list` reaches this through `read_text`, so each line is checked against the form that wrote
  // it.
  return infra::publish_history::record_form().read(node);
}

}  // namespace postwren::base::json
