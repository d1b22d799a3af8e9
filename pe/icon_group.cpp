#include "icon_group.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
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
IconImage ImageOfEntry(std::string_view directory, std::size_t entry, const std::string& why) {
  const auto at = static_cast<std::int64_t>(entry);
  IconImage image;
  const std::uint8_t width = Need<std::uint8_t>(directory, at, why);
  const std::uint8_t height = Need<std::uint8_t>(directory, at + 1, why);
  image.width = width == 0 ? std::uint16_t{256} : width;
  image.height = height == 0 ? std::uint16_t{256} : height;
  image.color_count = Need<std::uint8_t>(directory, at + 2, why);
  image.planes = Need<std::uint16_t>(directory, at + 4, why);
  image.bit_count = Need<std::uint16_t>(directory, at + 6, why);
  return image;
}

// The PNG's own header must agree with what the directory says of it.
void CheckPng(IconImage& image, std::size_t number) {
  const std::string_view data = image.data;
  const std::string no_header = Image(number) + " is a PNG without its header";
  if (data.size() < 33 || data.substr(12, 4) != "IHDR") Fail(no_header);
  const auto big_endian = [&](std::int64_t offset) {
    const std::optional<std::uint32_t> value = little_endian::Read<std::uint32_t, std::endian::big>(data, offset);
    if (!value) Fail(no_header);
    return *value;
  };
  const std::uint32_t width = big_endian(16);
  const std::uint32_t height = big_endian(20);
  if (width != image.width || height != image.height) {
    Fail(Image(number) + " is a PNG of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels, not the " + std::to_string(image.width) + "x" + std::to_string(image.height) + " the directory says");
  }
  const unsigned depth = Need<std::uint8_t>(data, 24, no_header);
  const unsigned colour = Need<std::uint8_t>(data, 25, no_header);
  const unsigned channels = colour == 6 ? 4 : colour == 2 ? 3 : colour == 4 ? 2 : 1;
  if (image.bit_count == 0) image.bit_count = static_cast<std::uint16_t>(depth * channels);
}

// A BMP image: a BITMAPINFOHEADER whose height counts the colour and the mask rows, its
// palette, the colour rows and the mask rows, each row padded to 32 bits.
void CheckBitmap(IconImage& image, std::size_t number) {
  const std::string_view data = image.data;
  const std::string no_header = Image(number) + " is neither a PNG nor a bitmap with a header";
  const std::uint32_t header_size = Need<std::uint32_t>(data, 0, no_header);
  if (data.size() < kBitmapHeaderSize || header_size < kBitmapHeaderSize) Fail(no_header);
  const auto width = Need<std::int32_t>(data, 4, no_header);
  const auto height = Need<std::int32_t>(data, 8, no_header);
  const std::uint32_t planes = Need<std::uint16_t>(data, 12, no_header);
  const std::uint32_t bits = Need<std::uint16_t>(data, 14, no_header);
  if (width != image.width || height != 2 * image.height || planes != 1) {
    Fail(Image(number) + " is a bitmap whose size is not the " + std::to_string(image.width) + "x" +
         std::to_string(image.height) + " the directory says");
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    Fail(Image(number) + " is a bitmap of " + std::to_string(bits) + " bits per pixel");
  }
  const std::uint64_t used = Need<std::uint32_t>(data, 32, no_header);
  const std::uint64_t palette = bits <= 8 ? 4 * (used != 0 ? std::min<std::uint64_t>(used, 1u << bits) : 1u << bits) : 0;
  const std::uint64_t colour_row = (std::uint64_t{image.width} * bits + 31) / 32 * 4;
  const std::uint64_t mask_row = (std::uint64_t{image.width} + 31) / 32 * 4;
  const std::uint64_t needed = header_size + palette + (colour_row + mask_row) * image.height;
  if (needed > data.size()) {
    Fail(Image(number) + " holds " + std::to_string(data.size()) + " bytes, fewer than the " + std::to_string(needed) +
         " its pixels need");
  }
  if (image.bit_count == 0) image.bit_count = static_cast<std::uint16_t>(bits);
}

std::string GroupData(const std::vector<IconImage>& images, const std::vector<std::uint16_t>& ids) {
  std::string data;
  Append(data, std::uint16_t{0});
  Append(data, std::uint16_t{1});
  Append(data, static_cast<std::uint16_t>(images.size()));
  for (std::size_t index = 0; index < images.size(); ++index) {
    const IconImage& image = images[index];
    Append(data, static_cast<std::uint8_t>(image.width == 256 ? 0 : image.width));
    Append(data, static_cast<std::uint8_t>(image.height == 256 ? 0 : image.height));
    Append(data, image.color_count);
    Append(data, std::uint8_t{0});
    Append(data, image.planes);
    Append(data, image.bit_count);
    Append(data, static_cast<std::uint32_t>(image.data.size()));
    Append(data, ids[index]);
  }
  return data;
}

// The icon ids a group lists; a group too short for its own count lists none.
std::vector<std::uint16_t> GroupIds(std::string_view group) {
  std::vector<std::uint16_t> ids;
  const std::optional<std::uint16_t> count = little_endian::Read<std::uint16_t>(group, 4);
  if (!count) return ids;
  for (std::uint32_t index = 0; index < *count; ++index) {
    const std::size_t entry = kDirectorySize + kGroupEntrySize * index;
    const std::optional<std::uint16_t> id =
        little_endian::Read<std::uint16_t>(group, static_cast<std::int64_t>(entry + 12));
    if (!id) break;
    ids.push_back(*id);
  }
  return ids;
}

const ResourceName* FirstName(const ResourceType* type) {
  if (type == nullptr || type->names.empty()) return nullptr;
  // Names before numbers, each ascending: the group the system finds first.
  return &*std::min_element(type->names.begin(), type->names.end(), [](const ResourceName& a, const ResourceName& b) {
    return SearchedBefore(a.name, b.name);
  });
}

}  // namespace

std::vector<IconImage> ReadIconFile(std::string_view file) {
  std::uint32_t reserved = 0;
  std::uint32_t kind = 0;
  std::uint32_t count = 0;
  if (!ReadInto<std::uint16_t>(file, 0, reserved) || !ReadInto<std::uint16_t>(file, 2, kind) ||
      !ReadInto<std::uint16_t>(file, 4, count) ||
      reserved != 0 || kind != 1) {
    Fail("it is not an icon file: it does not start with an icon directory");
  }
  if (count == 0) Fail("it holds no image");
  const std::size_t directory_end = kDirectorySize + kFileEntrySize * count;
  const std::string cut_short = "its directory lists " + std::to_string(count) + " images but is cut short";
  if (directory_end > file.size()) Fail(cut_short);
  std::vector<IconImage> images;
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t entry = kDirectorySize + kFileEntrySize * index;
    IconImage image = ImageOfEntry(file, entry, cut_short);
    const std::uint64_t size = Need<std::uint32_t>(file, static_cast<std::int64_t>(entry + 8), cut_short);
    const std::uint64_t offset = Need<std::uint32_t>(file, static_cast<std::int64_t>(entry + 12), cut_short);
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
    // An icon that another group lists too stays, or that group would show another's image.
    for (const ResourceName& group : groups->names) {
      for (const ResourceLanguage& leaf : group.languages) {
        for (const std::uint16_t id : GroupIds(leaf.data)) listed.erase(id);
      }
    }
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
  const std::vector<std::uint16_t> ids = GroupIds(data);
  for (std::size_t index = 0; index < ids.size(); ++index) {
    const std::size_t entry = kDirectorySize + kGroupEntrySize * index;
    IconImage image = ImageOfEntry(data, entry, "its icon group is cut short");
    const std::uint16_t id = ids[index];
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
