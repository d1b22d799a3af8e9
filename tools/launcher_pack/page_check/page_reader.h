// One page read with an HTML5 parser: every reference it makes, with its line and what the
// page does with it, the ids it holds, and the facts of the page itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script_scan.h"

namespace launcher_pack::page_check {

enum class ReferenceUse {
  kLink,          // a, area, meta refresh: followed when the user clicks
  kFrame,         // iframe, frame: a page shown inside the page
  kResource,      // images, scripts, style sheets, fonts, media: loaded with the page
  kModuleScript,  // <script type="module" src>
  kRelation,      // <link rel=next, alternate, help...>: a page named, never loaded with this one
  kSvgUse,        // <svg><use href>: a copy of an element, which from file: only this file may give
};

struct PageReference {
  std::string url;  // as written, entities decoded
  std::int64_t line = 0;
  ReferenceUse use = ReferenceUse::kResource;
};

struct PageFacts {
  std::vector<PageReference> references;  // in document order
  std::vector<std::string> ids;           // each id and a name, sorted, once each
  std::vector<std::string> names;         // each <a name>, as met; FinishIds moves them to ids
  // In quirks mode, each <a name> in ASCII lower case, sorted, once each: Chromium matches a
  // fragment to an <a name> in any letter case there, to an id only as written.
  std::vector<std::string> quirks_names;
  bool quirks = false;
  std::optional<PageReference> base;      // the first <base href>
  std::vector<std::int64_t> import_maps;  // the line of each <script type="importmap">
  std::vector<LocalRead> local_reads;     // in inline scripts
  std::vector<std::string> script_names;  // the string literals of inline scripts that may name files
  bool declares_encoding = false;         // a byte order mark, <meta charset> or its http-equiv form
  std::int64_t first_non_ascii_line = 0;  // 0 when every byte is ASCII
};

PageFacts ReadPage(std::string_view html);

// The URLs of a srcset attribute, in order.
std::vector<std::string> SrcsetUrls(std::string_view srcset);

// The URL of a <meta http-equiv=refresh> content, when it has one.
std::optional<std::string> RefreshUrl(std::string_view content);

}  // namespace launcher_pack::page_check
