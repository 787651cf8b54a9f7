/*
 * Builds application errors through their factories and checks the text shown to users, the debug
 * text, and the underlying cause that can be read back. The expected strings are exact, so
 * changing a prefix or separator fails here.
 */
#include "base/errors.hpp"

#include <gtest/gtest.h>

namespace postwren::base::errors {
namespace {

TEST(AppError, DisplayTextsOfEveryVariant) {
  struct Case {
    AppError error;
    std::string text;
    // Left empty where the debug text is not checked.
    std::string debug;
  };
  // Details are passed on unchanged: an empty one leaves the trailing ": ", and the plugin text
  // keeps its spaces and quotes. A locked profile puts the launch command on a second line, and
  // the line break stays even when the command is empty.
  const Case cases[] = {
      {AppError::io(std::make_error_code(std::errc::no_such_file_or_directory)), "IO error: No such file or directory",
       "Io(\"No such file or directory\")"},
      {AppError::io("stream did not contain valid UTF-8"), "IO error: stream did not contain valid UTF-8", ""},
      {AppError::json(json::Error("expected value", {2, 5})), "JSON error: expected value at line 2 column 5", ""},
      {AppError::yaml("bad"), "YAML error: bad", ""},
      {AppError::workspace_not_selected(), "Workspace not selected", "WorkspaceNotSelected"},
      {AppError::article_not_found(""), "Article not found: ", "ArticleNotFound(\"\")"},
      {AppError::dialog_cancelled(), "Dialog cancelled", "DialogCancelled"},
      {AppError::path_resolution("open db: x"), "Path resolution failed: open db: x", ""},
      {AppError::chrome_connection("c"), "Chrome connection failed: c", ""},
      {AppError::chrome_launch("l"), "Chrome launch failed: l", ""},
      {AppError::chrome_profile_locked("in use", ""), "[PROFILE_LOCKED]in use\n",
       "ChromeProfileLocked { message: \"in use\", launch_command: \"\" }"},
      {AppError::chrome_profile_locked("m", "cmd --x"), "[PROFILE_LOCKED]m\ncmd --x", ""},
      {AppError::page_not_found("p"), "Page not found: p", ""},
      {AppError::extraction_failed("e"), "Extraction failed: e", ""},
      {AppError::http_client("h"), "HTTP client error: h", ""},
      {AppError::event_emit("v"), "Event emit failed: v", ""},
      {AppError::serialization("s"), "Serialization error: s", ""},
      {AppError::plugin("  spaced  \"quoted\"  "), "Plugin error:   spaced  \"quoted\"  ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    if (!c.debug.empty()) {
      EXPECT_EQ(c.error.debug_string(), c.debug);
    }
  }
}

TEST(AppError, KeepsTheCauseOfIoAndJsonErrors) {
  auto io = AppError::io(std::make_error_code(std::errc::permission_denied));
  ASSERT_TRUE(io.io_cause());
  // Comparing with std::errc tests the meaning of the stored code and not its message.
  EXPECT_EQ(*io.io_cause(), std::errc::permission_denied);
  auto js = AppError::json(json::Error("trailing characters", {1, 3}));
  ASSERT_TRUE(js.json_cause());
  // The parentheses keep the macro from splitting the braces at the comma.
  EXPECT_EQ(js.json_cause()->position(), (json::Position{1, 3}));
  // An error made from plain text of another kind has neither cause.
  EXPECT_FALSE(AppError::plugin("x").io_cause());
  EXPECT_FALSE(AppError::plugin("x").json_cause());
}

}  // namespace
}  // namespace postwren::base::errors
