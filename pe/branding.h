// A publisher's icon and version texts, written into an executable's resources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "icon_group.h"
#include "version_info.h"

namespace pe {

struct Branding {
  std::vector<IconImage> icon;  // empty: the icon stays as it is
  VersionTexts texts;

  bool empty() const { return icon.empty() && texts.empty(); }
};

// `file` with its resources rewritten: the first icon group replaced and the version
// texts set. Its code, its manifest and every other resource stay as they were, and the
// bytes after the image (a package table) follow it as before. Throws PeError for an
// image this cannot change safely.
std::string BrandImage(std::string_view file, const Branding& branding);

// The resources of `file`, for reading branding back.
ResourceTree ReadResources(std::string_view file);

}  // namespace pe
