// The whole deliverable for a disc or a stick: the packed launcher, its package folder and
// an autorun.inf, and on request an ISO 9660 image of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "branding.h"
#include "table_writer.h"

namespace launcher_pack {

struct BundleRequest {
  std::filesystem::path package_folder;  // must hold start.html
  std::filesystem::path output_folder;
  std::filesystem::path launcher;  // the bare launcher to pack
  std::vector<package_table::PackageEntry> entries;
  std::vector<std::filesystem::path> inputs;  // every file read, kept out of harm's way
  std::optional<std::string> label;
  std::optional<std::filesystem::path> iso;
  pe::Branding branding;
  bool force = false;  // replace an output folder that is not empty
};

// The autorun.inf that makes a disc offer the launcher when it is inserted.
std::string AutorunText(const std::optional<std::string>& label);

// Builds the bundle beside the output folder and moves it into place when it is complete.
void WriteBundle(const BundleRequest& request);

}  // namespace launcher_pack
