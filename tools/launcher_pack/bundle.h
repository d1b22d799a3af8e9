// The whole deliverable for a disc or a stick: the packed launcher, its package folder and
// an autorun.inf, and on request an ISO 9660 image of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "branding.h"
#include "package_folder.h"
#include "table_edit.h"

namespace launcher_pack {

struct BundleRequest {
  std::filesystem::path package_folder;  // must hold start.html
  std::filesystem::path output_folder;
  std::filesystem::path launcher;  // the bare launcher to pack
  std::vector<EntrySource> entries;
  std::vector<std::filesystem::path> entry_files;  // read, like every input, and never written
  std::optional<std::filesystem::path> icon;
  std::optional<std::filesystem::path> ignore_file;  // the one named; a default one lies beside the package folder
  std::optional<std::string> label;  // valid UTF-8 without control characters, as --label checks it
  std::optional<std::filesystem::path> iso;
  pe::Branding branding;
  bool force = false;  // replace an output folder that is not empty, and what is at the image path
  // A check of its own, such as that of the package's pages: it runs once the bundle's own
  // checks have passed, those of its targets and of the listing among them, and before
  // anything is written, to tell its findings; it refuses by throwing.
  std::function<void()> before_writing;
};

// The autorun.inf that makes a disc offer the launcher when it is inserted.
std::string AutorunText(const std::optional<std::string>& label);

struct BundleResult {
  // The image's volume name, from --label; shorter than the label when the image could not
  // hold it whole.
  std::optional<std::string> volume_name;
  // What the output folder is when a volume starts there ("a mount point", "the root of a
  // drive"), so that the bundle was made inside it rather than in its place.
  std::optional<std::string> made_inside;
  // Then, how many other entries were there, which the bundle left as they were.
  std::int64_t left_alone = 0;
};

// Builds the bundle of `listing`, the listing of the package folder, and its image, beside
// their targets and moves them into place when both are complete; in a volume's root, which
// cannot be moved, it builds inside it and replaces only launcher.exe, autorun.inf and
// package there. Refuses, before anything is written, any bundle that would write over or
// into one of its inputs, or with any problem of the listing.
BundleResult WriteBundle(const BundleRequest& request, const PackageListing& listing);

}  // namespace launcher_pack
