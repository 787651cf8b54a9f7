// Where installed plugins live, and the path rules shared by every reader of a
// plugin's files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"

namespace postwren::plugin::paths {

// <app data dir>/plugins for a given application-data folder.
std::filesystem::path plugin_dir_in(const std::filesystem::path& app_data_dir);

// The folders an installation of <plugins>/<id> sets beside it: the new copy is
// incoming, "<id>.incoming-<seconds>", until it is whole and renamed into place; the
// old copy is a backup, "<id>.backup-<seconds>", while the new copy goes in, and
// becomes a discard, "<id>.discard-<seconds>", once the new copy is in place and
// indexed, until it is deleted. None of them is ever a plugin.
enum class AsideKind { Incoming, Backup, Discard };

struct AsideFolder {
  AsideKind kind;
  std::string id;
  std::uint64_t seconds;
};

std::string aside_folder_name(AsideKind kind, std::string_view id, std::uint64_t seconds);

// The parts of such a name: an id by the plugin id rule, the suffix, decimal seconds;
// nothing for any other name.
std::optional<AsideFolder> parse_aside_folder_name(std::string_view name);

// `base` joined with the relative text as path joining does (an absolute text
// replaces `base`). A text holding a NUL byte names no file and is refused with
// "file name contained an unexpected NUL byte": the operating system would silently
// cut it short.
std::expected<std::filesystem::path, std::string> join(const std::filesystem::path& base, std::string_view relative);

// Whether `inner` is `outer` or lies below it, compared component by component (so
// "/p/demo-2" is not inside "/p/demo"). Both must be canonical.
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The whole text of a regular file, which must be UTF-8; the failure is the system's
// error text or "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// A path as text, with bytes that are not UTF-8 replaced by U+FFFD.
std::string display_text(const std::filesystem::path& path);

}  // namespace postwren::plugin::paths
