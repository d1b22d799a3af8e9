#include "page_reader.h"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "style_sheet.h"

namespace launcher_pack::page_check {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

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

const GumboAttribute* Attribute(const GumboElement& element, const char* name) {
  return gumbo_get_attribute(&element.attributes, name);
}

std::int64_t LineOf(const GumboAttribute& attribute) { return static_cast<std::int64_t>(attribute.value_start.line); }

enum class LinkRole { kResource, kLink, kNone };

// What a <link> does, by its rel: loads a resource with the page, names a page to follow,
// or (canonical, preconnect) names an address that no browser opens from a disc.
LinkRole RoleOfLink(std::string_view rel) {
  std::string word;
  const std::string lowered = Lowered(rel) + " ";
  bool none = false;
  for (const char c : lowered) {
    if (!IsSpace(c)) {
      word += c;
      continue;
    }
    if (word == "stylesheet" || word == "icon" || word == "preload" || word == "modulepreload" ||
        word == "prefetch" || word == "manifest" || word == "apple-touch-icon" ||
        word == "apple-touch-icon-precomposed" || word == "mask-icon") {
      return LinkRole::kResource;
    }
    if (word == "canonical" || word == "dns-prefetch" || word == "preconnect") none = true;
    word.clear();
  }
  return none ? LinkRole::kNone : LinkRole::kLink;
}

bool IsScriptType(std::string_view type) {
  const std::string lowered = Lowered(TrimmedView(type));
  return lowered.empty() || lowered == "text/javascript" || lowered == "application/javascript" ||
         lowered == "module" || lowered == "text/ecmascript" || lowered == "application/ecmascript" ||
         lowered == "text/jscript" || lowered == "application/x-javascript";
}

// The first child text of an element, with its line: a script's or a style's source.
std::optional<std::pair<std::string_view, std::int64_t>> ElementText(const GumboNode& node) {
  const GumboVector& children = node.v.element.children;
  for (unsigned index = 0; index < children.length; ++index) {
    const auto* child = static_cast<const GumboNode*>(children.data[index]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
      return std::make_pair(std::string_view(child->v.text.text), static_cast<std::int64_t>(child->v.text.start_pos.line));
    }
  }
  return std::nullopt;
}

class PageWalk {
 public:
  explicit PageWalk(PageFacts& facts) : facts_(facts) {}

  void Element(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    if (const GumboAttribute* id = Attribute(element, "id"); id != nullptr && id->value[0] != '\0') {
      facts_.ids.emplace_back(id->value);
    }
    if (const GumboAttribute* style = Attribute(element, "style")) Style(style->value, LineOf(*style));
    switch (element.tag) {
      case GUMBO_TAG_A:
        if (const GumboAttribute* name = Attribute(element, "name"); name != nullptr && name->value[0] != '\0') {
          facts_.ids.emplace_back(name->value);
        }
        Add(element, "href", ReferenceUse::kLink);
        break;
      case GUMBO_TAG_AREA:
        Add(element, "href", ReferenceUse::kLink);
        break;
      case GUMBO_TAG_IMG:
      case GUMBO_TAG_SOURCE:
        Add(element, "src", ReferenceUse::kResource);
        AddSrcset(element);
        break;
      case GUMBO_TAG_SCRIPT:
        Script(node);
        break;
      case GUMBO_TAG_LINK:
        if (const GumboAttribute* rel = Attribute(element, "rel")) {
          const LinkRole role = RoleOfLink(rel->value);
          if (role != LinkRole::kNone) {
            Add(element, "href", role == LinkRole::kResource ? ReferenceUse::kResource : ReferenceUse::kLink);
          }
        } else {
          Add(element, "href", ReferenceUse::kLink);
        }
        break;
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_FRAME:
        Add(element, "src", ReferenceUse::kFrame);
        break;
      case GUMBO_TAG_OBJECT:
        Add(element, "data", ReferenceUse::kResource);
        break;
      case GUMBO_TAG_VIDEO:
        Add(element, "src", ReferenceUse::kResource);
        Add(element, "poster", ReferenceUse::kResource);
        break;
      case GUMBO_TAG_EMBED:
      case GUMBO_TAG_AUDIO:
      case GUMBO_TAG_TRACK:
        Add(element, "src", ReferenceUse::kResource);
        break;
      case GUMBO_TAG_BASE:
        if (const GumboAttribute* href = Attribute(element, "href"); href != nullptr && !facts_.base) {
          facts_.base = PageReference{href->value, LineOf(*href), ReferenceUse::kLink};
        }
        break;
      case GUMBO_TAG_META:
        Meta(element);
        break;
      case GUMBO_TAG_STYLE:
        if (const auto text = ElementText(node)) Style(text->first, text->second);
        break;
      default:
        break;
    }
  }

 private:
  void Add(const GumboElement& element, const char* name, ReferenceUse use) {
    if (const GumboAttribute* attribute = Attribute(element, name)) {
      facts_.references.push_back({attribute->value, LineOf(*attribute), use});
    }
  }

  void AddSrcset(const GumboElement& element) {
    if (const GumboAttribute* srcset = Attribute(element, "srcset")) {
      for (std::string& url : SrcsetUrls(srcset->value)) {
        facts_.references.push_back({std::move(url), LineOf(*srcset), ReferenceUse::kResource});
      }
    }
  }

  void Style(std::string_view css, std::int64_t line) {
    for (StyleReference& reference : StyleSheetReferences(css, line)) {
      facts_.references.push_back({std::move(reference.url), reference.line, ReferenceUse::kResource});
    }
  }

  void Script(const GumboNode& node) {
    const GumboElement& element = node.v.element;
    const GumboAttribute* type = Attribute(element, "type");
    const std::string kind = type == nullptr ? std::string() : Lowered(TrimmedView(type->value));
    if (kind == "importmap") {
      facts_.import_maps.push_back(static_cast<std::int64_t>(type->value_start.line));
      return;
    }
    if (!IsScriptType(kind)) return;  // a data block, never run
    if (Attribute(element, "src") != nullptr) {
      Add(element, "src", kind == "module" ? ReferenceUse::kModuleScript : ReferenceUse::kResource);
      return;
    }
    if (const auto text = ElementText(node)) {
      for (LocalRead& read : LocalFileReads(text->first, text->second)) facts_.local_reads.push_back(std::move(read));
    }
  }

  void Meta(const GumboElement& element) {
    if (Attribute(element, "charset") != nullptr) facts_.declares_encoding = true;
    const GumboAttribute* equiv = Attribute(element, "http-equiv");
    const GumboAttribute* content = Attribute(element, "content");
    if (equiv == nullptr || content == nullptr) return;
    const std::string kind = Lowered(TrimmedView(equiv->value));
    if (kind == "content-type" && Lowered(content->value).find("charset") != std::string::npos) {
      facts_.declares_encoding = true;
    } else if (kind == "refresh") {
      if (auto url = RefreshUrl(content->value)) {
        facts_.references.push_back({std::move(*url), LineOf(*content), ReferenceUse::kLink});
      }
    }
  }

  PageFacts& facts_;
};

std::int64_t FirstNonAsciiLine(std::string_view bytes) {
  std::int64_t line = 1;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return line;
    if (c == '\n') ++line;
  }
  return 0;
}

}  // namespace

std::vector<std::string> SrcsetUrls(std::string_view srcset) {
  std::vector<std::string> urls;
  std::size_t at = 0;
  while (at < srcset.size()) {
    while (at < srcset.size() && (IsSpace(srcset[at]) || srcset[at] == ',')) ++at;
    if (at >= srcset.size()) break;
    const std::size_t begin = at;
    while (at < srcset.size() && !IsSpace(srcset[at])) ++at;
    std::string_view url = srcset.substr(begin, at - begin);
    const bool ended_by_comma = url.ends_with(',');
    while (url.ends_with(',')) url.remove_suffix(1);
    if (!url.empty()) urls.emplace_back(url);
    if (ended_by_comma) continue;
    // The descriptors, up to the comma outside parentheses.
    int depth = 0;
    while (at < srcset.size() && !(srcset[at] == ',' && depth == 0)) {
      if (srcset[at] == '(') ++depth;
      if (srcset[at] == ')' && depth > 0) --depth;
      ++at;
    }
  }
  return urls;
}

std::optional<std::string> RefreshUrl(std::string_view content) {
  std::size_t at = 0;
  while (at < content.size() && IsSpace(content[at])) ++at;
  while (at < content.size() && ((content[at] >= '0' && content[at] <= '9') || content[at] == '.')) ++at;
  while (at < content.size() && IsSpace(content[at])) ++at;
  if (at < content.size() && (content[at] == ';' || content[at] == ',')) ++at;
  while (at < content.size() && IsSpace(content[at])) ++at;
  if (at >= content.size()) return std::nullopt;
  std::string_view rest = content.substr(at);
  if (rest.size() >= 3 && Lowered(rest.substr(0, 3)) == "url") {
    std::size_t after = 3;
    while (after < rest.size() && IsSpace(rest[after])) ++after;
    if (after < rest.size() && rest[after] == '=') {
      ++after;
      while (after < rest.size() && IsSpace(rest[after])) ++after;
      rest = rest.substr(after);
    }
  }
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    const char quote = rest.front();
    rest.remove_prefix(1);
    rest = rest.substr(0, rest.find(quote));
  }
  rest = TrimmedView(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

PageFacts ReadPage(std::string_view html) {
  PageFacts facts;
  facts.declares_encoding = html.starts_with("\xEF\xBB\xBF") || html.starts_with("\xFE\xFF") || html.starts_with("\xFF\xFE");
  facts.first_non_ascii_line = FirstNonAsciiLine(html);

  thread_local ParseArena arena;
  const ArenaReset reset(arena);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the page's own HTML faults are no business of this check
  options.allocator = ArenaAllocate;
  options.deallocator = ArenaFree;
  options.userdata = &arena;
  // The tree lives in the arena: the reset frees it, without a walk over its nodes.
  const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  if (output == nullptr) return facts;

  PageWalk walk(facts);
  // Iterative: a page nested thousands deep must not exhaust the stack.
  std::vector<const GumboNode*> pending{output->root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    walk.Element(*node);
    const GumboVector& children = node->v.element.children;
    for (unsigned index = children.length; index > 0; --index) {
      pending.push_back(static_cast<const GumboNode*>(children.data[index - 1]));
    }
  }
  std::sort(facts.ids.begin(), facts.ids.end());
  facts.ids.erase(std::unique(facts.ids.begin(), facts.ids.end()), facts.ids.end());
  return facts;
}

}  // namespace launcher_pack::page_check
