// The tool's reader of pages held to gumbo's HTML5 parser on any bytes: the same references,
// with the same use, each counted once, and the same ids. Once: a formatting element left
// open (<a href>, <b style>) is cloned, attributes and all, where the tree builder
// reconstructs it inside a later block, and a clone names nothing its original did not. Compared are pages that are valid UTF-8 and declare
// it (gumbo reads every page as UTF-8) and that have none of the elements where the tool
// follows the HTML Standard where gumbo does not or reads less of the tree (noscript read
// as a browser that runs scripts reads it, frames outside a frameset, a base in a template
// or in svg, svg and math, tables, select, html, head, body and form), nor a control
// character or a noncharacter, which gumbo replaces with U+FFFD and the Standard keeps, nor
// a tag with two attributes of one name: gumbo drops the second but runs its name on into
// the next attribute's; nor a CR, which gumbo does not always read as the LF it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gumbo_page_reader.h"
#include "html_tokenizer.h"
#include "page_reader.h"
#include "utf8.h"

namespace {

using launcher_pack::page_check::PageFacts;

bool MentionsAny(std::string_view bytes, std::initializer_list<std::string_view> words) {
  std::string lowered(bytes);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

bool HasControlOrNoncharacter(std::string_view text) {
  while (!text.empty()) {
    const launcher_pack::Utf8Character character = launcher_pack::DecodeUtf8(text);
    const char32_t c = character.code_point;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || (c >= 0x7F && c <= 0x9F) ||
        (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) {
      return true;
    }
    text.remove_prefix(character.length);
  }
  return false;
}

bool HasDuplicateAttribute(std::string_view page) {
  struct Duplicates : launcher_pack::page_check::HtmlTokenSink {
    void StartTag(const launcher_pack::page_check::HtmlTag& tag) override { found = found || tag.dropped_duplicate; }
    void EndTag(const launcher_pack::page_check::HtmlTag& tag) override { found = found || tag.dropped_duplicate; }
    void Text(std::string_view, std::int64_t) override {}
    bool found = false;
  } duplicates;
  launcher_pack::page_check::HtmlTokenizer tokenizer(page);
  tokenizer.Run(duplicates);
  return duplicates.found;
}

std::vector<std::tuple<std::string, int>> Sorted(const PageFacts& facts) {
  std::vector<std::tuple<std::string, int>> references;
  for (const auto& reference : facts.references) references.emplace_back(reference.url, static_cast<int>(reference.use));
  std::sort(references.begin(), references.end());
  references.erase(std::unique(references.begin(), references.end()), references.end());
  return references;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher_pack::page_check;
  const std::string page = "<meta charset=utf-8>" + std::string(reinterpret_cast<const char*>(data), size);
  const PageFacts ours = ReadPage(page);
  const PageFacts gumbo = oracle::ReadPageWithGumbo(page);
  if (!launcher_pack::IsValidUtf8(page) || HasControlOrNoncharacter(page) || page.find('\r') != std::string::npos ||
      MentionsAny(page, {"noscript", "frame", "template", "base", "svg", "math", "table", "select", "html", "head",
                         "body", "form", "<t", "<c"}) ||
      HasDuplicateAttribute(page)) {
    return 0;
  }
  if (Sorted(ours) != Sorted(gumbo) || ours.ids != gumbo.ids) {
    std::fprintf(stderr, "the readers differ: %zu references against gumbo's %zu, %zu ids against %zu\n",
                 ours.references.size(), gumbo.references.size(), ours.ids.size(), gumbo.ids.size());
    std::abort();
  }
  return 0;
}
