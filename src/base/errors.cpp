/*
 * Builds the errors that carry more than one text and renders every error for display or for logs.
 * Both renderings look the kind up in one table and then add the payload, so a new kind needs a
 * row there. The profile-locked kind is handled apart, because it has a second text.
 */
#include "base/errors.hpp"

#include "base/utf8.hpp"

namespace postwren::base::errors {

AppError AppError::io(std::error_code cause) {
  AppError e(Kind::Io, cause.message());
  // The payload keeps only the cause's text; the code itself is stored so that callers can still
  // compare it.
  e.io_cause_ = cause;
  return e;
}

AppError AppError::io(std::string message) { return AppError(Kind::Io, std::move(message)); }

AppError AppError::json(json::Error cause) {
  AppError e(Kind::Json, cause.message());
  // Moved only now, since the payload above is made from the cause while it is still whole.
  e.json_cause_ = std::move(cause);
  return e;
}

AppError AppError::yaml(std::string message) { return AppError(Kind::Yaml, std::move(message)); }

AppError AppError::chrome_profile_locked(std::string message, std::string launch_command) {
  AppError e(Kind::ChromeProfileLocked, std::move(message));
  e.launch_command_ = std::move(launch_command);
  return e;
}

namespace {

struct VariantText {
  const char* name;
  const char* prefix;  // display text before the payload
  bool has_payload;
};

VariantText text_of(AppError::Kind kind) {
  using K = AppError::Kind;
  switch (kind) {
    case K::Io: return {"Io", "IO error: ", true};
    case K::Json: return {"Json", "JSON error: ", true};
    case K::Yaml: return {"Yaml", "YAML error: ", true};
    case K::WorkspaceNotSelected: return {"WorkspaceNotSelected", "Workspace not selected", false};
    case K::ArticleNotFound: return {"ArticleNotFound", "Article not found: ", true};
    case K::DialogCancelled: return {"DialogCancelled", "Dialog cancelled", false};
    case K::PathResolution: return {"PathResolution", "Path resolution failed: ", true};
    case K::ChromeConnection: return {"ChromeConnection", "Chrome connection failed: ", true};
    case K::ChromeLaunch: return {"ChromeLaunch", "Chrome launch failed: ", true};
    case K::ChromeProfileLocked: return {"ChromeProfileLocked", "[PROFILE_LOCKED]", true};
    case K::PageNotFound: return {"PageNotFound", "Page not found: ", true};
    case K::ExtractionFailed: return {"ExtractionFailed", "Extraction failed: ", true};
    case K::HttpClient: return {"HttpClient", "HTTP client error: ", true};
    case K::EventEmit: return {"EventEmit", "Event emit failed: ", true};
    case K::Serialization: return {"Serialization", "Serialization error: ", true};
    case K::Plugin: return {"Plugin", "Plugin error: ", true};
  }
  // Reached only by a value that is no enumerator; without it the function would end without a
  // result.
  return {"Io", "IO error: ", true};
}

}  // namespace

std::string AppError::message() const {
  VariantText t = text_of(kind_);
  if (!t.has_payload) return t.prefix;
  // This prefix ends without a space, and the command gets its own line: message "busy" with
  // command "run" gives "[PROFILE_LOCKED]busy", a newline, then "run".
  if (kind_ == Kind::ChromeProfileLocked) return std::string(t.prefix) + payload_ + "\n" + launch_command_;
  return t.prefix + payload_;
}

std::string AppError::debug_string() const {
  VariantText t = text_of(kind_);
  if (!t.has_payload) return t.name;
  if (kind_ == Kind::ChromeProfileLocked) {
    // Both texts are quoted and labelled, unlike the single bare payload of the other kinds.
    return std::string(t.name) + " { message: " + utf8::debug_quoted(payload_) +
           ", launch_command: " + utf8::debug_quoted(launch_command_) + " }";
  }
  return std::string(t.name) + "(" + utf8::debug_quoted(payload_) + ")";
}

}  // namespace postwren::base::errors
