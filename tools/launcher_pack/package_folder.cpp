#include "package_folder.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "disc_names.h"
#include "files.h"
#include "progress.h"
#include "shown_name.h"
#include "tool_error.h"
#include "utf8.h"
#include "wording.h"

namespace launcher_pack {
namespace {

// A name in a problem's sentence, as the terminal may show it.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += ShownName(text);
  quoted += '"';
  return quoted;
}

// A path below the package as pages write it: UTF-8 with '/' between the names.
std::string GenericName(const fs::path::string_type& relative) {
#ifdef _WIN32
  const std::u8string generic = fs::path(relative).generic_u8string();
  return std::string(reinterpret_cast<const char*>(generic.data()), generic.size());
#else
  return relative;  // already both
#endif
}

std::string_view LastName(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// Why what the walk found at `path` cannot go on a disc, as a problem of that kind, or none;
// fills in what a link leads to.
std::optional<PackageProblem> WhyNotOnADisc(const fs::path& path, FoundKind kind, PackageEntry& entry) {
  const auto problem = [&entry](const char* problem_kind, const std::string& what) {
    return PackageProblem{entry.name, problem_kind, Quoted(entry.name) + " " + what};
  };
  std::error_code error;
  if (kind == FoundKind::kLink) {
    const fs::file_status led = StatusOf(path, error);
    std::error_code unread;
    const std::string leads = ShownPath(fs::read_symlink(path, unread));
    if (led.type() == fs::file_type::not_found) {
      return problem("bad-link", "is a link to " + leads + ", which does not exist; put the file there, or the "
                                 "file itself in the package");
    }
    if (error) {
      return problem("bad-link", "is a link that cannot be followed (" + error.message() +
                                     "); put the file itself in the package");
    }
    // Followed, it might lead back into the package and never end.
    if (fs::is_directory(led)) return problem("bad-link", "is a link to a folder; put the folder itself in the package");
    if (!fs::is_regular_file(led)) {
      return problem("bad-link", "is a link to " + leads + ", which is not a file; put a file in the package instead");
    }
    entry.link_target = ResolvedPath(path, error);
    if (error) return problem("bad-link", "is a link that cannot be followed (" + error.message() + ")");
  } else if (kind == FoundKind::kFolder) {
    entry.is_folder = true;
  } else if (kind == FoundKind::kOther && WhyNotADiscName(std::string(LastName(entry.name))).empty()) {
    // A name that Windows cannot open (a device's, one with a '?') shows there no file's
    // type: the name is what to mend.
    return problem("not-a-file", "is neither a file nor a folder, so it cannot go on a disc; leave it out of the "
                                 "package");
  }
  if (const std::string why = WhyNotADiscName(std::string(LastName(entry.name))); !why.empty()) {
    entry.disc_name = false;
    return problem("bad-name", why + "; rename it, and the references to it");
  }
  return std::nullopt;
}

// Two names of one folder that Windows takes for one: each after the first, in the
// listing's order, is told with the first. `entries` are sorted, each folder before what
// it holds.
void SameNames(const std::vector<PackageEntry>& entries, std::vector<PackageProblem>& problems) {
  std::unordered_map<std::string_view, std::size_t> folders;  // by name, its place in `entries`
  std::unordered_map<std::u16string, std::size_t> seen;       // the folder's place, then the key
  for (std::size_t at = 0; at < entries.size(); ++at) {
    const PackageEntry& entry = entries[at];
    if (entry.is_folder) folders.emplace(entry.name, at);
    if (!entry.disc_name) continue;
    const std::size_t slash = entry.name.rfind('/');
    std::size_t parent = entries.size();  // the package folder itself
    if (slash != std::string::npos) {
      const auto found = folders.find(std::string_view(entry.name).substr(0, slash));
      if (found != folders.end()) parent = found->second;
    }
    std::u16string key;
    for (std::size_t shift = 0; shift < sizeof parent * 8; shift += 16) key += static_cast<char16_t>(parent >> shift);
    key += DiscNameKey(LastName(entry.name));
    const auto [first, added] = seen.try_emplace(std::move(key), at);
    if (!added) {
      problems.push_back({entry.name, "same-name",
                          Quoted(entry.name) + " and " + Quoted(entries[first->second].name) +
                              " differ only in letter case, which Windows and the disc take for one name; rename "
                              "one of them"});
    }
  }
}

// The page the launcher opens, which it asks for by that name exactly.
std::optional<PackageProblem> NoStartPage(const std::vector<PackageEntry>& entries) {
  const std::u16string key = DiscNameKey("start.html");
  const PackageEntry* other_case = nullptr;
  for (const PackageEntry& entry : entries) {
    if (entry.is_folder || entry.name.find('/') != std::string::npos) continue;
    if (entry.name == "start.html") return std::nullopt;
    if (other_case == nullptr && entry.disc_name && DiscNameKey(entry.name) == key) other_case = &entry;
  }
  return PackageProblem{"start.html", "no-start-page",
                        other_case == nullptr ? "the package has no start.html, the page the launcher opens; add it"
                                              : "the package has no start.html, " + StartPageInOtherCase(ShownName(other_case->name))};
}

}  // namespace

fs::path SourceOf(const fs::path& folder, const PackageEntry& entry) { return folder / PathFromUtf8(entry.name); }

PackageListing ListPackageFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(StatusOf(folder, error))) FailIo(ShownPath(folder) + " is not a folder.");
  PackageListing listing;
  // The walk spells every path as the folder's own spelling, a separator and the names below.
  const fs::path::string_type above = (folder / "").native();
  // Where the system opens no path past a length, a file or folder past it is refused
  // plainly, before anything is read of it: never left out, nor half read.
  const std::size_t opened_above = kLongestPathOpened == static_cast<std::size_t>(-1) ? 0 : OpenedLength(folder / "");
  ProgressStage listed("listing the package", 0, "entry", "entries");
  WalkFolder(folder, [&](const fs::path& path, FoundKind kind) {
    listed.Advance();
    if (opened_above > 0) {
      // A folder is listed through its path and "\*".
      const std::size_t length = opened_above + path.native().size() - std::min(path.native().size(), above.size());
      const std::size_t longest = kLongestPathOpened - (kind == FoundKind::kFolder ? 2 : 0);
      if (length > longest) {
        FailIo("cannot read the folder " + ShownPath(folder) + ": " + ShownPath(path) + " is a path of " +
               std::to_string(length) + " characters, past the " + std::to_string(longest) +
               " that Windows opens; move the package folder nearer its drive's root.");
      }
    }
    PackageEntry entry;
    // Lexically: resolving the path would follow a link, and a link keeps its own name.
    entry.name = GenericName(path.native().starts_with(above) ? path.native().substr(above.size())
                                                              : path.lexically_relative(folder).native());
    if (std::optional<PackageProblem> problem = WhyNotOnADisc(path, kind, entry)) {
      listing.problems.push_back(std::move(*problem));
      if (entry.disc_name) return;  // a link or a special file: nothing the disc can hold
    }
    listing.entries.push_back(std::move(entry));
  });
  // In one order whatever the file system's; a folder's path begins every path below it, so
  // each folder still comes before what it holds.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const PackageEntry& a, const PackageEntry& b) { return a.name < b.name; });
  SameNames(listing.entries, listing.problems);
  if (std::optional<PackageProblem> problem = NoStartPage(listing.entries)) listing.problems.push_back(*problem);
  std::stable_sort(listing.problems.begin(), listing.problems.end(),
                   [](const PackageProblem& a, const PackageProblem& b) { return a.path < b.path; });

  return listing;
}

}  // namespace launcher_pack
