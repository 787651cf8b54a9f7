// AppError: the error of the core and of most subsystems. Its display texts are what
// the front end receives when a command fails.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "base/json/node.hpp"

namespace postwren::base::errors {

class AppError {
 public:
  enum class Kind {
    Io,
    Json,
    Yaml,
    WorkspaceNotSelected,
    ArticleNotFound,
    DialogCancelled,
    PathResolution,
    ChromeConnection,
    ChromeLaunch,
    ChromeProfileLocked,
    PageNotFound,
    ExtractionFailed,
    HttpClient,
    EventEmit,
    Serialization,
    Plugin,
  };

  static AppError io(std::error_code cause);
  // An I/O failure that has no system error code ("stream did not contain valid UTF-8").
  static AppError io(std::string message);
  static AppError json(json::Error cause);
  static AppError yaml(std::string message);
  static AppError workspace_not_selected() { return AppError(Kind::WorkspaceNotSelected, {}); }
  static AppError article_not_found(std::string s) { return AppError(Kind::ArticleNotFound, std::move(s)); }
  static AppError dialog_cancelled() { return AppError(Kind::DialogCancelled, {}); }
  static AppError path_resolution(std::string s) { return AppError(Kind::PathResolution, std::move(s)); }
  static AppError chrome_connection(std::string s) { return AppError(Kind::ChromeConnection, std::move(s)); }
  static AppError chrome_launch(std::string s) { return AppError(Kind::ChromeLaunch, std::move(s)); }
  static AppError chrome_profile_locked(std::string message, std::string launch_command);
  static AppError page_not_found(std::string s) { return AppError(Kind::PageNotFound, std::move(s)); }
  static AppError extraction_failed(std::string s) { return AppError(Kind::ExtractionFailed, std::move(s)); }
  static AppError http_client(std::string s) { return AppError(Kind::HttpClient, std::move(s)); }
  static AppError event_emit(std::string s) { return AppError(Kind::EventEmit, std::move(s)); }
  static AppError serialization(std::string s) { return AppError(Kind::Serialization, std::move(s)); }
  static AppError plugin(std::string s) { return AppError(Kind::Plugin, std::move(s)); }

  Kind kind() const { return kind_; }
  // The text payload exactly as given; for ChromeProfileLocked its message.
  const std::string& payload() const { return payload_; }
  // ChromeProfileLocked's second text.
  const std::string& launch_command() const { return launch_command_; }

  // The display text, e.g. "Article not found: a.md".
  std::string message() const;
  // The variant name with its payload, for logs only: ArticleNotFound("a.md").
  std::string debug_string() const;

  // The inner cause of Io and Json errors (none for the other variants).
  const std::optional<std::error_code>& io_cause() const { return io_cause_; }
  const std::optional<json::Error>& json_cause() const { return json_cause_; }

 private:
  AppError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::string payload_;
  std::string launch_command_;
  std::optional<std::error_code> io_cause_;
  std::optional<json::Error> json_cause_;
};

template <class T>
using AppResult = std::expected<T, AppError>;

}  // namespace postwren::base::errors

namespace postwren {
using base::errors::AppError;
using base::errors::AppResult;
}  // namespace postwren
