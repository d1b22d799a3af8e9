/*
 * Turns the bytes of one page into a PageFacts. ReadPage takes what only the raw bytes show,
 * decodes them, and hands the text to ReadElements with a PageWalk that adds to the same
 * PageFacts. For an element outside templates, Element picks the attributes or text that matter by
 * tag name, and SVG elements go through Svg instead. Scripts, style sheets, srcset lists and
 * refresh contents have their own scanners, whose results land in the same vectors. FinishIds must
 * come last, once the names and the quirks flag are known, because it moves the names into the
 * ids.
 */
#include "page_reader.h"

#include <algorithm>
#include <cstddef>

#include "html_structure.h"
#include "page_encoding.h"
#include "page_walk.h"
#include "style_sheet.h"

namespace launcher_pack::page_check {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 character pass through
// as they are.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// The result points into the caller's text and lives no longer than that text does; callers here
// copy it through Lowered or into a string at once.
std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

enum class LinkRole { kResource, kRelation, kNone };

// What a <link> does, by its rel: loads a resource with the page (the Standard's external
// resources that fetch a file, and the icons browsers take by other names), names a related
// page (next, alternate, help...) that no browser loads with it, or (canonical, preconnect,
// pingback) names an address that no browser opens from a disc.
LinkRole RoleOfLink(std::string_view rel) {
  std::string word;
  // The added space ends the last word, so the loop needs no second check after it; an empty rel
  // gives only empty words and comes out as kRelation.
  const std::string lowered = Lowered(rel) + " ";
  bool none = false;
  for (const char c : lowered) {
    if (!IsSpace(c)) {
      word += c;
      continue;
    }
    // A resource word decides at once, whatever stands around it: "alternate stylesheet" and
    // "preconnect stylesheet" are both kResource.
    if (word == "stylesheet" || word == "icon" || word == "preload" || word == "modulepreload" ||
        word == "prefetch" || word == "manifest" || word == "apple-touch-icon" ||
        word == "apple-touch-icon-precomposed" || word == "mask-icon") {
      return LinkRole::kResource;
    }
    if (word == "canonical" || word == "dns-prefetch" || word == "preconnect" || word == "pingback") none = true;
    word.clear();
  }
  // Known only after the whole rel is read, since a resource word may still follow; "canonical
  // next" is kNone, "next" alone kRelation.
  return none ? LinkRole::kNone : LinkRole::kRelation;
}

// An empty type counts as a script, which also covers a <script> with no type. The match is on the
// whole value, so a type with parameters after it is not one of these.
bool IsScriptType(std::string_view type) {
  const std::string lowered = Lowered(TrimmedView(type));
  return lowered.empty() || lowered == "text/javascript" || lowered == "application/javascript" ||
         lowered == "module" || lowered == "text/ecmascript" || lowered == "application/ecmascript" ||
         lowered == "text/jscript" || lowered == "application/x-javascript";
}

std::int64_t FirstNonAsciiLine(std::string_view bytes) {
  std::int64_t line = 1;
  for (const char c : bytes) {
    // Where char is signed, a byte of 0x80 or more is negative, and without the cast the
    // comparison would never hold.
    if (static_cast<unsigned char>(c) >= 0x80) return line;
    if (c == '\n') ++line;
  }
  return 0;
}

}  // namespace

void PageWalk::Element(const PageElement& element) {
  // A template's contents are no part of the document: nothing in them loads, and their
  // ids are no fragment's target.
  if (element.in_template) return;
  const HtmlTag& tag = element.tag;
  // SVG is split off before the names are compared, because the same name reads other attributes
  // there: an HTML script loads its src, an SVG one its href.
  if (element.name_space == ElementNamespace::kSvg) {
    Svg(element);
    return;
  }
  // Kept in the letter case the page wrote; an empty id is left out, as no fragment can name it.
  if (const HtmlAttribute* id = tag.Find("id"); id != nullptr && !id->value.empty()) facts_.ids.push_back(id->value);
  if (const HtmlAttribute* style = tag.Find("style")) Style(style->value, style->line);
  const std::string_view name = tag.name;
  if (name == "a") {
    if (const HtmlAttribute* anchor = tag.Find("name"); anchor != nullptr && !anchor->value.empty()) {
      facts_.names.push_back(anchor->value);
    }
    Add(tag, "href", ReferenceUse::kLink);
  } else if (name == "area") {
    Add(tag, "href", ReferenceUse::kLink);
  } else if (name == "img" || name == "source") {
    Add(tag, "src", ReferenceUse::kResource);
    AddSrcset(tag);
  } else if (name == "input") {
    const HtmlAttribute* type = tag.Find("type");
    // Only an image button loads its src, so the type is compared without regard to case or outer
    // spaces.
    if (type != nullptr && Lowered(TrimmedView(type->value)) == "image") Add(tag, "src", ReferenceUse::kResource);
  } else if (name == "script") {
    Script(element);
  } else if (name == "link") {
    // Without a rel (a rev alone, say, which often holds a mail address) a <link> is nothing
    // to a browser.
    if (const HtmlAttribute* rel = tag.Find("rel")) {
      const LinkRole role = RoleOfLink(rel->value);
      if (role != LinkRole::kNone) Add(tag, "href", role == LinkRole::kResource ? ReferenceUse::kResource : ReferenceUse::kRelation);
    }
  } else if (name == "iframe" || name == "frame") {
    Add(tag, "src", ReferenceUse::kFrame);
  } else if (name == "object") {
    Add(tag, "data", ReferenceUse::kResource);
  } else if (name == "video") {
    Add(tag, "src", ReferenceUse::kResource);
    Add(tag, "poster", ReferenceUse::kResource);
  } else if (name == "embed" || name == "audio" || name == "track") {
    Add(tag, "src", ReferenceUse::kResource);
  } else if (name == "base") {
    // The document's base is its first HTML <base href>; one in a template's contents is
    // in no document.
    const HtmlAttribute* href = tag.Find("href");
    // A <base> without href does not take the place, so a later one with href still can. The value
    // is kept apart from the references and is not applied to them here.
    if (href != nullptr && !facts_.base) {
      facts_.base = PageReference{href->value, href->line, ReferenceUse::kLink};
    }
  } else if (name == "meta") {
    Meta(tag);
  } else if (name == "style") {
    if (element.text) Style(*element.text, element.text_line);
  }
}

// SVG's references, in a page or in an .svg file: href, or xlink:href under that name.
void PageWalk::Svg(const PageElement& element) {
  const HtmlTag& tag = element.tag;
  if (const HtmlAttribute* id = tag.Find("id"); id != nullptr && !id->value.empty()) facts_.ids.push_back(id->value);
  if (const HtmlAttribute* style = tag.Find("style")) Style(style->value, style->line);
  const std::string_view name = tag.name;
  if (name == "a") {
    Add(tag, "href", ReferenceUse::kLink);
  } else if (name == "use") {
    Add(tag, "href", ReferenceUse::kSvgUse);
  } else if (name == "image" || name == "feimage") {
    Add(tag, "href", ReferenceUse::kResource);
  } else if (name == "script") {
    // An href, even an empty one, takes precedence over the element's own text, which is then not
    // scanned.
    if (tag.Find("href") != nullptr) {
      Add(tag, "href", ReferenceUse::kResource);
    } else {
      ScriptText(element);
    }
  } else if (name == "style") {
    if (element.text) Style(*element.text, element.text_line);
  }
}

// An absent attribute adds nothing, while one present with an empty value is still recorded, with
// an empty url.
void PageWalk::Add(const HtmlTag& tag, std::string_view name, ReferenceUse use) {
  if (const HtmlAttribute* attribute = tag.Find(name)) facts_.references.push_back({attribute->value, attribute->line, use});
}

void PageWalk::AddSrcset(const HtmlTag& tag) {
  if (const HtmlAttribute* srcset = tag.Find("srcset")) {
    for (std::string& url : SrcsetUrls(srcset->value)) {
      // Every candidate gets the line of the srcset attribute, even when the list runs over
      // several lines.
      facts_.references.push_back({std::move(url), srcset->line, ReferenceUse::kResource});
    }
  }
}

// Serves both style attributes and <style> elements; line is where the CSS begins in the page, so
// that what is found in it can be given a line of the page.
void PageWalk::Style(std::string_view css, std::int64_t line) {
  for (StyleReference& reference : StyleSheetReferences(css, line)) {
    facts_.references.push_back({std::move(reference.url), reference.line, ReferenceUse::kResource});
  }
}

void PageWalk::Script(const PageElement& element) {
  const HtmlTag& tag = element.tag;
  const HtmlAttribute* type = tag.Find("type");
  const std::string kind = type == nullptr ? std::string() : Lowered(TrimmedView(type->value));
  // Tested before IsScriptType, which does not know "importmap" and would have it dropped as a
  // data block.
  if (kind == "importmap") {
    facts_.import_maps.push_back(type->line);
    return;
  }
  if (!IsScriptType(kind)) return;  // a data block, never run
  // The mere presence of src, even empty, means the text between the tags is not scanned.
  if (tag.Find("src") != nullptr) {
    Add(tag, "src", kind == "module" ? ReferenceUse::kModuleScript : ReferenceUse::kResource);
    return;
  }
  ScriptText(element);
}

void PageWalk::ScriptText(const PageElement& element) {
  if (!element.text) return;
  ScriptFacts script = ScanScript(*element.text, element.text_line);
  for (LocalRead& read : script.reads) facts_.local_reads.push_back(std::move(read));
  for (std::string& name : script.names) facts_.script_names.push_back(std::move(name));
}

void PageWalk::Meta(const HtmlTag& tag) {
  // The flag is only ever raised here, never cleared, so a byte order mark found earlier by
  // FactsOfBytes still counts. This test stands before the early return because <meta charset> has
  // no http-equiv or content.
  if (tag.Find("charset") != nullptr) facts_.declares_encoding = true;
  const HtmlAttribute* equiv = tag.Find("http-equiv");
  const HtmlAttribute* content = tag.Find("content");
  if (equiv == nullptr || content == nullptr) return;
  const std::string kind = Lowered(TrimmedView(equiv->value));
  // Only the word is looked for, in any letter case; whether the label after it is a known one
  // plays no part.
  if (kind == "content-type" && Lowered(content->value).find("charset") != std::string::npos) {
    facts_.declares_encoding = true;
  } else if (kind == "refresh") {
    if (auto url = RefreshUrl(content->value)) facts_.references.push_back({std::move(*url), content->line, ReferenceUse::kLink});
  }
}

PageFacts FactsOfBytes(std::string_view bytes) {
  PageFacts facts;
  facts.declares_encoding = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE");
  facts.first_non_ascii_line = FirstNonAsciiLine(bytes);
  return facts;
}

void FinishIds(PageFacts& facts) {
  // This has to run before the names are moved out below, or it would read emptied strings. In
  // quirks mode, the id "top" with the names "Top" and "TOP" gives quirks_names "top" and ids
  // "TOP", "Top", "top".
  if (facts.quirks) {
    for (const std::string& name : facts.names) facts.quirks_names.push_back(Lowered(name));
    std::sort(facts.quirks_names.begin(), facts.quirks_names.end());
    facts.quirks_names.erase(std::unique(facts.quirks_names.begin(), facts.quirks_names.end()), facts.quirks_names.end());
  }
  for (std::string& name : facts.names) facts.ids.push_back(std::move(name));
  facts.names.clear();
  // std::unique drops only neighbours that are equal, so the sort must come first.
  std::sort(facts.ids.begin(), facts.ids.end());
  facts.ids.erase(std::unique(facts.ids.begin(), facts.ids.end()), facts.ids.end());
}

std::vector<std::string> SrcsetUrls(std::string_view srcset) {
  std::vector<std::string> urls;
  std::size_t at = 0;
  while (at < srcset.size()) {
    while (at < srcset.size() && (IsSpace(srcset[at]) || srcset[at] == ',')) ++at;
    if (at >= srcset.size()) break;
    const std::size_t begin = at;
    while (at < srcset.size() && !IsSpace(srcset[at])) ++at;
    std::string_view url = srcset.substr(begin, at - begin);
    // A URL runs up to white space, so a comma inside it belongs to it, as in a data: URL:
    // "a.png,b.png 2x" is the single URL "a.png,b.png". A comma at its end closes the candidate
    // instead: in "a.png, b.png 2x" the first run is "a.png,", which gives "a.png" and has no
    // descriptors to skip.
    const bool ended_by_comma = url.ends_with(',');
    while (url.ends_with(',')) url.remove_suffix(1);
    if (!url.empty()) urls.emplace_back(url);
    if (ended_by_comma) continue;
    // The descriptors, up to the comma outside parentheses.
    int depth = 0;
    // Stops on the comma without taking it; the skipping loop at the top of the next round does
    // that. An unclosed parenthesis runs to the end of the text.
    while (at < srcset.size() && !(srcset[at] == ',' && depth == 0)) {
      if (srcset[at] == '(') ++depth;
      // A stray ')' must not bring the depth below 0, or no later comma would end the candidate.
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
  // The separator may be missing. "5; url=next.html" loses "5", ";" and the space here and goes on
  // as "url=next.html".
  if (at < content.size() && (content[at] == ';' || content[at] == ',')) ++at;
  while (at < content.size() && IsSpace(content[at])) ++at;
  // A delay alone, such as "5", only reloads the page and names no other.
  if (at >= content.size()) return std::nullopt;
  std::string_view rest = content.substr(at);
  if (rest.size() >= 3 && Lowered(rest.substr(0, 3)) == "url") {
    std::size_t after = 3;
    while (after < rest.size() && IsSpace(rest[after])) ++after;
    // Without the '=' the letters are part of the address itself: "0;urls/a.html" gives
    // "urls/a.html".
    if (after < rest.size() && rest[after] == '=') {
      ++after;
      while (after < rest.size() && IsSpace(rest[after])) ++after;
      rest = rest.substr(after);
    }
  }
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    const char quote = rest.front();
    rest.remove_prefix(1);
    // With no closing quote, find gives npos and the whole rest is kept; with one, what follows it
    // is dropped.
    rest = rest.substr(0, rest.find(quote));
  }
  rest = TrimmedView(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

PageFacts ReadPage(std::string_view html) {
  PageFacts facts = FactsOfBytes(html);
  const DecodedPage page = DecodePage(html);
  PageWalk walk(facts);
  // The mode is known only once the whole page is read, and FinishIds needs it to decide whether
  // to build quirks_names.
  facts.quirks = ReadElements(page.text, walk).mode == DocumentMode::kQuirks;
  FinishIds(facts);
  return facts;
}

}  // namespace launcher_pack::page_check
