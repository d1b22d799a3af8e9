// Icons: the images of an .ico file, and the icon group of an executable's resources
// that Explorer shows for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resource_tree.h"

namespace pe {

struct IconImage {
  std::uint16_t width = 0;  // 1 to 256
  std::uint16_t height = 0;
  std::uint8_t color_count = 0;
  std::uint16_t planes = 1;
  std::uint16_t bit_count = 0;
  std::string data;  // a BMP without its file header, or a whole PNG
};

// Reads every image of an .ico file. Throws PeError when the file is not one, is cut
// short, or an image claims more bytes, pixels or sizes than it holds.
std::vector<IconImage> ReadIconFile(std::string_view file);

// Replaces the first icon group (the one Explorer shows), and the icons it alone lists, by one
// of `images`; adds it as group 1 when there is none.
void SetFirstIconGroup(ResourceTree& tree, const std::vector<IconImage>& images);

// The images of the first icon group, read back from the tree.
std::vector<IconImage> FirstIconGroup(const ResourceTree& tree);

}  // namespace pe
