#include "branding.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "pe_error.h"
#include "pe_image.h"

namespace pe {
namespace {

std::size_t ResourceSection(const PeImage& image) {
  const DataDirectory& resources = image.directories[kResourceDirectory];
  const std::size_t index = SectionAt(image, resources.virtual_address);
  if (resources.virtual_address == 0 || index == image.sections.size() ||
      image.sections[index].virtual_address != resources.virtual_address) {
    Fail("it has no resource section of its own");
  }
  return index;
}

ResourceTree ReadTree(const PeImage& image, std::size_t index) {
  const Section& section = image.sections[index];
  const std::string_view contents = std::string_view(section.data).substr(0, section.virtual_size);
  return ReadResourceTree(contents, section.virtual_address);
}

}  // namespace

ResourceTree ReadResources(std::string_view file) {
  const PeImage image = ReadPeImage(file);
  return ReadTree(image, ResourceSection(image));
}

std::string BrandImage(std::string_view file, const Branding& branding) {
  PeImage image = ReadPeImage(file);
  const std::size_t index = ResourceSection(image);
  ResourceTree tree = ReadTree(image, index);

  if (!branding.icon.empty()) SetFirstIconGroup(tree, branding.icon);
  if (!branding.texts.empty()) {
    ResourceType* versions = FindType(tree, kVersionResource);
    if (versions == nullptr || versions->names.empty() || versions->names.front().languages.empty()) {
      Fail("it has no version resource to set texts in");
    }
    ResourceLanguage& version = versions->names.front().languages.front();
    VersionBlock root = ReadVersionBlock(version.data);
    ApplyVersionTexts(root, branding.texts);
    version.data = WriteVersionBlock(root);
  }

  const std::uint32_t rva = image.sections[index].virtual_address;
  std::string contents = WriteResourceTree(tree, rva);
  image.directories[kResourceDirectory].size = static_cast<std::uint32_t>(contents.size());
  ReplaceSectionContents(image, index, std::move(contents));
  return WritePeImage(image);
}

}  // namespace pe
