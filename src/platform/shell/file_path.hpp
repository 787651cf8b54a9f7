// What a file dialog asks for and answers, and the local path an answer names.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace postwren::platform::shell {

// A file dialog: a file to read (Open), or a place to write one (Save), where the
// dialog offers `suggested_name` and asks before a file there is replaced.
struct FileDialog {
  enum class Purpose { Open, Save };
  Purpose purpose = Purpose::Open;
  std::string suggested_name;
};

// A dialog's answer: a local path, or a URL naming one (desktop pickers may answer
// either).
struct FilePath {
  enum class Kind { Path, Url };
  Kind kind = Kind::Path;
  std::string text;

  friend bool operator==(const FilePath&, const FilePath&) = default;
};

// The local path an answer names. A path is taken as it is; a URL must be a "file:"
// URL of this machine (no host, or "localhost") with an absolute path, whose percent
// escapes are decoded; query and fragment are no part of the path. Either way the
// path must be absolute, without a "." or ".." segment (also when written as "%2e"),
// as a dialog names what the user chose: nothing taken from the process's working
// folder, nothing that leads elsewhere than it reads. It may not be empty or hold a
// NUL, which would cut the path short at every system call. Errors are short English
// texts.
std::expected<std::filesystem::path, std::string> to_local_path(const FilePath& answer);

}  // namespace postwren::platform::shell
