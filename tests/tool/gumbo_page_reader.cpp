#include "gumbo_page_reader.h"

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "page_walk.h"

namespace launcher_pack::page_check::oracle {
namespace {

// The parser's memory for one page: taken from large blocks and given back all at once when
// the page is done. The parser makes millions of small allocations; from malloc, on every
// core at once, they cost more than the parse itself.
class ParseArena {
 public:
  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  void* Allocate(std::size_t size) {
    size = (size + 15) & ~std::size_t{15};
    if (size > kBlockSize / 4) {
      large_.emplace_back(new std::byte[size]);
      return large_.back().get();
    }
    if (blocks_.empty() || used_ + size > kBlockSize) {
      if (++current_ >= blocks_.size()) {
        blocks_.emplace_back(new std::byte[kBlockSize]);
        current_ = blocks_.size() - 1;
      }
      used_ = 0;
    }
    void* memory = blocks_[current_].get() + used_;
    used_ += size;
    return memory;
  }

  // Everything given out is free again; a few blocks stay for the next page.
  void Reset() {
    large_.clear();
    if (blocks_.size() > kBlocksKept) blocks_.resize(kBlocksKept);
    current_ = static_cast<std::size_t>(-1);
    used_ = kBlockSize;
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  static constexpr std::size_t kBlocksKept = 8;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::vector<std::unique_ptr<std::byte[]>> large_;
  std::size_t current_ = static_cast<std::size_t>(-1);
  std::size_t used_ = kBlockSize;
};

void* ArenaAllocate(void* arena, std::size_t size) { return static_cast<ParseArena*>(arena)->Allocate(size); }
void ArenaFree(void*, void*) {}

// Hands the arena back when the page is done, on every path.
class ArenaReset {
 public:
  explicit ArenaReset(ParseArena& arena) : arena_(arena) {}
  ArenaReset(const ArenaReset&) = delete;
  ArenaReset& operator=(const ArenaReset&) = delete;
  ~ArenaReset() { arena_.Reset(); }

 private:
  ParseArena& arena_;
};

// An element of gumbo's tree as the walk takes it: its tag, and a script's or a style's
// first text.
void WalkElement(const GumboNode& node, bool in_template, PageWalk& walk) {
  const GumboElement& element = node.v.element;
  HtmlTag tag;
  tag.name = gumbo_normalized_tagname(element.tag);
  if (element.tag == GUMBO_TAG_UNKNOWN) {
    // SVG's use and image, among others, are no tags of gumbo's own: their names as written,
    // in lower case, as the tokenizer gives them.
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    tag.name.assign(original.data, original.length);
    for (char& c : tag.name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  tag.line = static_cast<std::int64_t>(element.start_pos.line);
  for (unsigned index = 0; index < element.attributes.length; ++index) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[index]);
    tag.attributes.push_back({attribute->name, attribute->value, static_cast<std::int64_t>(attribute->value_start.line)});
  }
  const ElementNamespace name_space = element.tag_namespace == GUMBO_NAMESPACE_SVG      ? ElementNamespace::kSvg
                                      : element.tag_namespace == GUMBO_NAMESPACE_MATHML ? ElementNamespace::kMathMl
                                                                                         : ElementNamespace::kHtml;
  PageElement page_element{tag, name_space, in_template, std::nullopt, 0};
  for (unsigned index = 0; index < element.children.length; ++index) {
    const auto* child = static_cast<const GumboNode*>(element.children.data[index]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
      page_element.text = std::string_view(child->v.text.text);
      page_element.text_line = static_cast<std::int64_t>(child->v.text.start_pos.line);
      break;
    }
  }
  walk.Element(page_element);
}

}  // namespace

PageFacts ReadPageWithGumbo(std::string_view html) { return ReadGumboPage(html).facts; }

GumboPage ReadGumboPage(std::string_view html) {
  GumboPage page;
  page.facts = FactsOfBytes(html);
  PageFacts& facts = page.facts;
  thread_local ParseArena arena;
  const ArenaReset reset(arena);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the page's own HTML faults are no business of this check
  options.allocator = ArenaAllocate;
  options.deallocator = ArenaFree;
  options.userdata = &arena;
  // The tree lives in the arena: the reset frees it, without a walk over its nodes.
  const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  if (output == nullptr) return page;

  const GumboDocument& document = output->document->v.document;
  if (document.has_doctype && document.public_identifier != nullptr) page.public_identifier = document.public_identifier;
  facts.quirks = document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
  PageWalk walk(facts);
  // Iterative: a page nested thousands deep must not exhaust the stack.
  std::vector<std::pair<const GumboNode*, bool>> pending{{output->root, false}};
  while (!pending.empty()) {
    const auto [node, in_template] = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    WalkElement(*node, in_template, walk);
    const GumboVector& children = node->v.element.children;
    for (unsigned index = children.length; index > 0; --index) {
      pending.emplace_back(static_cast<const GumboNode*>(children.data[index - 1]),
                           in_template || node->type == GUMBO_NODE_TEMPLATE);
    }
  }
  PageFacts in_quirks_mode;
  in_quirks_mode.quirks = true;
  in_quirks_mode.names = facts.names;
  FinishIds(in_quirks_mode);
  page.names_in_quirks_mode = std::move(in_quirks_mode.quirks_names);
  FinishIds(facts);
  return page;
}

}  // namespace launcher_pack::page_check::oracle
