// The folder work of plugin installations: staging folder names, copying a plugin
// project, moving an unpacked package into the plugins folder, and comparing paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace postwren::plugin::install {

// Keeps each character that is alphanumeric in the Unicode sense (Alphabetic, or a
// number of category Nd, Nl or No) or one of "-", ".", "@" and "_"; every other
// character, and every byte that is not UTF-8, becomes one "_". "@scope/name" gives
// "@scope_name".
std::string sanitize(std::string_view text);

// Whole seconds since the Unix epoch on the system clock; 0 before it.
std::uint64_t now_seconds();

// TEMP/postwren-plugin-<sanitized text>-<seconds>, the sanitized text cut so that the
// name stays within the file system's limit; when that name is taken, the same with
// a random suffix. Not created: the download creates it exclusively once the tarball
// has passed its checks.
std::filesystem::path staging_path(const std::filesystem::path& temp_dir, std::string_view text, std::uint64_t seconds);

// How old a staging folder must be before it is taken for what a crash left: a live
// download and unpacking end long before.
inline constexpr std::int64_t kStaleStagingSeconds = 3600;

// Removes the staging folders (named as staging_path names them) directly in
// `temp_dir` that are real folders, not links, owned by this user and last modified
// more than kStaleStagingSeconds before `now` (seconds since the epoch), without
// following any link inside them; how many.
std::size_t remove_stale_staging_folders(const std::filesystem::path& temp_dir, std::int64_t now);

// Copies a folder: creates `target` and its missing parents, then copies every entry
// of `source` in listing order, folders recursively and regular files with their
// permission bits. Symbolic links (never followed) and special files (FIFOs, sockets,
// devices, which could block the copy) are skipped. The first error ends the copy;
// what was copied stays.
std::expected<void, std::error_code> copy_dir_all(const std::filesystem::path& source,
                                                  const std::filesystem::path& target);

// Whether anything (a link included, never followed) is at `path`.
bool exists_here(const std::filesystem::path& path);

// Whether two paths name the same place: their canonical forms when both resolve,
// else the paths as given, compared component by component ("a//b/" equals "a/b").
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// How a folder is renamed; tests hand in a failing one.
using RenameFn = int (*)(const char* from, const char* to);

// Renames `from` to `to`; when they lie on different file systems (EXDEV) copies
// `from` with copy_dir_all and then removes it.
std::expected<void, std::error_code> move_dir(const std::filesystem::path& from, const std::filesystem::path& to,
                                              RenameFn rename = &::rename);

}  // namespace postwren::plugin::install
