/*
 * Builds the Markdown in one string, out_, and keeps separators as pending state until content
 * arrives. Text and markup both go through prepare_content(), which settles that state in a fixed
 * order: hard break, line ends, container prefixes, one blank, span openings. Callers pair each
 * push, begin and open with its pop, end and close in nesting order. finish() comes last and once,
 * as it moves the result out.
 */
#include "html/markdown_writer.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace postwren::html {

namespace ascii = base::ascii;

namespace {

// Deeper containers add no prefix, so that a page of nested quotes cannot make every
// line longer than the page itself.
constexpr std::size_t kMaxPrefixedContainers = 16;

std::size_t longest_backtick_run(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

void MarkdownWriter::request_newlines(int count) {
  if (inline_only_ > 0) {
    pending_space_ = true;
    return;
  }
  // Emphasis cannot cross a block boundary in Markdown. The spans stay on the stack as unwritten,
  // so the next block's first content opens them again.
  close_written_spans();
  pending_break_ = false;
  // The first block of a container goes on the marker's own line, as in "- text".
  if (container_fresh_) return;
  // Requests merge instead of adding up: a 2 followed by a 1 still gives one blank line.
  pending_newlines_ = std::max(pending_newlines_, count);
}

void MarkdownWriter::block_break() { request_newlines(2); }
void MarkdownWriter::line_break() { request_newlines(1); }

void MarkdownWriter::hard_break() {
  if (inline_only_ > 0) {
    pending_space_ = true;
  } else if (line_has_content_ && pending_newlines_ == 0) {
    pending_break_ = true;
  }
}

void MarkdownWriter::push_container(std::string indent, std::string marker) {
  if (containers_.size() >= kMaxPrefixedContainers) {
    // Counted so that the matching pop_container() calls do not remove one of the 16 containers
    // that have a prefix.
    ++unprefixed_containers_;
    return;
  }
  containers_.push_back(Container{std::move(indent), std::move(marker)});
  container_fresh_ = true;
}

void MarkdownWriter::pop_container() {
  if (unprefixed_containers_ > 0) {
    --unprefixed_containers_;
    return;
  }
  if (containers_.empty()) return;
  close_written_spans();
  containers_.pop_back();
  // A container that stayed empty must not swallow the separation the next block asks for.
  container_fresh_ = false;
}

void MarkdownWriter::begin_inline_only() { ++inline_only_; }
void MarkdownWriter::end_inline_only() { inline_only_ = std::max(0, inline_only_ - 1); }
void MarkdownWriter::begin_table_cell() { ++table_cells_; }
void MarkdownWriter::end_table_cell() { table_cells_ = std::max(0, table_cells_ - 1); }

void MarkdownWriter::write_prefix() {
  for (auto& container : containers_) {
    if (container.marker_written) {
      out_ += container.indent;
    } else {
      out_ += container.marker;
      container.marker_written = true;
    }
  }
}

std::string MarkdownWriter::blank_line_prefix() const {
  std::string prefix;
  // A container that has not written its first line yet starts after the blank line.
  for (const auto& container : containers_) {
    if (container.marker_written) prefix += container.indent;
  }
  while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  // Blanks at the end are gone by now: "> " gives ">", and a list indentation of blanks gives
  // nothing.
  return prefix;
}

void MarkdownWriter::prepare_content() {
  if (pending_break_) {
    out_ += "\\\n";
    at_line_start_ = true;
    pending_break_ = false;
  }
  // Nothing is written before the first content, so the output has no leading blank lines. For a
  // count of 2 inside a quote the loop gives "\n>\n", and write_prefix() then adds "> ".
  if (pending_newlines_ > 0 && !out_.empty()) {
    for (int i = 0; i < pending_newlines_; ++i) {
      out_ += '\n';
      if (i + 1 < pending_newlines_) out_ += blank_line_prefix();
    }
    at_line_start_ = true;
  }
  pending_newlines_ = 0;
  container_fresh_ = false;
  if (at_line_start_) {
    write_prefix();
    at_line_start_ = false;
    line_has_content_ = false;
  }
  // The blank goes before the span openings below, and is dropped at the start of a line, where it
  // could change the indentation.
  if (pending_space_ && line_has_content_) out_ += ' ';
  pending_space_ = false;
  for (auto& span : spans_) {
    if (span.written) continue;
    out_ += span.open;
    span.written = true;
    line_has_content_ = true;
  }
}

void MarkdownWriter::close_written_spans() {
  for (auto it = spans_.rbegin(); it != spans_.rend(); ++it) {
    if (!it->written) continue;
    out_ += it->close;
    it->written = false;
  }
}

void MarkdownWriter::write_word(std::string_view word) {
  prepare_content();
  // Read after prepare_content(), which clears the flag on a new line and sets it again when it
  // writes a span opening.
  const bool at_line_start = !line_has_content_;
  std::string escaped;
  escaped.reserve(word.size() + 4);
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    bool escape = c == '\\' || c == '*' || c == '_' || c == '`' || c == '[' || c == ']' ||
                  (c == '|' && table_cells_ > 0) ||
                  (c == '<' && i + 1 < word.size() &&
                   (ascii::is_alpha(word[i + 1]) || word[i + 1] == '/' || word[i + 1] == '!' || word[i + 1] == '?')) ||
                  // "&copy;" shown on the page must not become an entity in Markdown.
                  (c == '&' && i + 1 < word.size() && (ascii::is_alpha(word[i + 1]) || word[i + 1] == '#'));
    if (escape) escaped += '\\';
    escaped += c;
  }
  if (at_line_start) {
    // What would start a heading, quote, list, rule or fence at the start of a line.
    char first = escaped.front();
    if (first == '#' || first == '>' || first == '-' || first == '+' || first == '=' || first == '~') {
      escaped.insert(0, 1, '\\');
    } else if (ascii::is_digit(first)) {
      std::size_t k = 0;
      while (k < escaped.size() && ascii::is_digit(escaped[k])) ++k;
      // "12." becomes "12\." and "3)" becomes "3\)", while "2024" stays as it is.
      if (k < escaped.size() && (escaped[k] == '.' || escaped[k] == ')')) escaped.insert(k, 1, '\\');
    }
  }
  out_ += escaped;
  line_has_content_ = true;
}

void MarkdownWriter::text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (ascii::is_whitespace(text[i])) {
      pending_space_ = true;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !ascii::is_whitespace(text[end])) ++end;
    write_word(text.substr(i, end - i));
    i = end;
  }
}

void MarkdownWriter::markup(std::string_view markdown) {
  prepare_content();
  out_ += markdown;
  line_has_content_ = true;
}

void MarkdownWriter::open_span(std::string open, std::string close) {
  spans_.push_back(Span{std::move(open), std::move(close)});
}

void MarkdownWriter::close_span() {
  if (spans_.empty()) return;
  // A pending blank stays pending here, so it lands after the closing marker.
  if (spans_.back().written) out_ += spans_.back().close;
  spans_.pop_back();
}

void MarkdownWriter::code_span(std::string_view code) {
  std::string flat(code);
  std::replace_if(
      flat.begin(), flat.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  if (flat.empty()) return;
  std::string fence(longest_backtick_run(flat) + 1, '`');
  // Markdown readers strip one blank from each end of a code span unless it is all blanks, so an
  // extra pair keeps the original ones. The pair also separates a backtick at either end from the
  // fence.
  bool pad = flat.front() == '`' || flat.back() == '`' ||
             (flat.front() == ' ' && flat.back() == ' ' && flat.find_first_not_of(' ') != std::string::npos);
  std::string span = fence;
  if (pad) span += ' ';
  span += flat;
  if (pad) span += ' ';
  span += fence;
  markup(span);
}

void MarkdownWriter::code_block(std::string_view code, std::string_view language) {
  if (inline_only_ > 0) {
    code_span(code);
    return;
  }
  if (code.ends_with('\n')) code.remove_suffix(1);
  if (code.empty()) return;
  block_break();
  std::string fence(std::max<std::size_t>(3, longest_backtick_run(code) + 1), '`');
  markup(fence + std::string(language));
  std::size_t start = 0;
  // The "<=" lets a last empty line through: "a\n" gives the lines "a" and "", then start is 3 and
  // the loop ends.
  while (start <= code.size()) {
    std::size_t end = code.find('\n', start);
    if (end == std::string_view::npos) end = code.size();
    std::string_view line = code.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Code lines bypass text() so that their white space stays, which is why the container prefix
    // is written by hand.
    out_ += '\n';
    write_prefix();
    out_ += line;
    start = end + 1;
  }
  out_ += '\n';
  write_prefix();
  out_ += fence;
  block_break();
}

std::string MarkdownWriter::finish() {
  close_written_spans();
  while (!out_.empty() && ascii::is_whitespace(out_.back())) out_.pop_back();
  return std::move(out_);
}

}  // namespace postwren::html
