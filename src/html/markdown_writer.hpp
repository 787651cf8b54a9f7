// Writes Markdown as a stream of blocks, containers and inline text, so that a walk
// over an HTML tree can produce it in one pass without building sub-results.
//
// Separations are asked for lazily and written only before the next content, so empty
// elements leave nothing behind; container prefixes ("> ", list indentation) are
// written at the start of every line; inline markers ("**", "[") are written just
// before their first text and dropped when none follows, and white space around them
// moves outside so that "<b> a </b>" becomes " **a** ".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace postwren::html {

class MarkdownWriter {
 public:
  // A blank line before the next content (between paragraphs and other blocks).
  void block_break();
  // A new line before the next content (between list items and table rows).
  void line_break();
  // A hard line break inside a paragraph.
  void hard_break();

  // Lines inside a container start with `indent`; its first line starts with `marker`
  // instead. Containers nested deeper than a fixed limit add no prefix.
  void push_container(std::string indent, std::string marker);
  void pop_container();

  // While inline-only (headings, table cells), separations become single blanks.
  void begin_inline_only();
  void end_inline_only();
  // Inside table cells "|" is escaped.
  void begin_table_cell();
  void end_table_cell();

  // Text from the document: white space collapsed, Markdown syntax escaped.
  void text(std::string_view text);
  // Markdown written as it is (one line).
  void markup(std::string_view markdown);
  // An inline span such as emphasis or a link; `open` is written before its first
  // content, `close` after its last. Spans that stay empty write nothing.
  void open_span(std::string open, std::string close);
  void close_span();
  // A code span; newlines become blanks.
  void code_span(std::string_view code);
  // A fenced code block (a code span while inline-only).
  void code_block(std::string_view code, std::string_view language);

  // The Markdown, without white space at its end.
  std::string finish();

 private:
  struct Container {
    std::string indent;
    std::string marker;
    bool marker_written = false;
  };
  struct Span {
    std::string open;
    std::string close;
    bool written = false;
  };

  void request_newlines(int count);
  // Writes what must precede content: pending line ends, prefixes, a pending blank and
  // pending span openings.
  void prepare_content();
  void write_prefix();
  std::string blank_line_prefix() const;
  void close_written_spans();
  void write_word(std::string_view word);

  std::string out_;
  std::vector<Container> containers_;
  std::vector<Span> spans_;
  int pending_newlines_ = 0;
  bool pending_space_ = false;
  // A hard break is written only when text follows on the same block.
  bool pending_break_ = false;
  bool at_line_start_ = true;
  bool line_has_content_ = false;
  // Set when a container opens: its own first block separation is already written.
  bool container_fresh_ = false;
  std::size_t unprefixed_containers_ = 0;
  int inline_only_ = 0;
  int table_cells_ = 0;
};

}  // namespace postwren::html
