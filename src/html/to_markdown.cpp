/*
 * Turns HTML into Markdown by parsing it with Gumbo and walking the tree in document order. The
 * input first passes through limit_nesting; then the Converter drives a MarkdownWriter, which
 * builds the result. The walks keep their stacks on the heap in place of recursion, so a deep page
 * does not use up the call stack. The tree must outlive the conversion and is freed with the
 * options it was parsed with.
 */
#include "html/to_markdown.hpp"

#include <gumbo.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ascii.hpp"
#include "base/url.hpp"
#include "html/markdown_writer.hpp"
#include "html/nesting_guard.hpp"

namespace postwren::html {

namespace ascii = base::ascii;

namespace {

// Elements nested deeper than this pass their content through unformatted.
constexpr std::size_t kMaxFormattedDepth = 256;

// Gumbo passes a user pointer first, which both functions ignore. destroy uses this pair too,
// since the array it puts into the document is later freed by the parser's own cleanup.
void* allocate(void*, std::size_t size) { return std::malloc(size); }
void deallocate(void*, void* pointer) { std::free(pointer); }

GumboOptions parser_options() {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = allocate;
  options.deallocator = deallocate;
  options.max_errors = 0;  // parse errors are of no use here
  return options;
}

// Null means a node kind that holds no children, such as text or a comment. Templates keep theirs
// in the same union member as elements.
GumboVector* children_of(GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
    default: return nullptr;
  }
}

// The parser frees its tree recursively, one stack frame per level. Every node is
// first made a direct child of the document, so freeing goes two levels deep.
void destroy(GumboOutput* output, const GumboOptions& options) {
  // nodes collects the whole tree below the document; pending holds what is still to be expanded.
  // A parent's length drops to zero once its children are queued, so no node is freed twice.
  std::vector<GumboNode*> nodes;
  std::vector<GumboNode*> pending;
  GumboVector* top = children_of(output->document);
  for (unsigned i = 0; i < top->length; ++i) pending.push_back(static_cast<GumboNode*>(top->data[i]));
  while (!pending.empty()) {
    GumboNode* node = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    if (GumboVector* children = children_of(node)) {
      for (unsigned i = 0; i < children->length; ++i) pending.push_back(static_cast<GumboNode*>(children->data[i]));
      children->length = 0;  // its array is still freed, by its capacity
    }
  }
  // The document's old array is freed by hand because a new one replaces it. With no nodes, data
  // stays null and capacity zero, so nothing is left to free there.
  if (top->capacity > 0) deallocate(nullptr, top->data);
  top->data = nullptr;
  top->length = top->capacity = 0;
  if (!nodes.empty()) {
    top->data = static_cast<void**>(allocate(nullptr, nodes.size() * sizeof(void*)));
    std::memcpy(top->data, nodes.data(), nodes.size() * sizeof(void*));
    top->length = top->capacity = static_cast<unsigned>(nodes.size());
  }
  gumbo_destroy_output(&options, output);
}

bool is_element(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

// The node must be an element or a template, since v.element is read unchecked. Null means the
// attribute is absent; a caller that tests just the pointer asks for presence, so hidden="false"
// still hides.
const char* attribute(const GumboNode* node, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&node->v.element.attributes, name);
  return found ? found->value : nullptr;
}

std::string_view attribute_or_empty(const GumboNode* node, const char* name) {
  const char* value = attribute(node, name);
  return value ? std::string_view(value) : std::string_view();
}

// The text of a subtree, line breaks included, without recursion.
std::string text_of(const GumboNode* root) {
  std::string text;
  std::vector<const GumboNode*> pending{root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: text += node->v.text.text; break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        if (node->v.element.tag == GUMBO_TAG_BR) {
          text += '\n';
          break;
        }
        const GumboVector& children = node->v.element.children;
        // Children go on the stack last to first, so that the first is popped next and the text
        // keeps document order: for a, b, c the pushes are c, b, a.
        for (unsigned i = children.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(children.data[i]));
        break;
      }
      default: break;
    }
  }
  return text;
}

// A link or image destination that stays one token: white space and the characters
// that would end it are percent-encoded; line breaks and tabs are dropped, as browsers
// do with URLs.
std::string destination(std::string_view url) {
  std::string kept(url);
  std::erase_if(kept, [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
  return base::url::percent_encode(kept, base::url::ByteSet(" ()<>"));
}

// Begins with its own space so that it can follow a destination directly; an empty title gives
// nothing. Line ends become spaces, which keeps the whole link on one line.
std::string title_part(std::string_view title) {
  if (title.empty()) return {};
  std::string out = " \"";
  for (char c : title) {
    if (c == '"' || c == '\\') out += '\\';
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out + '"';
}

std::string label(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '[' || c == ']') out += '\\';
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out;
}

// Links that would run script when clicked become plain text.
bool is_script_url(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= ' ') url.remove_prefix(1);
  return ascii::starts_with_ignoring_case(url, "javascript:") || ascii::starts_with_ignoring_case(url, "vbscript:");
}

// "language-cpp" or "lang-cpp" in a class list; only characters that keep the fence
// line intact.
std::string code_language(const GumboNode* node) {
  // Class names are split at spaces and the first with either prefix decides, even when filtering
  // leaves nothing of it. For "hljs language-c++" the result is "c++".
  std::string_view classes = attribute_or_empty(node, "class");
  std::size_t start = 0;
  while (start < classes.size()) {
    std::size_t end = classes.find(' ', start);
    if (end == std::string_view::npos) end = classes.size();
    std::string_view name = classes.substr(start, end - start);
    for (std::string_view prefix : {"language-", "lang-"}) {
      if (!name.starts_with(prefix)) continue;
      std::string language;
      for (char c : name.substr(prefix.size())) {
        bool plain = ascii::is_alnum(c) || c == '-' || c == '_' || c == '+' || c == '#' || c == '.';
        if (plain) language += c;
      }
      return language;
    }
    start = end + 1;
  }
  return {};
}

std::string pre_language(const GumboNode* pre) {
  std::string language = code_language(pre);
  if (!language.empty()) return language;
  const GumboVector& children = pre->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (is_element(child) && child->v.element.tag == GUMBO_TAG_CODE) return code_language(child);
  }
  return {};
}

// visit either deals with a node at once or pushes a frame, and close runs after that frame's last
// child. The counters are not reset, so each conversion takes a new object.
class Converter {
 public:
  std::string convert(const GumboNode* root) {
    visit(root);
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      const GumboVector& children = frame.node->v.element.children;
      if (frame.next < children.length) {
        // next moves on before visit runs, because visit may push a frame and reallocate frames_,
        // which would leave the reference frame dangling.
        visit(static_cast<const GumboNode*>(children.data[frame.next++]));
        continue;
      }
      Frame done = frame;
      frames_.pop_back();
      close(done);
    }
    return writer_.finish();
  }

 private:
  enum class Effect {
    None,   // content passes through
    Block,  // separated from what surrounds it
    Heading,
    Strong,
    Emphasis,
    Strike,
    Link,
    Quote,
    List,
    ListItem,
    Table,
    TableRow,
    TableCell,
  };

  struct Frame {
    const GumboNode* node;
    Effect effect;
    unsigned next = 0;
  };

  struct ListState {
    bool ordered = false;
    long next_number = 1;
  };

  void visit(const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: writer_.text(node->v.text.text); return;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: break;
      default: return;
    }
    if (node->type == GUMBO_NODE_TEMPLATE || attribute(node, "hidden")) return;
    switch (node->v.element.tag) {
      // Not part of the readable page.
      case GUMBO_TAG_HEAD:
      case GUMBO_TAG_SCRIPT:
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_NOSCRIPT:
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_OBJECT:
      case GUMBO_TAG_EMBED:
      case GUMBO_TAG_SVG:
      case GUMBO_TAG_MATH:
      case GUMBO_TAG_CANVAS:
      case GUMBO_TAG_VIDEO:
      case GUMBO_TAG_AUDIO:
      case GUMBO_TAG_SELECT:
      case GUMBO_TAG_TEXTAREA:
      case GUMBO_TAG_INPUT:
      case GUMBO_TAG_BUTTON:
      case GUMBO_TAG_TITLE:
      case GUMBO_TAG_META:
      case GUMBO_TAG_LINK:
      case GUMBO_TAG_BASE:
      case GUMBO_TAG_MAP:
      case GUMBO_TAG_AREA: return;
      case GUMBO_TAG_BR: writer_.hard_break(); return;
      case GUMBO_TAG_HR:
        writer_.block_break();
        writer_.markup("---");
        writer_.block_break();
        return;
      case GUMBO_TAG_IMG: image(node); return;
      case GUMBO_TAG_PRE: writer_.code_block(text_of(node), pre_language(node)); return;
      case GUMBO_TAG_CODE:
      case GUMBO_TAG_KBD:
      case GUMBO_TAG_SAMP:
      case GUMBO_TAG_TT: writer_.code_span(text_of(node)); return;
      default: break;
    }
    // The stack size is the number of open ancestors, so an element with 256 or more gets no
    // effect, though its children are still visited. Images, rules, breaks and code are handled
    // above, whatever the depth.
    Effect effect = frames_.size() < kMaxFormattedDepth ? open(node) : Effect::None;
    frames_.push_back(Frame{node, effect});
  }

  void image(const GumboNode* node) {
    std::string_view source = attribute_or_empty(node, "src");
    if (source.empty()) source = attribute_or_empty(node, "data-src");
    if (source.empty()) return;
    writer_.markup("![" + label(attribute_or_empty(node, "alt")) + "](" + destination(source) +
                   title_part(attribute_or_empty(node, "title")) + ")");
  }

  // Writes the opening markup and returns the effect that close will end, in reverse order. A
  // nesting counter raised here is lowered there, so a path that raises one must not return None.
  Effect open(const GumboNode* node) {
    switch (node->v.element.tag) {
      case GUMBO_TAG_P:
      case GUMBO_TAG_DIV:
      case GUMBO_TAG_SECTION:
      case GUMBO_TAG_ARTICLE:
      case GUMBO_TAG_HEADER:
      case GUMBO_TAG_FOOTER:
      case GUMBO_TAG_MAIN:
      case GUMBO_TAG_NAV:
      case GUMBO_TAG_ASIDE:
      case GUMBO_TAG_FIGURE:
      case GUMBO_TAG_FIGCAPTION:
      case GUMBO_TAG_ADDRESS:
      case GUMBO_TAG_DETAILS:
      case GUMBO_TAG_SUMMARY:
      case GUMBO_TAG_DL:
      case GUMBO_TAG_DT:
      case GUMBO_TAG_DD:
      case GUMBO_TAG_CENTER:
      case GUMBO_TAG_FIELDSET:
      case GUMBO_TAG_LEGEND:
      case GUMBO_TAG_HGROUP:
      case GUMBO_TAG_FORM:
      case GUMBO_TAG_CAPTION: writer_.block_break(); return Effect::Block;
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6: {
        // The six heading tags follow one another in Gumbo's enum, so H3 gives 1 + 2 = 3 and the
        // prefix "### ". The span has no closing marker.
        int level = 1 + static_cast<int>(node->v.element.tag) - static_cast<int>(GUMBO_TAG_H1);
        writer_.block_break();
        writer_.begin_inline_only();
        writer_.open_span(std::string(static_cast<std::size_t>(level), '#') + " ", "");
        return Effect::Heading;
      }
      case GUMBO_TAG_STRONG:
      case GUMBO_TAG_B: return span(strong_, Effect::Strong, "**");
      case GUMBO_TAG_EM:
      case GUMBO_TAG_I:
      case GUMBO_TAG_CITE:
      case GUMBO_TAG_DFN:
      case GUMBO_TAG_VAR: return span(emphasis_, Effect::Emphasis, "*");
      case GUMBO_TAG_DEL:
      case GUMBO_TAG_S:
      case GUMBO_TAG_STRIKE: return span(strike_, Effect::Strike, "~~");
      case GUMBO_TAG_A: {
        std::string_view href = attribute_or_empty(node, "href");
        // Markdown has no links within links, so an anchor inside an open one keeps just its
        // content.
        if (links_ > 0 || href.empty() || is_script_url(href)) return Effect::None;
        ++links_;
        writer_.open_span("[", "](" + destination(href) + title_part(attribute_or_empty(node, "title")) + ")");
        return Effect::Link;
      }
      case GUMBO_TAG_BLOCKQUOTE:
        // A Markdown table row is a single line, so quotes, lists and list items inside a table
        // pass their content through without markers of their own.
        if (tables_ > 0) return Effect::None;
        writer_.block_break();
        writer_.push_container("> ", "> ");
        return Effect::Quote;
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL: {
        if (tables_ > 0) return Effect::None;
        separate_list();
        ListState list{node->v.element.tag == GUMBO_TAG_OL, 1};
        if (const char* start = attribute(node, "start"); list.ordered && start) {
          char* end = nullptr;
          long number = std::strtol(start, &end, 10);
          // The whole attribute must be a number from 0 to 999999999, as CommonMark allows at most
          // nine digits in a list marker. Thus "7" starts at 7, while "", "7a" and "-2" leave 1; a
          // number too large for long comes back as its limit and fails the range.
          if (end != start && *end == '\0' && number >= 0 && number < 1'000'000'000) list.next_number = number;
        }
        lists_.push_back(list);
        return Effect::List;
      }
      case GUMBO_TAG_LI: {
        if (tables_ > 0) return Effect::None;
        writer_.line_break();
        std::string marker = "- ";
        // An item outside a list gets a dash. The indent pushed below is as wide as the marker, so
        // later lines of an item marked "10. " start four columns in, under its text.
        if (!lists_.empty() && lists_.back().ordered) marker = std::to_string(lists_.back().next_number++) + ". ";
        writer_.push_container(std::string(marker.size(), ' '), marker);
        ++list_items_;
        return Effect::ListItem;
      }
      case GUMBO_TAG_TABLE:
        // Inner tables are just counted, so that close stays balanced. Rows and cells are written
        // for the outermost one alone, and the text of inner ones runs into the cell around them.
        if (tables_++ > 0) return Effect::Table;
        writer_.block_break();
        header_written_ = false;
        return Effect::Table;
      case GUMBO_TAG_TR:
        if (tables_ != 1) return Effect::None;
        writer_.line_break();
        row_cells_ = 0;
        return Effect::TableRow;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        if (tables_ != 1) return Effect::None;
        writer_.text(" ");
        writer_.markup("|");
        writer_.text(" ");
        writer_.begin_inline_only();
        writer_.begin_table_cell();
        ++row_cells_;
        return Effect::TableCell;
      default: return Effect::None;
    }
  }

  // Emphasis inside emphasis of the same kind adds nothing.
  Effect span(int& depth, Effect effect, const char* marker) {
    // The depth rises for inner elements too, because close lowers it for each of them. With a
    // strong inside a b, it goes 0, 1, 2 and back, and the markers are written at the outer
    // element alone, giving "**x**".
    if (depth++ == 0) writer_.open_span(marker, marker);
    return effect;
  }

  // A list inside a list item continues it on the next line; elsewhere it is a block.
  void separate_list() {
    // Runs when a list opens and when it closes. Both times list_items_ counts just the items
    // around the list, its own being not yet open or already closed, so the two breaks match.
    if (list_items_ > 0) {
      writer_.line_break();
    } else {
      writer_.block_break();
    }
  }

  void close(const Frame& frame) {
    switch (frame.effect) {
      case Effect::None: return;
      case Effect::Block: writer_.block_break(); return;
      case Effect::Heading:
        writer_.close_span();
        writer_.end_inline_only();
        writer_.block_break();
        return;
      case Effect::Strong: close_span(strong_); return;
      case Effect::Emphasis: close_span(emphasis_); return;
      case Effect::Strike: close_span(strike_); return;
      case Effect::Link:
        --links_;
        writer_.close_span();
        return;
      case Effect::Quote:
        writer_.pop_container();
        writer_.block_break();
        return;
      case Effect::List:
        lists_.pop_back();
        separate_list();
        return;
      case Effect::ListItem:
        --list_items_;
        writer_.pop_container();
        writer_.line_break();
        return;
      case Effect::Table:
        if (--tables_ == 0) writer_.block_break();
        return;
      case Effect::TableRow:
        // A row without cells writes nothing and does not use up the header, so the next row with
        // cells can become it.
        if (row_cells_ == 0) return;
        writer_.text(" ");
        writer_.markup("|");
        if (!header_written_) {
          // The first row is the header.
          std::string separator = "|";
          // Markdown needs this line under the header, with one column per cell: two cells give "|
          // --- | --- |".
          for (int i = 0; i < row_cells_; ++i) separator += " --- |";
          writer_.line_break();
          writer_.markup(separator);
          header_written_ = true;
        }
        return;
      case Effect::TableCell:
        writer_.end_table_cell();
        writer_.end_inline_only();
        return;
    }
  }

  void close_span(int& depth) {
    if (--depth == 0) writer_.close_span();
  }

  MarkdownWriter writer_;
  std::vector<Frame> frames_;
  std::vector<ListState> lists_;
  int strong_ = 0;
  int emphasis_ = 0;
  int strike_ = 0;
  int links_ = 0;
  int list_items_ = 0;
  int tables_ = 0;
  int row_cells_ = 0;
  bool header_written_ = false;
};

}  // namespace

std::string html_to_markdown(std::string_view html) {
  // bounded has to live until the tree is destroyed, as Gumbo's nodes keep pointers into the text
  // they were parsed from.
  std::string bounded = limit_nesting(html);
  GumboOptions options = parser_options();
  GumboOutput* output = gumbo_parse_with_options(&options, bounded.data(), bounded.size());
  std::string markdown = Converter().convert(output->root);
  destroy(output, options);
  return markdown;
}

}  // namespace postwren::html
