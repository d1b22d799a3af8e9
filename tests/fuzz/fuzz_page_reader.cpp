// The page check's readers on any bytes: the HTML5 parse and the walk over its tree, the
// style sheet tokenizer, the script scan, and each reference resolved as from a disc.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "page_reader.h"
#include "page_url.h"
#include "script_scan.h"
#include "style_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher_pack::page_check;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const PageFacts page = ReadPage(bytes);
  const BaseUrl base{"docs/page.html", false};
  for (const PageReference& reference : page.references) ResolveUrl(reference.url, base);
  if (page.base) ResolveUrl(page.base->url, base);
  for (const StyleReference& reference : StyleSheetReferences(bytes)) ResolveUrl(reference.url, base);
  LocalFileReads(bytes);
  SrcsetUrls(bytes);
  RefreshUrl(bytes);
  return 0;
}
