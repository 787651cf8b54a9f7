/*
 * Keeps the history of publish runs as a file of JSON lines that grows at its end. `append` turns
 * a record into one line through the `to_json` overloads, `list` parses the lines through the
 * `Reader` specialisations further down and returns them newest first, and `clear` removes the
 * file. The JSON keys are spelled out twice, once for writing and once for reading, and must
 * agree: `list` drops a line its reader rejects without reporting it. No history is held in
 * memory, so each call works on the file as it finds it.
 */
#include "infra/history.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "infra/fs.hpp"
#include "infra/json/write.hpp"
#include "infra/utf8.hpp"

namespace postwren::infra::history {

namespace {

// Takes `errno` as it stands, so it has to be called before any other call that could change it.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::filesystem::path history_file(const std::filesystem::path& app_data_dir) { return app_data_dir / kHistoryFileName; }

std::string date_time(timestamp::Timestamp t) { return timestamp::rfc3339(t, timestamp::Zone::Z); }

}  // namespace

std::string overall_status(const std::vector<PlatformSyncResult>& results) {
  const auto succeeded =
      std::count_if(results.begin(), results.end(), [](const PlatformSyncResult& r) { return r.success; });
  // With no results 0 == 0 holds, so an empty run is a "success". One success among three fails
  // this test and gives "partial" below.
  if (static_cast<std::size_t>(succeeded) == results.size()) return "success";
  return succeeded > 0 ? "partial" : "failed";
}

json::Value to_json(const PlatformSyncResult& result) {
  json::Value out = json::Value::object();
  out["platform"] = result.platform;
  out["success"] = result.success;
  out["postId"] = json::or_null(result.post_id);
  out["postUrl"] = json::or_null(result.post_url);
  out["error"] = json::or_null(result.error);
  out["message"] = json::or_null(result.message);
  return out;
}

json::Value to_json(const SyncHistoryRecord& record) {
  json::Value out = json::Value::object();
  out["id"] = record.id;
  out["startedAt"] = date_time(record.started_at);
  // Both branches need one type, hence the explicit `json::Value`. A run without an end time still
  // gets the key, as null.
  out["finishedAt"] = record.finished_at ? json::Value(date_time(*record.finished_at)) : json::Value();
  out["articleTitle"] = record.article_title;
  out["articleFileName"] = json::or_null(record.article_file_name);
  out["platforms"] = record.platforms;
  // Starts as an array so that a run without results is written as `[]` and not as null.
  json::Value results = json::Value::array();
  for (const auto& r : record.results) results.push_back(to_json(r));
  out["results"] = std::move(results);
  out["overallStatus"] = record.overall_status;
  return out;
}

json::Value to_json(const std::vector<SyncHistoryRecord>& records) {
  // An empty history becomes `[]`, for the same reason as `results` above.
  json::Value out = json::Value::array();
  for (const auto& r : records) out.push_back(to_json(r));
  return out;
}

AppResult<void> append(const std::filesystem::path& app_data_dir, const SyncHistoryRecord& record) {
  std::error_code ec;
  std::filesystem::create_directories(app_data_dir, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  // Turned into text before the file is opened, so a record that cannot be written as JSON neither
  // creates nor changes the file.
  auto line = json::write_compact(to_json(record));
  if (!line) return std::unexpected(AppError::json(line.error()));
  *line += '\n';
  const std::filesystem::path file = history_file(app_data_dir);
  // `O_APPEND` puts each write at the end the file has at that moment, so lines added since the
  // open are not overwritten. The umask narrows the mode 0666 of a new file.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(AppError::io(last_error()));
  // The line and its line feed go out in one call, so a reader meets at most one
  // half-written line.
  std::string_view rest = *line;
  // `write` may take fewer bytes than offered: if 300 of 500 go out, the next round offers the
  // remaining 200. An `EINTR` failure wrote nothing, so the same bytes are offered again.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because `close` may overwrite `errno`.
      auto err = last_error();
      ::close(fd);
      return std::unexpected(AppError::io(err));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close, so its result decides whether the
  // append succeeded.
  if (::close(fd) != 0) return std::unexpected(AppError::io(last_error()));
  return {};
}

AppResult<std::vector<SyncHistoryRecord>> list(const std::filesystem::path& app_data_dir, std::size_t limit) {
  const std::filesystem::path file = history_file(app_data_dir);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::vector<SyncHistoryRecord>{};
  auto text = fs::read_file(file);
  if (!text) return std::unexpected(AppError::io(text.error()));
  // Checked over the whole text: one invalid byte fails the entire call, whereas a line that is
  // merely bad JSON costs only that line.
  if (!utf8::is_valid(*text)) return std::unexpected(AppError::io(std::string("stream did not contain valid UTF-8")));

  std::vector<SyncHistoryRecord> records;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // For "a\nb" the first round takes "a" and drops two bytes; the second finds no line feed,
    // takes "b" and empties `rest`. Without the `npos` case, `end + 1` would wrap to 0 and the
    // loop would not end.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (utf8::trim_whitespace(line).empty()) continue;
    // A damaged line (or one being written right now) is left out.
    if (auto record = json::read_text<SyncHistoryRecord>(line)) records.push_back(std::move(*record));
  }
  // The file is oldest first, so the order is turned round before the cut: lines a, b, c with a
  // limit of 2 give c, b. Skipped lines do not count towards the limit.
  std::reverse(records.begin(), records.end());
  if (records.size() > limit) records.resize(limit);
  return records;
}

AppResult<void> clear(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path file = history_file(app_data_dir);
  struct stat st;
  // Clearing a history that was not yet written succeeds.
  if (::stat(file.c_str(), &st) != 0) return {};
  if (::unlink(file.c_str()) != 0) return std::unexpected(AppError::io(last_error()));
  return {};
}

}  // namespace postwren::infra::history

namespace postwren::infra::json {

namespace {

// Any RFC 3339 date-time, converted to UTC.
struct DateTimeReader {
  // A node that is not a string fails with the string reader's own error; a string that does not
  // parse gets the error that names the expected form.
  static Result<timestamp::Timestamp> read(const Node& node) {
    auto text = Reader<std::string>::read(node);
    if (!text) return std::unexpected(std::move(text.error()));
    auto t = timestamp::parse_rfc3339(*text);
    if (!t) return std::unexpected(invalid_value(node, "an RFC 3339 date-time"));
    return *t;
  }
};

}  // namespace

Result<history::PlatformSyncResult> Reader<history::PlatformSyncResult>::read(const Node& node) {
  using history::PlatformSyncResult;
  // Built on the first call and shared by later ones; C++ makes this initialisation safe across
  // threads.
  static const auto record = Record<PlatformSyncResult>("PlatformSyncResult")
                                 .required("platform", &PlatformSyncResult::platform)
                                 .required("success", &PlatformSyncResult::success)
                                 .optional("postId", &PlatformSyncResult::post_id)
                                 .optional("postUrl", &PlatformSyncResult::post_url)
                                 .optional("error", &PlatformSyncResult::error)
                                 .optional("message", &PlatformSyncResult::message);
  return record.read(node);
}

Result<history::SyncHistoryRecord> Reader<history::SyncHistoryRecord>::read(const Node& node) {
  using history::SyncHistoryRecord;
  using timestamp::Timestamp;
  // The two date-times name `DateTimeReader` explicitly, since they are stored as text and have to
  // be parsed.
  static const auto record =
      Record<SyncHistoryRecord>("SyncHistoryRecord")
          .required("id", &SyncHistoryRecord::id)
          .required<Timestamp, DateTimeReader>("startedAt", &SyncHistoryRecord::started_at)
          .optional<Timestamp, DateTimeReader>("finishedAt", &SyncHistoryRecord::finished_at)
          .required("articleTitle", &SyncHistoryRecord::article_title)
          .optional("articleFileName", &SyncHistoryRecord::article_file_name)
          .required("platforms", &SyncHistoryRecord::platforms)
          .required("results", &SyncHistoryRecord::results)
          .required("overallStatus", &SyncHistoryRecord::overall_status);
  return record.read(node);
}

}  // namespace postwren::infra::json
