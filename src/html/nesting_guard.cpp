/*
 * Leaves out of the HTML those tags that would take the element tree past a depth or the input
 * past a number of tags, and copies the rest byte for byte. Guard makes one pass: run() finds each
 * tag, start_tag() and end_tag() apply it to stack_, a model of the elements the HTML parser would
 * have open, and drop() cuts a refused tag from the output. Only tags are cut, so the text inside
 * a refused element stays. Refused start tags are counted by name in dropped_, so that their end
 * tags go too.
 */
#include "html/nesting_guard.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "base/ascii.hpp"

namespace postwren::html {

namespace ascii = base::ascii;

namespace {

constexpr std::size_t npos = std::string_view::npos;

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The element kinds of the HTML tree builder that decide what a tag opens and closes.
constexpr std::array<std::string_view, 19> kVoid{"area",  "base",  "basefont", "bgsound", "br",    "col",    "embed",
                                                 "frame", "hr",    "image",    "img",     "input", "keygen", "link",
                                                 "meta",  "param", "source",   "track",   "wbr"};
constexpr std::array<std::string_view, 8> kRawText{"script",  "style",    "xmp",      "iframe",
                                                   "noembed", "noframes", "textarea", "title"};
constexpr std::array<std::string_view, 14> kFormatting{"a",    "b", "big",   "code",   "em",     "font", "i",
                                                       "nobr", "s", "small", "strike", "strong", "tt",   "u"};
// Elements whose closing clears the formatting elements opened inside them.
constexpr std::array<std::string_view, 7> kMarker{"applet", "caption", "marquee", "object", "td", "th", "template"};
// A search for an open element does not look past these, so a paragraph end tag inside a table
// cell leaves a paragraph outside the table open.
constexpr std::array<std::string_view, 9> kScope{"applet", "caption", "html",   "table",   "td",
                                                 "th",     "marquee", "object", "template"};
// Narrower than kScope: a td or th does not end the search, so the start of a row can close the
// row around an open cell.
constexpr std::array<std::string_view, 3> kTableScope{"html", "table", "template"};
constexpr std::array<std::string_view, 83> kSpecial{
    "address",  "applet",   "area",     "article", "aside",   "base",     "basefont",   "bgsound", "blockquote",
    "body",     "br",       "button",   "caption", "center",  "col",      "colgroup",   "dd",      "details",
    "dir",      "div",      "dl",       "dt",      "embed",   "fieldset", "figcaption", "figure",  "footer",
    "form",     "frame",    "frameset", "h1",      "h2",      "h3",       "h4",         "h5",      "h6",
    "head",     "header",   "hgroup",   "hr",      "html",    "iframe",   "img",        "input",   "keygen",
    "li",       "link",     "listing",  "main",    "marquee", "menu",     "meta",       "nav",     "noembed",
    "noframes", "noscript", "object",   "ol",      "p",       "param",    "plaintext",  "pre",     "script",
    "search",   "section",  "select",   "source",  "style",   "summary",  "table",      "tbody",   "td",
    "template", "textarea", "tfoot",    "th",      "thead",   "title",    "tr",         "track",   "ul",
    "wbr",      "xmp"};
// Start tags that close an open paragraph.
constexpr std::array<std::string_view, 38> kClosesParagraph{
    "address",  "article",    "aside",  "blockquote", "center",  "details", "dialog", "dir", "div", "dl",
    "fieldset", "figcaption", "figure", "footer",     "form",    "h1",      "h2",     "h3",  "h4",  "h5",
    "h6",       "header",     "hgroup", "hr",         "main",    "menu",    "nav",    "ol",  "p",   "pre",
    "section",  "summary",    "table",  "ul",         "listing", "li",      "dd",     "dt"};
constexpr std::array<std::string_view, 6> kHeading{"h1", "h2", "h3", "h4", "h5", "h6"};
constexpr std::array<std::string_view, 5> kTableSection{"table", "tbody", "thead", "tfoot", "tr"};
// HTML elements that end SVG or MathML content.
constexpr std::array<std::string_view, 44> kBreakout{
    "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
    "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
    "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
    "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};
// Foreign elements inside which tags are HTML again.
constexpr std::array<std::string_view, 9> kIntegrationPoint{
    "foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"};

// One open element of the model. A foreign entry, one from SVG or MathML, never matches an HTML
// name in find().
struct Entry {
  std::string name;
  std::string signature;  // the attributes, for formatting elements
  bool foreign = false;
  bool formatting = false;
};

struct Tag {
  std::string name;
  std::string_view attributes;
  bool self_closing = false;
  std::size_t end = npos;  // just past the closing ">"; npos when the input ends inside the tag
};

class Guard {
 public:
  Guard(std::string_view html, NestingLimits limits) : in_(html), limits_(limits) {}

  std::string run() {
    while (pos_ < in_.size()) {
      std::size_t lt = in_.find('<', pos_);
      if (lt == npos || lt + 1 >= in_.size()) break;
      char next = in_[lt + 1];
      if (next == '!') {
        pos_ = skip_declaration(lt);
      } else if (next == '?') {
        pos_ = past('>', lt + 2);
      } else if (next == '/') {
        if (lt + 2 < in_.size() && ascii::is_alpha(in_[lt + 2])) {
          Tag tag = read_tag(lt + 2);
          // An unfinished tag reaches to the end of the input, so no tag can follow it; the final
          // append copies it unchanged.
          if (tag.end == npos) break;
          pos_ = tag.end;
          end_tag(tag, lt);
        } else {
          pos_ = past('>', lt + 2);
        }
      } else if (ascii::is_alpha(next)) {
        Tag tag = read_tag(lt + 1);
        if (tag.end == npos) break;
        // Set before the handler runs, because start_tag() may move pos_ further, past raw text.
        pos_ = tag.end;
        start_tag(tag, lt);
      } else {
        pos_ = lt + 1;
      }
    }
    // drop() sets copied_ to the end of a tag, so 0 means that nothing was cut.
    if (copied_ == 0) return std::string(in_);
    out_.append(in_.substr(copied_));
    return std::move(out_);
  }

 private:
  // Tokenizing, as the HTML tokenizer splits tags, comments and declarations.

  std::size_t past(char c, std::size_t from) const {
    std::size_t at = in_.find(c, from);
    return at == npos ? in_.size() : at + 1;
  }

  std::size_t skip_declaration(std::size_t lt) const {
    std::string_view rest = in_.substr(lt);
    if (rest.starts_with("<!--")) {
      // These two short forms are complete comments; a search for the usual end would run on over
      // the tags behind them.
      if (rest.substr(4).starts_with(">")) return lt + 5;
      if (rest.substr(4).starts_with("->")) return lt + 6;
      // npos is the largest value, so min() picks whichever end comes first and gives npos only
      // when both are absent.
      std::size_t end = std::min(in_.find("-->", lt + 4), in_.find("--!>", lt + 4));
      if (end == npos) return in_.size();
      return in_[end + 2] == '!' ? end + 4 : end + 3;
    }
    // Outside foreign content the same text is a bogus comment that ends at the first ">".
    if (foreign_context() && rest.starts_with("<![CDATA[")) {
      std::size_t end = in_.find("]]>", lt + 9);
      return end == npos ? in_.size() : end + 3;
    }
    return past('>', lt + 2);
  }

  // Starts at the first letter of the name. A return that does not go through finish() leaves end
  // at npos, the sign of an unfinished tag.
  Tag read_tag(std::size_t name_start) const {
    Tag tag;
    std::size_t i = name_start;
    const std::size_t n = in_.size();
    while (i < n && !ascii::is_whitespace(in_[i]) && in_[i] != '/' && in_[i] != '>') {
      tag.name.push_back(ascii::to_lower(in_[i++]));
    }
    const std::size_t attributes_start = i;
    auto finish = [&](std::size_t attributes_end, std::size_t end) {
      tag.attributes = in_.substr(attributes_start, attributes_end - attributes_start);
      tag.end = end;
      return tag;
    };
    while (i < n) {
      char c = in_[i];
      if (ascii::is_whitespace(c)) {
        ++i;
      } else if (c == '>') {
        return finish(i, i + 1);
      } else if (c == '/') {
        if (i + 1 < n && in_[i + 1] == '>') {
          tag.self_closing = true;
          return finish(i, i + 2);
        }
        ++i;
      } else {
        // An attribute: its name (which may begin with "="), then an optional value.
        ++i;
        while (i < n && !ascii::is_whitespace(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '=') ++i;
        while (i < n && ascii::is_whitespace(in_[i])) ++i;
        if (i < n && in_[i] == '=') {
          ++i;
          while (i < n && ascii::is_whitespace(in_[i])) ++i;
          // A quoted value may contain ">" without ending the tag. An unquoted one keeps its
          // slashes: in a tag that ends in "href=x/>" the value is "x/" and the tag is not
          // self-closing.
          if (i < n && (in_[i] == '"' || in_[i] == '\'')) {
            std::size_t close = in_.find(in_[i], i + 1);
            if (close == npos) return tag;
            i = close + 1;
          } else {
            while (i < n && !ascii::is_whitespace(in_[i]) && in_[i] != '>') ++i;
          }
        }
      }
    }
    return tag;
  }

  // Where the text of a raw-text element ends: its end tag, or the end of the input.
  std::size_t raw_text_end(std::size_t from, std::string_view name) const {
    // The result is the start of the end tag, not the place behind it, so run() reads that tag
    // next like any other.
    for (std::size_t i = in_.find("</", from); i != npos; i = in_.find("</", i + 2)) {
      std::size_t after = i + 2 + name.size();
      if (after > in_.size()) break;
      const bool same = ascii::starts_with_ignoring_case(in_.substr(i + 2), name);
      // The character after the name must end it, so an end tag named "scripts" does not end a
      // script element.
      if (same && (after == in_.size() || ascii::is_whitespace(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        return i;
      }
    }
    return in_.size();
  }

  // The model of the open elements.

  bool foreign_context() const {
    // Only the innermost element counts: a p inside foreignobject inside svg is in HTML content
    // again.
    return !stack_.empty() && stack_.back().foreign && !one_of(stack_.back().name, kIntegrationPoint);
  }

  template <class Match, class Stop>
  std::size_t find(Match match, Stop stop) const {
    // Goes from the innermost element outwards. The match is tested before the stop, so a name
    // that is itself in the stop list can be found, as "table" is with kTableScope.
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (!stack_[i].foreign && match(stack_[i].name)) return i;
      if (stop(stack_[i])) return npos;
    }
    return npos;
  }

  static auto named(std::string_view name) {
    return [name](const std::string& n) { return n == name; };
  }
  template <std::size_t N>
  static auto stops_at(const std::array<std::string_view, N>& names, std::string_view also = {}) {
    return [&names, also](const Entry& e) {
      return e.foreign || one_of(e.name, names) || (!also.empty() && e.name == also);
    };
  }
  static bool special(const Entry& e) { return e.foreign || one_of(e.name, kSpecial); }

  // Closes the element at `index` and everything above it. Formatting elements above
  // it stay in the parser's list of active formatting elements and are reopened by
  // what follows (at most three alike), unless a marker element between clears them.
  void close_from(std::size_t index) {
    // Lets callers pass the result of find() straight in, found or not.
    if (index == npos) return;
    // With p, b and i open, closing p leaves b and i open, so the depth falls from 3 to 2 and not
    // to 0.
    std::vector<Entry> reopened;
    for (std::size_t j = index; j < stack_.size(); ++j) {
      if (!stack_[j].foreign && one_of(stack_[j].name, kMarker)) break;
      if (j > index && stack_[j].formatting) reopened.push_back(std::move(stack_[j]));
    }
    stack_.resize(index);
    for (auto& entry : reopened) {
      // Counted again after each push: five equal b elements above a closed p come back as three.
      if (alike_open(entry) < 3) stack_.push_back(std::move(entry));
    }
  }

  std::size_t alike_open(const Entry& entry) const {
    std::size_t count = 0;
    for (std::size_t i = stack_.size(); i-- > 0;) {
      const Entry& e = stack_[i];
      if (!e.foreign && one_of(e.name, kMarker)) break;
      if (e.formatting && e.name == entry.name && e.signature == entry.signature) ++count;
    }
    return count;
  }

  // The end of a formatting element: closed when nothing but formatting elements lies
  // above it; with a block above it, the parser moves the block instead and the depth
  // stays.
  void close_formatting(std::string_view name) {
    std::size_t index = find(named(name), stops_at(kMarker));
    if (index == npos) return;
    for (std::size_t j = index + 1; j < stack_.size(); ++j) {
      if (special(stack_[j])) return;
    }
    close_from(index);
  }

  void close_implied(const std::string& name) {
    // All of this must run before open() pushes the new element, or the search for an li would
    // find the new li itself.
    if (one_of(name, kClosesParagraph)) close_from(find(named("p"), stops_at(kScope, "button")));
    auto list_stop = [](const Entry& e) {
      // A nested list ends the search: with ul, li, ul, li open, a new li closes the inner li
      // only.
      return special(e) && e.name != "address" && e.name != "div" && e.name != "p";
    };
    if (name == "li") close_from(find(named("li"), list_stop));
    if (name == "dd" || name == "dt") {
      close_from(find([](const std::string& n) { return n == "dd" || n == "dt"; }, list_stop));
    }
    if (one_of(name, kHeading) && !stack_.empty() && one_of(stack_.back().name, kHeading)) stack_.pop_back();
    if (name == "td" || name == "th") {
      // The "table" in kTableScope keeps a cell of an inner table from closing the cell around
      // that table.
      close_from(find([](const std::string& n) { return n == "td" || n == "th"; }, stops_at(kTableScope)));
    }
    if (name == "tr") close_from(find(named("tr"), stops_at(kTableScope)));
    if (name == "tbody" || name == "thead" || name == "tfoot") {
      close_from(find([](const std::string& n) { return n == "tbody" || n == "thead" || n == "tfoot"; },
                      stops_at(kTableScope)));
    }
    // A table directly inside table structure replaces the open table; inside a td it nests, as
    // the top of the stack is then the cell.
    if (name == "table" && !stack_.empty() && one_of(stack_.back().name, kTableSection)) {
      close_from(find(named("table"), stops_at(kTableScope)));
    }
    if ((name == "option" || name == "optgroup") && !stack_.empty() && stack_.back().name == "option")
      stack_.pop_back();
    // Comes after the option step, which may just have uncovered the optgroup.
    if (name == "optgroup" && !stack_.empty() && stack_.back().name == "optgroup") stack_.pop_back();
    if (name == "a" || name == "nobr") close_formatting(name);
    if (name == "button" || name == "select") close_from(find(named(name), stops_at(kScope)));
  }

  // Leaves the tag out of the output.
  void drop(std::size_t from, std::size_t to) {
    // Calls come in input order, so `from` is never below copied_. With nothing cut before, a tag
    // at 10 to 15 copies bytes 0 to 9, and copying resumes at 15.
    out_.append(in_.substr(copied_, from - copied_));
    copied_ = to;
  }

  // Whether the tag may go to the parser: within the tag budget and, for a tag that
  // opens an element, within the depth.
  bool admit(const Tag& tag, std::size_t lt, bool opens) {
    // Admitted start and end tags both count towards max_elements, but only tags that open an
    // element face the depth test. With max_depth 2 and two elements open, a third div is cut
    // while an img passes.
    if (tags_ >= limits_.max_elements || (opens && stack_.size() >= limits_.max_depth)) {
      drop(lt, tag.end);
      // Without this count the end tag of a refused div would close an open div further out.
      if (opens) ++dropped_[tag.name];
      return false;
    }
    ++tags_;
    return true;
  }

  void open(const Tag& tag, bool foreign) {
    bool formatting = !foreign && one_of(tag.name, kFormatting);
    stack_.push_back(Entry{tag.name, formatting ? std::string(tag.attributes) : std::string(), foreign, formatting});
  }

  bool breaks_out(const Tag& tag) const {
    if (tag.name == "font") {
      return tag.attributes.find("color") != npos || tag.attributes.find("face") != npos ||
             tag.attributes.find("size") != npos;
    }
    return one_of(tag.name, kBreakout);
  }

  void start_tag(const Tag& tag, std::size_t lt) {
    const std::string& name = tag.name;
    const bool in_foreign = foreign_context();
    // Tested before the raw-text names: a title inside svg is an ordinary foreign element, whose
    // content is markup.
    if ((in_foreign && !breaks_out(tag)) || name == "svg" || name == "math") {
      // The slash closes an element only in foreign content. For HTML elements the kVoid list
      // decides below, whatever the slash says.
      bool opens = !tag.self_closing;
      if (admit(tag, lt, opens) && opens) open(tag, true);
      return;
    }
    if (one_of(name, kRawText)) {
      ++tags_;  // never left out: its text would be read as markup
      // Raw-text elements never go on the stack: whatever looks like a tag inside them is skipped,
      // and their end tag finds nothing to close.
      pos_ = raw_text_end(pos_, name);
      return;
    }
    if (name == "plaintext") {
      pos_ = in_.size();
      return;
    }
    if (name == "html" || name == "head" || name == "body") return;
    bool opens = !one_of(name, kVoid);
    // A refused tag returns before the foreign elements are popped, so the model changes only for
    // tags the parser will see.
    if (!admit(tag, lt, opens)) return;
    while (in_foreign && foreign_context()) stack_.pop_back();
    if (opens) {
      close_implied(name);
      open(tag, false);
    }
  }

  void end_tag(const Tag& tag, std::size_t lt) {
    const std::string& name = tag.name;
    // With three nested div tags and the third refused, the first end tag is cut and the other two
    // close the two open elements.
    if (auto it = dropped_.find(name); it != dropped_.end() && it->second > 0) {
      --it->second;
      drop(lt, tag.end);
      return;
    }
    if (tags_ >= limits_.max_elements) {
      drop(lt, tag.end);
      return;
    }
    ++tags_;
    if (!stack_.empty() && stack_.back().foreign) {
      // Looks only through the unbroken run of foreign elements at the top; with no match there,
      // the HTML rules below decide.
      for (std::size_t i = stack_.size(); i-- > 0 && stack_[i].foreign;) {
        if (stack_[i].name == name) {
          close_from(i);
          return;
        }
      }
    }
    if (name == "br" || name == "html" || name == "head" || name == "body") return;
    if (name == "p") return close_from(find(named("p"), stops_at(kScope, "button")));
    if (name == "li") {
      return close_from(find(named("li"), [](const Entry& e) {
        return e.foreign || one_of(e.name, kScope) || e.name == "ol" || e.name == "ul";
      }));
    }
    if (one_of(name, kHeading)) {
      // Any open heading matches, so an h1 end tag closes an open h2.
      return close_from(find([](const std::string& n) { return one_of(n, kHeading); }, stops_at(kScope)));
    }
    if (one_of(name, kFormatting)) return close_formatting(name);
    if (one_of(name, kTableSection) || name == "td" || name == "th" || name == "caption") {
      return close_from(find(named(name), stops_at(kTableScope)));
    }
    if (one_of(name, kSpecial)) return close_from(find(named(name), stops_at(kScope)));
    // Any other end tag closes the nearest element of its name unless a special
    // element comes first.
    close_from(find(named(name), special));
  }

  std::string_view in_;
  NestingLimits limits_;
  std::size_t pos_ = 0;
  std::string out_;
  // Everything in in_ before this offset is either in out_ or cut.
  std::size_t copied_ = 0;
  std::size_t tags_ = 0;
  std::vector<Entry> stack_;
  // Refused start tags by name whose end tags have not come yet.
  std::unordered_map<std::string, std::size_t> dropped_;
};

}  // namespace

// The Guard only views `html` and lives for this one call; the result is a string of its own.
std::string limit_nesting(std::string_view html, NestingLimits limits) { return Guard(html, limits).run(); }

}  // namespace postwren::html
