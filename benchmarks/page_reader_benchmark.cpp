// Reads each page named on the command line with the tool's reader of pages ("ours") or with
// gumbo's ("gumbo"), one after the other in one thread, and prints the references found:
// benchmarks/compare-page-readers times it against cat. With "differ" it reads each page
// with both and names each page where their facts differ, in a Release build's time, for
// sets of pages larger than the tests read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "gumbo_page_reader.h"
#include "page_reader.h"

namespace {

using launcher_pack::page_check::PageFacts;
using launcher_pack::page_check::PageReference;

bool Same(const PageReference& a, const PageReference& b) { return a.url == b.url && a.line == b.line && a.use == b.use; }

bool Same(const PageFacts& a, const PageFacts& b) {
  if (a.references.size() != b.references.size() || a.local_reads.size() != b.local_reads.size()) return false;
  for (std::size_t index = 0; index < a.references.size(); ++index) {
    if (!Same(a.references[index], b.references[index])) return false;
  }
  for (std::size_t index = 0; index < a.local_reads.size(); ++index) {
    if (a.local_reads[index].line != b.local_reads[index].line || a.local_reads[index].call != b.local_reads[index].call) {
      return false;
    }
  }
  return a.ids == b.ids && a.base.has_value() == b.base.has_value() && (!a.base || Same(*a.base, *b.base)) &&
         a.import_maps == b.import_maps && a.declares_encoding == b.declares_encoding &&
         a.first_non_ascii_line == b.first_non_ascii_line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: page_reader_benchmark ours|gumbo|differ PAGE...\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  std::size_t references = 0;
  std::size_t differing = 0;
  for (int index = 2; index < argc; ++index) {
    std::ifstream in(argv[index], std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (mode == "differ") {
      if (!Same(launcher_pack::page_check::ReadPage(page), launcher_pack::page_check::oracle::ReadPageWithGumbo(page))) {
        std::printf("differs: %s\n", argv[index]);
        ++differing;
      }
      continue;
    }
    const PageFacts facts = mode == "gumbo" ? launcher_pack::page_check::oracle::ReadPageWithGumbo(page)
                                            : launcher_pack::page_check::ReadPage(page);
    references += facts.references.size();
  }
  if (mode == "differ") {
    std::printf("%d pages, %zu differ\n", argc - 2, differing);
    return differing == 0 ? 0 : 1;
  }
  std::printf("%zu references\n", references);
  return 0;
}
