#include "plugin/paths.hpp"

#include <algorithm>

#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace postwren::plugin::paths {

std::filesystem::path plugin_dir_in(const std::filesystem::path& app_data_dir) { return app_data_dir / "plugins"; }

std::expected<std::filesystem::path, std::string> join(const std::filesystem::path& base, std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  }
  return base / relative;
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto text = base::fs::read_regular_file(path);
  if (!text) return std::unexpected(text.error().message());
  if (!base::utf8::is_valid(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

std::string display_text(const std::filesystem::path& path) { return base::utf8::lossy(path.native()); }

}  // namespace postwren::plugin::paths
