#include "bundle.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bundle_image.h"
#include "disc_names.h"
#include "files.h"
#include "in_threads.h"
#include "package_folder.h"
#include "progress.h"
#include "run_program.h"
#include "shown_name.h"
#include "table_edit.h"
#include "tool_error.h"
#include "utf8.h"
#include "wording.h"

namespace launcher_pack {
namespace {

// A path the bundle reads or writes, and the words that name it in a refusal.
struct NamedPath {
  fs::path path;
  std::string what;
};

// Inside a volume's root, which cannot be renamed, the bundle owns these names and leaves
// every other entry there as it is.
constexpr std::array<const char*, 3> kRootPieces = {"launcher.exe", "autorun.inf", "package"};

std::vector<fs::path> RootPieces(const fs::path& root) {
  std::vector<fs::path> pieces;
  for (const char* name : kRootPieces) pieces.push_back(root / name);
  return pieces;
}

// In a root, the name that the staging folder and the lock go beside: a root has no "beside"
// of its own, and these must lie inside it.
fs::path RootAnchor(const fs::path& root) { return root / "package"; }

fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = ResolvedPath(path, error);
  if (error) FailIo("cannot tell where " + ShownPath(path) + " leads: " + error.message() + ".");
  return resolved;
}

// True when `path`, once links and ".." are resolved, is `folder` or lies anywhere below it.
// An existing folder is compared as a file, so that two spellings of it (through a link, or
// in other capitals where the file system ignores them) are one.
bool Contains(const fs::path& folder, const fs::path& path) {
  const fs::path outer = Resolved(folder);
  std::error_code error;
  const bool outer_exists = fs::exists(StatusOf(outer, error));
  for (fs::path at = Resolved(path);; at = at.parent_path()) {
    if (at == outer || (outer_exists && SameFile(at, outer, error))) return true;
    if (!at.has_relative_path()) return false;
  }
}

// The package's path of a problem, as the refusal names it: the folder, then its own path,
// each name shown as the page check shows it.
std::string PathBelow(const fs::path& folder, const std::string& path) {
  return ShownPath((folder / PathFromUtf8(path)).make_preferred());
}

// Refuses a package that holds what a disc cannot, naming each one, in the words the page
// check uses for it, so that its findings and this refusal agree.
void RefuseProblems(const fs::path& folder, const std::vector<PackageProblem>& problems) {
  if (problems.empty()) return;
  const auto line = [&folder](const PackageProblem& problem) {
    return PathBelow(folder, problem.path) + ": " + problem.sentence + ".";
  };
  if (problems.size() == 1) Refuse(line(problems.front()) + " Nothing was written.");
  std::string list;
  for (const PackageProblem& problem : problems) list += "\n  " + line(problem);
  Refuse(ShownPath(folder) + " cannot go on a disc as it is, for " +
         Plural(static_cast<std::int64_t>(problems.size()), "reason", "reasons") + "; nothing was written:" + list);
}

// Every file the bundle reads, and the folder it copies.
std::vector<NamedPath> Inputs(const BundleRequest& request, const std::vector<PackageEntry>& items) {
  std::vector<NamedPath> inputs{{request.package_folder, "the package folder"}, {request.launcher, "the launcher"}};
  for (const fs::path& file : request.entry_files) inputs.push_back({file, "an entry file"});
  if (request.icon) inputs.push_back({*request.icon, "the icon"});
  if (request.ignore_file) inputs.push_back({*request.ignore_file, "the ignore file"});
  for (const PackageEntry& item : items) {
    if (item.link_target) {
      inputs.push_back({*item.link_target, "the file that " + ShownPath(SourceOf(request.package_folder, item)) + " links to"});
    }
  }
  return inputs;
}

// Refuses, before anything is written, a bundle that would write into an input or replace
// one: the output folder (in a volume's root, the names it owns there), the image, and the
// files beside them that the bundle makes.
void CheckNothingClashes(const BundleRequest& request, const std::vector<NamedPath>& inputs, bool in_root) {
  const fs::path& out = request.output_folder;
  if (Contains(request.package_folder, out)) {
    Refuse(ShownPath(out) + " lies inside the package folder " + ShownPath(request.package_folder) +
           ", which would then be copied into itself.");
  }
  std::vector<NamedPath> outputs;
  std::vector<fs::path> replaced{out};
  if (in_root) {
    replaced = RootPieces(out);
    const std::string what = "a name the bundle writes in " + ShownPath(out);
    for (const fs::path& piece : replaced) {
      outputs.push_back({piece, what});
      outputs.push_back({PreviousBeside(piece), what});
    }
    outputs.push_back({TargetLock::PathFor(RootAnchor(out)), what});
  } else {
    outputs = {{out, "the output folder"},
               {TargetLock::PathFor(out), "a file the bundle writes beside its output folder"},
               {PreviousBeside(out), "a folder the bundle writes beside its output folder"}};
  }
  if (request.iso) {
    for (const fs::path& holder : replaced) {
      if (Contains(holder, *request.iso)) {
        Refuse(ShownPath(*request.iso) + " lies inside " + ShownPath(holder) + ", so the image would hold itself.");
      }
    }
    std::error_code error;
    if (fs::is_directory(StatusOf(*request.iso, error))) {
      Refuse(ShownPath(*request.iso) + " is a folder; --iso names the image file to write.");
    }
    outputs.push_back({*request.iso, "the image given with --iso"});
    outputs.push_back({TargetLock::PathFor(*request.iso), "a file the bundle writes beside the image"});
  }
  for (const NamedPath& output : outputs) {
    for (const NamedPath& input : inputs) {
      if (Contains(input.path, output.path)) {
        const bool same = Contains(output.path, input.path);
        Refuse(ShownPath(output.path) + ", " + output.what + ", " +
               (same ? "is " + input.what + "; " : "lies inside " + input.what + " " + ShownPath(input.path) + "; ") +
               "bundle never writes over what it reads, and nothing was written.");
      }
      if (Contains(output.path, input.path)) {
        Refuse(ShownPath(input.path) + ", " + input.what + ", lies inside " + ShownPath(output.path) +
               ", which --force would replace; nothing was written.");
      }
    }
  }
}

Temporary StagingFolderBeside(const fs::path& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path path = TemporaryBeside(target);
    std::error_code error;
    if (CreateFolder(path, error)) return Temporary(std::move(path));
    if (error) FailIo("cannot create a folder beside " + ShownPath(target) + ": " + error.message() + ".");
  }
  FailIo("cannot create a folder beside " + ShownPath(target) + ": every name tried was taken.");
}

// Removes what a run that was killed left beside `target`, while this run holds its lock:
// its temporaries by their names, and a folder it had set aside to replace, which goes
// back in place when nothing took that place. Nothing that holds an input is touched.
void ClearLeftovers(const fs::path& target, const std::vector<NamedPath>& inputs) {
  for (const fs::path& leftover : TemporariesBeside(target)) {
    const auto holds = [&leftover](const NamedPath& input) { return Contains(leftover, input.path); };
    if (std::any_of(inputs.begin(), inputs.end(), holds)) continue;
    std::error_code error;
    if (leftover == PreviousBeside(target) && !fs::exists(LinkStatusOf(target, error)) &&
        MoveWithoutReplacing(leftover, target)) {
      continue;
    }
    RemoveAll(leftover, error);
    if (error) FailIo("cannot remove " + ShownPath(leftover) + ", which an earlier run left: " + error.message() + ".");
  }
}

// Why a target that holds something is not replaced: the one sentence for the output folder
// and the image alike.
std::string NeedsForce(const fs::path& target) {
  return ShownPath(target) + " exists and is not empty; pass --force to replace it.";
}

// Whether the output folder is there to be replaced; refuses one that is not a folder, and
// one with something in it unless --force.
bool OutputFolderExists(const BundleRequest& request) {
  const fs::path& out = request.output_folder;
  std::error_code error;
  if (!fs::exists(LinkStatusOf(out, error))) return false;
  const fs::file_status status = StatusOf(out, error);
  if (status.type() == fs::file_type::not_found) Refuse(ShownPath(out) + " is a link to nothing.");
  if (error) FailIo("cannot examine " + ShownPath(out) + ": " + error.message() + ".");
  if (!fs::is_directory(status)) Refuse(ShownPath(out) + " exists and is not a folder.");
  if (!request.force && !IsEmptyFolder(out)) Refuse(NeedsForce(out));
  return true;
}

// Whether a bundle is there to be replaced in the volume's root that is the output folder:
// any of the names it owns there. Refuses one that is a mount point itself, which no rename
// sets aside, and, unless --force, any at all, in the words for a folder that is not empty.
bool RootPiecesExist(const BundleRequest& request) {
  bool any = false;
  for (const fs::path& piece : RootPieces(request.output_folder)) {
    std::error_code error;
    const fs::file_status status = LinkStatusOf(piece, error);
    if (error && status.type() != fs::file_type::not_found) {
      FailIo("cannot examine " + ShownPath(piece) + ": " + error.message() + ".");
    }
    if (!fs::exists(status)) continue;
    if (fs::is_directory(status)) {
      if (const std::optional<std::string> kind = VolumeRootKind(piece)) {
        Refuse(ShownPath(piece) + " is " + *kind + " of its own, which cannot be set aside to be replaced; unmount it, "
               "or bundle elsewhere. Nothing was written.");
      }
    }
    any = true;
  }
  if (any && !request.force) Refuse(NeedsForce(request.output_folder));
  return any;
}

// How many entries of a volume's root are neither the bundle's names, nor the image and the
// locks when they lie there too: what it leaves alone there.
std::int64_t OtherEntries(const BundleRequest& request) {
  const fs::path& root = request.output_folder;
  const std::vector<fs::path> pieces = RootPieces(root);
  std::vector<fs::path> besides{TargetLock::PathFor(RootAnchor(root)).filename()};
  std::error_code unknown;
  if (request.iso && SameFile(fs::absolute(*request.iso, unknown).parent_path(), root, unknown)) {
    besides.push_back(request.iso->filename());
    besides.push_back(TargetLock::PathFor(*request.iso).filename());
  }
  std::int64_t count = 0;
  std::error_code error;
  for (const fs::path& name : NamesIn(root, error)) {
    // By the file system's own comparison too, where it ignores capitals.
    const auto owned = [&](const fs::path& piece) {
      std::error_code ignored;
      return name == piece.filename() || SameFile(root / name, piece, ignored);
    };
    if (std::find(besides.begin(), besides.end(), name) == besides.end() &&
        std::none_of(pieces.begin(), pieces.end(), owned)) {
      ++count;
    }
  }
  return count;
}

// Refuses, unless --force, an image path where something is: a file there may be any of the
// publisher's, a page or a README as well as an earlier image. An empty file, like an empty
// output folder, holds nothing to lose; a link is the publisher's own however empty what it
// leads to.
void CheckImageTarget(const BundleRequest& request) {
  if (!request.iso || request.force) return;
  std::error_code error;
  const fs::file_status status = LinkStatusOf(*request.iso, error);
  if (!fs::exists(status)) return;
  if (fs::is_regular_file(status) && FileSizeOf(*request.iso, error) == 0 && !error) return;
  Refuse(NeedsForce(*request.iso));
}

// Copies the package as the listing found it: a link as the file it leads to, under its own
// name, since a disc holds no links. The folders first, each before what it holds, then the
// files, a few at once: the kernel copies each, and one copy at a time leaves it waiting.
void CopyPackage(const fs::path& from, const std::vector<PackageEntry>& items, const fs::path& to) {
  const auto create = [](const fs::path& folder) {
    std::error_code error;
    if (!CreateFolder(folder, error)) {
      FailIo("cannot create the folder " + ShownPath(folder) + ": " +
             (error ? error.message() : std::string("something else has its name")) + ".");
    }
  };
  create(to);
  std::vector<const PackageEntry*> files;
  for (const PackageEntry& item : items) {
    if (item.is_folder) {
      create(to / PathFromUtf8(item.name));
    } else {
      files.push_back(&item);
    }
  }
  ProgressStage copied("copying the package", files.size(), "file", "files");
  InThreads(files.size(), kFileThreads, [&](std::size_t at) {
    CopyToNewFile(SourceOf(from, *files[at]), to / PathFromUtf8(files[at]->name));
    copied.Advance();
  });
}

// Puts the finished folder and the finished image in place of the old ones. Nothing is
// replaced before both are complete, and a failure on the way puts the old ones back.
void PutInPlace(Temporary& staging, std::optional<Temporary>& image, const BundleRequest& request, bool replacing) {
  const fs::path& out = request.output_folder;
  const fs::path previous = PreviousBeside(out);
  const auto put_back = [&](const std::string& sentence) {
    if (replacing && !MoveWithoutReplacing(previous, out)) {
      FailIo(sentence + " " + ShownPath(out) + " could not be put back: it waits at " + ShownPath(previous) + ".");
    }
  };
  // Something may have been put at the image path since it was examined; nothing is moved yet.
  CheckImageTarget(request);
  if (replacing) {
    if (!MoveWithoutReplacing(out, previous)) {
      FailIo("cannot set " + ShownPath(out) + " aside: " + ShownPath(previous) + " exists.");
    }
    if (!request.force && !IsEmptyFolder(previous)) {
      // Something was put in it since it was examined.
      const std::string sentence = NeedsForce(out);
      put_back(sentence);
      Refuse(sentence);
    }
  }
  if (!MoveWithoutReplacing(staging.path(), out)) {
    const std::string sentence =
        ShownPath(out) + " was made by another program while the bundle was made, so nothing was put there.";
    // A target taken by another program meanwhile is the target in use, as another
    // launcher-pack's lock is: the same command succeeds once it is free.
    if (replacing) FailIo(sentence + " The folder it replaced waits at " + ShownPath(previous) + ".");
    FailIo(sentence);
  }
  staging.Release();
  if (image) {
    try {
      MoveOver(image->path(), *request.iso);
    } catch (const ToolError& error) {
      // All or nothing: the new folder goes, the old one comes back.
      Temporary withdrawn(TemporaryBeside(out));
      if (!MoveWithoutReplacing(out, withdrawn.path())) throw;
      put_back(error.what());
      throw;
    }
    image->Release();
  }
  std::error_code ignored;
  if (replacing) RemoveAll(previous, ignored);  // else the next run to it removes it
}

// Puts the finished pieces and image in place inside a volume's root, which cannot be
// renamed: each of the bundle's names that is there is set aside under its PreviousBeside
// name, the new pieces are moved in from the staging folder, then the image, and the old
// pieces are deleted only when all of them are in place. A failure on the way moves the new
// pieces back into the staging folder and the old ones back to their names, so that the
// root is as it was; the rest of the root is never touched.
void PutInRoot(Temporary& staging, std::optional<Temporary>& image, const BundleRequest& request) {
  const fs::path& root = request.output_folder;
  std::vector<fs::path> set_aside;
  std::vector<fs::path> moved_in;
  // What could not be put back, in sentences for the failure; empty when all was.
  const auto put_back = [&] {
    std::string stuck;
    for (auto piece = moved_in.rbegin(); piece != moved_in.rend(); ++piece) {
      try {
        if (!MoveWithoutReplacing(*piece, staging.path() / piece->filename())) {
          stuck += " The new " + ShownPath(*piece) + " could not be taken out again.";
        }
      } catch (const ToolError& error) {
        stuck += std::string(" ") + error.what();
      }
    }
    for (const fs::path& piece : set_aside) {
      const fs::path previous = PreviousBeside(piece);
      bool back = false;
      try {
        back = MoveWithoutReplacing(previous, piece);
      } catch (const ToolError&) {
      }
      if (!back) stuck += " " + ShownPath(piece) + " could not be put back: it waits at " + ShownPath(previous) + ".";
    }
    return stuck;
  };
  // Something may have been put at the image path since it was examined; nothing is moved yet.
  CheckImageTarget(request);
  try {
    for (const fs::path& piece : RootPieces(root)) {
      std::error_code error;
      if (!fs::exists(LinkStatusOf(piece, error))) continue;
      // Put there since the root was examined.
      if (!request.force) Refuse(NeedsForce(root));
      const fs::path previous = PreviousBeside(piece);
      if (!MoveWithoutReplacing(piece, previous)) {
        FailIo("cannot set " + ShownPath(piece) + " aside: " + ShownPath(previous) + " exists.");
      }
      set_aside.push_back(piece);
    }
    for (const fs::path& piece : RootPieces(root)) {
      if (!MoveWithoutReplacing(staging.path() / piece.filename(), piece)) {
        FailIo(ShownPath(piece) + " was made by another program while the bundle was made, so nothing was put in " +
               ShownPath(root) + ".");
      }
      moved_in.push_back(piece);
    }
    if (image) MoveOver(image->path(), *request.iso);
  } catch (const ToolError& error) {
    const std::string stuck = put_back();
    if (stuck.empty()) throw;
    FailIo(error.what() + stuck);
  }
  if (image) image->Release();
  std::error_code ignored;
  for (const fs::path& piece : set_aside) RemoveAll(PreviousBeside(piece), ignored);  // else the next run does
}

}  // namespace

std::string AutorunText(const std::optional<std::string>& label) {
  std::string text = "[autorun]\r\nopen=launcher.exe\r\nicon=launcher.exe,0\r\n";
  if (label) text += "label=" + *label + "\r\n";
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return text;
  // Windows reads an autorun.inf in its ANSI code page unless it is UTF-16 with a byte
  // order mark; only that spells a label of any language.
  std::string utf16 = "\xFF\xFE";
  for (const char16_t unit : Utf16FromUtf8(text).value_or(u"")) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  return utf16;
}

BundleResult WriteBundle(const BundleRequest& request, const PackageListing& listing) {
  CheckLauncher(request.launcher);
  BundleResult result;
  std::optional<fs::path> xorriso;
  std::optional<std::time_t> pinned;
  if (request.iso) {
    pinned = PinnedDate();
    xorriso = FindOnPath("xorriso");
    if (!xorriso) FailIo("--iso needs xorriso, which is not installed (on Debian: apt-get install xorriso).");
    if (request.label) result.volume_name = VolumeName(*request.label);
  }
  const std::vector<PackageEntry>& items = listing.entries;
  const std::vector<NamedPath> inputs = Inputs(request, items);
  // A volume's root cannot be renamed: the bundle is made inside it, beside what else is there.
  result.made_inside = VolumeRootKind(request.output_folder);
  const bool in_root = result.made_inside.has_value();
  CheckNothingClashes(request, inputs, in_root);

  // From here on no other launcher-pack writes these targets, and what a killed run left
  // beside them can go.
  const fs::path anchor = in_root ? RootAnchor(request.output_folder) : request.output_folder;
  const TargetLock folder_lock(anchor);
  std::optional<TargetLock> image_lock;
  if (request.iso) image_lock.emplace(*request.iso);
  for (const fs::path& target : in_root ? RootPieces(request.output_folder) : std::vector{request.output_folder}) {
    ClearLeftovers(target, inputs);
  }
  if (request.iso) ClearLeftovers(*request.iso, inputs);
  // Targets that are not to be replaced refuse the bundle before the findings are told, which
  // for a large package would bury the refusal under a screenful of them.
  const bool replacing = in_root ? RootPiecesExist(request) : OutputFolderExists(request);
  if (in_root) result.left_alone = OtherEntries(request);
  CheckImageTarget(request);
  RefuseProblems(request.package_folder, listing.problems);
  if (request.before_writing) request.before_writing();

  Temporary staging = StagingFolderBeside(anchor);
  WriteTable(request.launcher, staging.path() / "launcher.exe", request.entries, DoubtfulLauncher::kRefuseInBundle,
               request.branding);
  WriteFileAtomically(staging.path() / "autorun.inf", AutorunText(request.label));
  std::optional<Temporary> image;
  if (xorriso) {
    image.emplace(ImageWhileCopying(*xorriso, request, items, staging.path(), pinned, result.volume_name.value_or(""),
                                    [&] { CopyPackage(request.package_folder, items, staging.path() / "package"); }));
  } else {
    CopyPackage(request.package_folder, items, staging.path() / "package");
  }
  // Every file of the bundle and the image reaches the disk before any is put in place: what
  // a crash leaves in place is then whole, the old bundle or the new one.
  std::vector<fs::path> written{staging.path()};
  if (image) written.push_back(image->path());
  {
    // On a slow stick, the longest wait of all.
    const ProgressStage flushing("writing the bundle to the disk");
    FlushToDisk(written);
  }
  if (in_root) {
    PutInRoot(staging, image, request);
  } else {
    PutInPlace(staging, image, request, replacing);
  }
  return result;
}

}  // namespace launcher_pack
