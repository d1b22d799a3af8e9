// The package folder as the disc will hold it: one walk that lists every file and folder,
// and judges every name and link by the disc's rules. bundle copies what it lists and
// refuses what it finds; the page check reads the same listing and reports the same
// problems as errors, so that the two never judge a folder differently.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher_pack {

// One file or folder of the package. Sizes are not taken: they cost one more examination
// of every file, which only the page check needs, and for the pages alone.
struct PackageEntry {
  // Below the package folder, '/'-separated, in UTF-8 (on Linux, a name's own bytes where
  // they are not UTF-8); a link under its own name.
  std::string name;
  bool is_folder = false;
  bool disc_name = true;  // false for a name the disc cannot hold, which is a problem too
  std::optional<std::filesystem::path> link_target;  // the file a link leads to, resolved
};

// Where `entry` of the listing of `folder` is read: the link itself for a link.
std::filesystem::path SourceOf(const std::filesystem::path& folder, const PackageEntry& entry);

// Something of the folder that a disc cannot hold, or the launcher could not open.
struct PackageProblem {
  std::string path;      // UTF-8, '/'-separated, below the package folder
  const char* kind = "";  // "bad-name", "same-name", "bad-link", "not-a-file" or "no-start-page"
  std::string sentence;  // what is wrong and what to do, without the path or a closing full stop
};

struct PackageListing {
  std::vector<PackageEntry> entries;    // by name: each folder before what it holds
  std::vector<PackageProblem> problems;  // each once, by path
};

// The one walk of `folder`. What the disc cannot hold (a link that leads to no file, to a
// folder or round in a loop; a FIFO, socket or device; a name Windows cannot open or the
// image would not keep whole; two names of one folder that Windows takes for one; no
// start.html) is a problem, not a failure. A link or a special file with a problem is not
// listed; a file or folder whose name is the problem is, since the pages may still refer to
// it. Throws a ToolError when the folder cannot be read.
PackageListing ListPackageFolder(const std::filesystem::path& folder);

}  // namespace launcher_pack
