#include "workspace/article/front_matter.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace postwren::workspace::article {

namespace {

constexpr std::string_view kLogTarget = "postwren_lib::workspace::article";
constexpr std::string_view kMarker = "---";

// The offsets of the line feeds inside the white space that starts at `from`, and
// where that white space ends.
struct WhiteRun {
  std::vector<std::size_t> line_feeds;
  std::size_t end;
};

WhiteRun white_run(std::string_view text, std::size_t from) {
  WhiteRun run{{}, from + base::utf8::whitespace_prefix(text.substr(from))};
  for (std::size_t i = from; i < run.end; ++i) {
    if (text[i] == '\n') run.line_feeds.push_back(i);
  }
  return run;
}

// Where the body starts when a closing marker begins at the line feed `at`, or
// nothing when "---", white space and a line feed do not follow it.
std::optional<std::size_t> closing_marker(std::string_view text, std::size_t at) {
  if (text.substr(at + 1, kMarker.size()) != kMarker) return std::nullopt;
  WhiteRun after = white_run(text, at + 1 + kMarker.size());
  if (after.line_feeds.empty()) return std::nullopt;
  // The greedy white space gives back only what the final line feed needs.
  return after.line_feeds.back() + 1;
}

// The first closing marker at a line feed in [from, to).
std::optional<std::pair<std::size_t, std::size_t>> first_closing(std::string_view text, std::size_t from,
                                                                 std::size_t to) {
  for (std::size_t at = text.find('\n', from); at != std::string_view::npos && at < to; at = text.find('\n', at + 1)) {
    if (auto body = closing_marker(text, at)) return std::pair{at, *body};
  }
  return std::nullopt;
}

}  // namespace

std::optional<FrontMatterBlock> find_front_matter_block(std::string_view text) {
  if (!text.starts_with(kMarker)) return std::nullopt;
  // The opening white space may end at any of its line feeds; the pattern tries the
  // last one first and falls back to earlier ones. A later start of the YAML text
  // only adds candidates for the closing line feed before the previous start, so
  // each start searches only the stretch the previous one did not cover.
  const WhiteRun opening = white_run(text, kMarker.size());
  std::size_t searched_from = text.size();
  for (auto it = opening.line_feeds.rbegin(); it != opening.line_feeds.rend(); ++it) {
    const std::size_t yaml_start = *it + 1;
    auto found = first_closing(text, yaml_start, searched_from);
    searched_from = yaml_start;
    if (found) {
      return FrontMatterBlock{text.substr(yaml_start, found->first - yaml_start), text.substr(found->second)};
    }
  }
  return std::nullopt;
}

SplitArticle split_front_matter(std::string_view text) {
  auto block = find_front_matter_block(text);
  if (!block) return {std::nullopt, std::string(text)};
  auto front_matter = parse_front_matter_yaml(block->yaml);
  if (!front_matter) return {std::nullopt, std::string(text)};
  if (front_matter->version <= 0) {
    base::log::info(kLogTarget, "migrating front matter from version {} to {}", front_matter->version,
                    kFrontMatterVersion);
    front_matter->version = kFrontMatterVersion;
  }
  return {std::move(front_matter), std::string(block->body)};
}

std::optional<std::string> extract_title(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::utf8::trim_whitespace(line);
    if (line.starts_with('#')) {
      std::string_view rest = line.substr(1);
      const std::size_t gap = base::utf8::whitespace_prefix(rest);
      // The line is trimmed, so text follows any white space after the hash mark.
      if (gap > 0 && gap < rest.size()) return std::string(rest.substr(gap));
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace postwren::workspace::article
