// The few facts of a browser's tree building that change what a page loads, kept while the
// page is tokenized, without a tree: which text is raw (script, style, textarea...),
// foreign content (svg, math) and where it ends, template contents, the document's quirks
// mode, and which start tags the tree builder drops or renames. Memory is the longest token
// and the open svg and math elements, whatever the nesting of the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "html_tokenizer.h"

namespace launcher_pack::page_check {

enum class ElementNamespace : std::uint8_t { kHtml, kSvg, kMathMl };

struct PageElement {
  const HtmlTag& tag;  // in foreign content, xlink:href and its kind under their local names
  ElementNamespace name_space = ElementNamespace::kHtml;
  bool in_template = false;  // inside a <template>'s contents, which no browser shows or loads
  // A script's or a style's text: its first run of text, with the line it starts on.
  std::optional<std::string_view> text;
  std::int64_t text_line = 0;
};

class PageElementSink {
 public:
  // Each element, in the order of the page; a script or a style once its text is known.
  virtual void Element(const PageElement& element) = 0;

 protected:
  ~PageElementSink() = default;
};

enum class DocumentMode : std::uint8_t { kNoQuirks, kLimitedQuirks, kQuirks };

// The mode a doctype puts the document in, by the Standard's lists; none is quirks.
DocumentMode ModeOfDoctype(const HtmlDoctype* doctype);

struct PageStructure {
  DocumentMode mode = DocumentMode::kQuirks;
};

// Reads a decoded page (valid UTF-8, line breaks each one LF) into `sink`, element by element.
PageStructure ReadElements(std::string_view text, PageElementSink& sink);

}  // namespace launcher_pack::page_check
