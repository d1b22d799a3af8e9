// What the page check takes from the elements of a page, whichever reader met them: the
// references and what the page does with each, the ids, the base, import maps and the
// scripts' reads of local files.
#pragma once

#include <string_view>

#include "html_structure.h"
#include "page_reader.h"

namespace launcher_pack::page_check {

class PageWalk : public PageElementSink {
 public:
  explicit PageWalk(PageFacts& facts) : facts_(facts) {}
  void Element(const PageElement& element) override;

 private:
  void Add(const HtmlTag& tag, std::string_view name, ReferenceUse use);
  void AddSrcset(const HtmlTag& tag);
  void Style(std::string_view css, std::int64_t line);
  void Script(const PageElement& element);
  void ScriptText(const PageElement& element);
  void Svg(const PageElement& element);
  void Meta(const HtmlTag& tag);

  PageFacts& facts_;
};

// The facts of the page's bytes themselves: a byte order mark, the first line with a byte
// that is not ASCII.
PageFacts FactsOfBytes(std::string_view bytes);

// Each id once, sorted, after the last element, with the document's mode known.
void FinishIds(PageFacts& facts);

}  // namespace launcher_pack::page_check
