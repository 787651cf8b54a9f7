/*
 * Builds archives in memory with libarchive and returns them as strings. make_tarball and gzip
 * differ only in the format and the entries they add; write_archive does the shared setup,
 * collects the output and closes the archive. The plugin helpers stack on top: a description and a
 * script become entries, and the entries become a tarball, so a test can change the entries before
 * packing them.
 */
#include "tarballs.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

namespace postwren::test_peers {

namespace {

// Libarchive's status codes fall as they get worse, so warnings pass and only failures throw.
void check(archive* a, int status) {
  if (status < ARCHIVE_WARN) throw std::runtime_error(std::string("libarchive: ") + archive_error_string(a));
}

mode_t file_type(TarEntry::Kind kind) {
  switch (kind) {
    case TarEntry::Kind::File:
    // A hard link has no file type of its own; the link target set on the entry makes it one.
    case TarEntry::Kind::Hardlink: return AE_IFREG;
    case TarEntry::Kind::Folder: return AE_IFDIR;
    case TarEntry::Kind::Symlink: return AE_IFLNK;
    case TarEntry::Kind::Fifo: return AE_IFIFO;
    case TarEntry::Kind::CharDevice: return AE_IFCHR;
    case TarEntry::Kind::BlockDevice: return AE_IFBLK;
  }
  return AE_IFREG;
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_write_free)>;
using EntryPtr = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// The bytes of an archive of the format `set_format` (gzip-compressed when `gzip`)
// whose entries `write` adds.
std::string write_archive(int (*set_format)(archive*), bool gzip, const std::function<void(archive*)>& write) {
  // Format, filters and options have to be set before the archive is opened.
  ArchivePtr a(archive_write_new(), &archive_write_free);
  check(a.get(), set_format(a.get()));
  if (gzip) {
    check(a.get(), archive_write_add_filter_gzip(a.get()));
    check(a.get(), archive_write_set_filter_option(a.get(), "gzip", "compression-level", "1"));
    // No time stamp in the header: the same entries always give the same bytes.
    check(a.get(), archive_write_set_filter_option(a.get(), "gzip", "timestamp", nullptr));
  }
  std::string out;
  auto append = [](archive*, void* client, const void* data, size_t size) -> la_ssize_t {
    static_cast<std::string*>(client)->append(static_cast<const char*>(data), size);
    // Returning the full size tells libarchive that everything was taken.
    return static_cast<la_ssize_t>(size);
  };
  // Without this the last block would be padded with zeros to the full block size.
  check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
  check(a.get(), archive_write_open(a.get(), &out, nullptr, append, nullptr));
  write(a.get());
  // Closing writes the end of the archive and flushes the compressor into `out`, so it must come
  // before the return.
  check(a.get(), archive_write_close(a.get()));
  return out;
}

}  // namespace

std::string make_tarball(const std::vector<TarEntry>& entries, bool gzip) {
  return write_archive(&archive_write_set_format_pax_restricted, gzip, [&](archive* a) {
    // Zeros go out in pieces of at most 1 MiB from this one buffer, so a huge `zero_bytes` needs
    // no memory of that size: 2.5 MiB is written as 1, 1 and 0.5.
    const std::string zeros(1 << 20, '\0');
    for (const auto& e : entries) {
      EntryPtr entry(archive_entry_new(), &archive_entry_free);
      archive_entry_set_pathname(entry.get(), e.path.c_str());
      archive_entry_set_filetype(entry.get(), file_type(e.kind));
      archive_entry_set_perm(entry.get(), e.mode);
      // A fixed time keeps the bytes the same from run to run.
      archive_entry_set_mtime(entry.get(), 1'700'000'000, 0);
      const bool has_data = e.kind == TarEntry::Kind::File;
      // The header goes out before the content, so the size must already count both parts: 5 bytes
      // of data and 10 zero bytes announce 15. For other kinds `data` and `zero_bytes` are
      // ignored.
      archive_entry_set_size(entry.get(), has_data ? static_cast<la_int64_t>(e.data.size() + e.zero_bytes) : 0);
      if (e.kind == TarEntry::Kind::Symlink) archive_entry_set_symlink(entry.get(), e.link.c_str());
      if (e.kind == TarEntry::Kind::Hardlink) archive_entry_set_hardlink(entry.get(), e.link.c_str());
      if (e.kind == TarEntry::Kind::CharDevice || e.kind == TarEntry::Kind::BlockDevice) {
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
      }
      check(a, archive_write_header(a, entry.get()));
      if (!has_data) continue;
      if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
      for (std::uint64_t left = e.zero_bytes; left > 0;) {
        const std::size_t n = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
        archive_write_data(a, zeros.data(), n);
        left -= n;
      }
    }
  });
}

std::string gzip(std::string_view data) {
  // The raw format takes a single regular file and writes its content without any header, so the
  // entry's name does not reach the output.
  return write_archive(&archive_write_set_format_raw, true, [&](archive* a) {
    EntryPtr entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), "data");
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    check(a, archive_write_header(a, entry.get()));
    archive_write_data(a, data.data(), data.size());
  });
}

nlohmann::ordered_json plugin_package_json(std::string_view id, std::string_view version) {
  // A braced list becomes a JSON object when each element is a pair that starts with a string; the
  // two capabilities are plain strings and so form an array. The ordered type keeps the keys as
  // written, which keeps the packed bytes stable.
  return {{"name", "@test/postwren-" + std::string(id) + "-plugin"},
          {"version", version},
          {"main", "dist/adapter.iife.js"},
          {"postwren",
           {{"type", "platform"},
            {"id", id},
            {"name", "Platform " + std::string(id)},
            {"icon", "https://icons.example/" + std::string(id) + ".png"},
            {"capabilities", {"article", "draft"}}}}};
}

std::string adapter_script(std::string_view id, std::string_view version) {
  // Both values go between single quotes without escaping, so they must not hold a quote, a
  // backslash or a line break.
  return "globalThis.adapter = {id: '" + std::string(id) + "', version: '" + std::string(version) + "'};\n";
}

std::vector<TarEntry> plugin_package_entries(std::string_view id, std::string_view version) {
  return {
      {.path = "package/package.json", .data = plugin_package_json(id, version).dump(2)},
      {.path = "package/dist/adapter.iife.js", .data = adapter_script(id, version)},
      {.path = "package/README.md", .data = "# " + std::string(id) + "\n"},
  };
}

std::string plugin_package(std::string_view id, std::string_view version) {
  // The entries keep their default kind and mode: regular files with 0644.
  return make_tarball(plugin_package_entries(id, version));
}

}  // namespace postwren::test_peers
