// Branding the real bare launcher with an icon file of arbitrary bytes. Every icon is
// either refused or gives a launcher that the PE reader and the table reader accept, whose
// first icon group holds exactly the icon's images.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "branding.h"
#include "fuzz_launcher.h"
#include "memory_file.h"
#include "package_table.h"
#include "pe_error.h"
#include "pe_facts.h"
#include "table_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& launcher = fuzz::BareLauncher();
  pe::Branding branding;
  try {
    branding.icon = pe::ReadIconFile(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const pe::PeError&) {
    return 0;
  }
  std::string branded;
  try {
    branded = pe::BrandImage(launcher, branding);
  } catch (const pe::PeError&) {
    return 0;
  }
  const pe::PeFacts facts = pe::ReadPeFacts(branded, static_cast<std::int64_t>(branded.size()));
  if (!facts.is_gui32() || facts.image_end != static_cast<std::int64_t>(branded.size())) __builtin_trap();
  const std::vector<pe::IconImage> read = pe::FirstIconGroup(pe::ReadResources(branded));
  if (read.size() != branding.icon.size()) __builtin_trap();
  for (std::size_t index = 0; index < read.size(); ++index) {
    if (read[index].data != branding.icon[index].data || read[index].width != branding.icon[index].width) {
      __builtin_trap();
    }
  }
  std::string table;
  if (!package_table::EncodePackageTable({{"info.txt", "FUZZ\r\n"}}, table)) __builtin_trap();
  test::MemoryFile file(branded + table);
  const package_table::TableLocation location = package_table::FindPackageTable(file);
  if (!location.found || location.k != 1) __builtin_trap();
  return 0;
}
