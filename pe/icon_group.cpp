#include "icon_group.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_view.h"
#include "pe_error.h"

namespace pe {
namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kBitmapHeaderSize = 40;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

std::string Image(std::size_t number) { return "image " + std::to_string(number); }

// The first 8 bytes of an entry, alike in an .ico file's directory and in an icon group:
// the size (0 meaning 256), the colour count, the planes and the bits per pixel.
IconImage ImageOfEntry(std::string_view directory, std::size_t entry) {
  IconImage image;
  image.width = static_cast<std::uint16_t>(Field(directory, entry, 1) == 0 ? 256 : Field(directory, entry, 1));
  image.height = static_cast<std::uint16_t>(Field(directory, entry + 1, 1) == 0 ? 256 : Field(directory, entry + 1, 1));
  image.color_count = static_cast<std::uint8_t>(Field(directory, entry + 2, 1));
  image.planes = static_cast<std::uint16_t>(Field(directory, entry + 4, 2));
  image.bit_count = static_cast<std::uint16_t>(Field(directory, entry + 6, 2));
  return image;
}

std::uint32_t BigEndian(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t index = 0; index < 4; ++index) value = value << 8 | static_cast<unsigned char>(bytes[offset + index]);
  return value;
}

// The PNG's own header must agree with what the directory says of it.
void CheckPng(IconImage& image, std::size_t number) {
  const std::string_view data = image.data;
  if (data.size() < 33 || data.substr(12, 4) != "IHDR") Fail(Image(number) + " is a PNG without its header");
  const std::uint32_t width = BigEndian(data, 16);
  const std::uint32_t height = BigEndian(data, 20);
  if (width != image.width || height != image.height) {
    Fail(Image(number) + " is a PNG of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels, not the " + std::to_string(image.width) + "x" + std::to_string(image.height) + " the directory says");
  }
  const unsigned depth = static_cast<unsigned char>(data[24]);
  const unsigned colour = static_cast<unsigned char>(data[25]);
  const unsigned channels = colour == 6 ? 4 : colour == 2 ? 3 : colour == 4 ? 2 : 1;
  if (image.bit_count == 0) image.bit_count = static_cast<std::uint16_t>(depth * channels);
}

// A BMP image: a BITMAPINFOHEADER whose height counts the colour and the mask rows, its
// palette, the colour rows and the mask rows, each row padded to 32 bits.
void CheckBitmap(IconImage& image, std::size_t number) {
  const std::string_view data = image.data;
  if (data.size() < kBitmapHeaderSize || Field(data, 0, 4) < kBitmapHeaderSize) {
    Fail(Image(number) + " is neither a PNG nor a bitmap with a header");
  }
  const auto width = static_cast<std::int32_t>(Field(data, 4, 4));
  const auto height = static_cast<std::int32_t>(Field(data, 8, 4));
  const std::uint32_t planes = Field(data, 12, 2);
  const std::uint32_t bits = Field(data, 14, 2);
  if (width != image.width || height != 2 * image.height || planes != 1) {
    Fail(Image(number) + " is a bitmap whose size is not the " + std::to_string(image.width) + "x" +
         std::to_string(image.height) + " the directory says");
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    Fail(Image(number) + " is a bitmap of " + std::to_string(bits) + " bits per pixel");
  }
  const std::uint64_t used = Field(data, 32, 4);
  const std::uint64_t palette = bits <= 8 ? 4 * (used != 0 ? std::min<std::uint64_t>(used, 1u << bits) : 1u << bits) : 0;
  const std::uint64_t colour_row = (std::uint64_t{image.width} * bits + 31) / 32 * 4;
  const std::uint64_t mask_row = (std::uint64_t{image.width} + 31) / 32 * 4;
  const std::uint64_t needed = Field(data, 0, 4) + palette + (colour_row + mask_row) * image.height;
  if (needed > data.size()) {
    Fail(Image(number) + " holds " + std::to_string(data.size()) + " bytes, fewer than the " + std::to_string(needed) +
         " its pixels need");
  }
  if (image.bit_count == 0) image.bit_count = static_cast<std::uint16_t>(bits);
}

std::string GroupData(const std::vector<IconImage>& images, const std::vector<std::uint16_t>& ids) {
  std::string data;
  AppendField(data, 2, 0);
  AppendField(data, 2, 1);
  AppendField(data, 2, static_cast<std::uint32_t>(images.size()));
  for (std::size_t index = 0; index < images.size(); ++index) {
    const IconImage& image = images[index];
    AppendField(data, 1, image.width == 256 ? 0 : image.width);
    AppendField(data, 1, image.height == 256 ? 0 : image.height);
    AppendField(data, 1, image.color_count);
    AppendField(data, 1, 0);
    AppendField(data, 2, image.planes);
    AppendField(data, 2, image.bit_count);
    AppendField(data, 4, static_cast<std::uint32_t>(image.data.size()));
    AppendField(data, 2, ids[index]);
  }
  return data;
}

// The icon ids a group lists; a group too short for its own count lists none.
std::vector<std::uint16_t> GroupIds(std::string_view group) {
  std::vector<std::uint16_t> ids;
  const std::uint32_t count = group.size() >= kDirectorySize ? Field(group, 4, 2) : 0;
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::size_t entry = kDirectorySize + kGroupEntrySize * index;
    if (entry + kGroupEntrySize > group.size()) break;
    ids.push_back(static_cast<std::uint16_t>(Field(group, entry + 12, 2)));
  }
  return ids;
}

const ResourceName* FirstName(const ResourceType* type) {
  if (type == nullptr || type->names.empty()) return nullptr;
  // Names before numbers, each ascending: the group the system finds first.
  return &*std::min_element(type->names.begin(), type->names.end(), [](const ResourceName& a, const ResourceName& b) {
    if (a.name.name.empty() != b.name.name.empty()) return !a.name.name.empty();
    return a.name.name.empty() ? a.name.id < b.name.id : a.name.name < b.name.name;
  });
}

}  // namespace

std::vector<IconImage> ReadIconFile(std::string_view file) {
  std::uint32_t reserved = 0;
  std::uint32_t kind = 0;
  std::uint32_t count = 0;
  if (!ReadField(file, 0, 2, reserved) || !ReadField(file, 2, 2, kind) || !ReadField(file, 4, 2, count) ||
      reserved != 0 || kind != 1) {
    Fail("it is not an icon file: it does not start with an icon directory");
  }
  if (count == 0) Fail("it holds no image");
  const std::size_t directory_end = kDirectorySize + kFileEntrySize * count;
  if (directory_end > file.size()) Fail("its directory lists " + std::to_string(count) + " images but is cut short");
  std::vector<IconImage> images;
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t entry = kDirectorySize + kFileEntrySize * index;
    IconImage image = ImageOfEntry(file, entry);
    const std::uint64_t size = Field(file, entry + 8, 4);
    const std::uint64_t offset = Field(file, entry + 12, 4);
    if (size == 0) Fail(Image(index + 1) + " is empty");
    if (offset < directory_end) {
      Fail(Image(index + 1) + " lies inside the directory, which lists " + std::to_string(count) + " images");
    }
    if (offset + size > file.size()) {
      Fail(Image(index + 1) + " claims " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
           ", outside the file's " + std::to_string(file.size()));
    }
    image.data = std::string(file.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
    if (image.data.substr(0, kPngSignature.size()) == kPngSignature) {
      CheckPng(image, index + 1);
    } else {
      CheckBitmap(image, index + 1);
    }
    if (image.planes == 0) image.planes = 1;
    images.push_back(std::move(image));
  }
  return images;
}

void SetFirstIconGroup(ResourceTree& tree, const std::vector<IconImage>& images) {
  ResourceId group_id{1, {}};
  std::uint16_t language = 0;
  if (ResourceType* groups = FindType(tree, kIconGroupResource); groups != nullptr && !groups->names.empty()) {
    const ResourceName* first = FirstName(groups);
    group_id = first->name;
    std::set<std::uint16_t> listed;
    for (const ResourceLanguage& leaf : first->languages) {
      for (const std::uint16_t id : GroupIds(leaf.data)) listed.insert(id);
    }
    if (!first->languages.empty()) language = first->languages.front().language;
    groups->names.erase(groups->names.begin() + (first - groups->names.data()));
    if (ResourceType* icons = FindType(tree, kIconResource); icons != nullptr) {
      std::erase_if(icons->names, [&listed](const ResourceName& icon) {
        return icon.name.name.empty() && listed.count(icon.name.id) > 0;
      });
    }
  }
  if (FindType(tree, kIconResource) == nullptr) tree.push_back({{kIconResource, {}}, {}});
  ResourceType& icons = *FindType(tree, kIconResource);
  std::set<std::uint16_t> taken;
  for (const ResourceName& icon : icons.names) {
    if (icon.name.name.empty()) taken.insert(icon.name.id);
  }
  std::vector<std::uint16_t> ids;
  for (std::uint32_t id = 1; ids.size() < images.size(); ++id) {
    if (id > 0xFFFF) Fail("the launcher has no icon ids left for " + std::to_string(images.size()) + " images");
    if (taken.count(static_cast<std::uint16_t>(id)) == 0) ids.push_back(static_cast<std::uint16_t>(id));
  }
  for (std::size_t index = 0; index < images.size(); ++index) {
    icons.names.push_back({{ids[index], {}}, {{language, 0, images[index].data}}});
  }
  if (FindType(tree, kIconGroupResource) == nullptr) tree.push_back({{kIconGroupResource, {}}, {}});
  FindType(tree, kIconGroupResource)->names.push_back({group_id, {{language, 0, GroupData(images, ids)}}});
}

std::vector<IconImage> FirstIconGroup(const ResourceTree& tree) {
  const ResourceName* group = FirstName(FindType(tree, kIconGroupResource));
  if (group == nullptr || group->languages.empty()) return {};
  const std::string& data = group->languages.front().data;
  std::vector<IconImage> images;
  const ResourceType* icons = FindType(tree, kIconResource);
  for (std::size_t index = 0; index < GroupIds(data).size(); ++index) {
    const std::size_t entry = kDirectorySize + kGroupEntrySize * index;
    IconImage image = ImageOfEntry(data, entry);
    const auto id = static_cast<std::uint16_t>(Field(data, entry + 12, 2));
    if (icons != nullptr) {
      for (const ResourceName& icon : icons->names) {
        if (icon.name.name.empty() && icon.name.id == id && !icon.languages.empty()) image.data = icon.languages.front().data;
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace pe
