// Branding an executable of arbitrary bytes: it is refused, or the result is an image the
// PE reader reads again, with the icon and the text that were set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "branding.h"
#include "fuzz_launcher.h"
#include "pe_error.h"
#include "pe_facts.h"
#include "version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pe::Branding branding = [] {
    pe::Branding made;
    made.icon = pe::ReadIconFile(fuzz::SmallIcon());
    made.texts.company = u"Fuzz";
    made.texts.file_version = pe::VersionNumber{1, 2, 3, 4};
    return made;
  }();
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const pe::PeFacts facts = pe::ReadPeFacts(file, static_cast<std::int64_t>(size));
  std::string branded;
  try {
    branded = pe::BrandImage(file, branding);
  } catch (const pe::PeError&) {
    return 0;
  }
  // Branding takes only a 32-bit x86 Windows GUI program, and gives one back.
  if (!facts.is_gui32()) __builtin_trap();
  const pe::PeFacts branded_facts = pe::ReadPeFacts(branded, static_cast<std::int64_t>(branded.size()));
  if (!branded_facts.is_gui32()) __builtin_trap();
  // The bytes after the image (a package table) follow it as before.
  if (std::string_view(branded).substr(static_cast<std::size_t>(branded_facts.image_end)) !=
      file.substr(static_cast<std::size_t>(facts.image_end))) {
    __builtin_trap();
  }
  const pe::ResourceTree tree = pe::ReadResources(branded);
  if (pe::FirstIconGroup(tree).size() != branding.icon.size()) __builtin_trap();
  const pe::ResourceType* versions = pe::FindType(tree, pe::kVersionResource);
  if (versions == nullptr || versions->names.empty() || versions->names.front().languages.empty()) __builtin_trap();
  const pe::VersionBlock root = pe::ReadVersionBlock(versions->names.front().languages.front().data);
  if (pe::VersionString(root, u"CompanyName") != std::u16string(u"Fuzz")) __builtin_trap();
  return 0;
}
