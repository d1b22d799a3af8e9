// The one listing of a package folder, and the two verdicts built on it: check of the folder
// and bundle of it agree on every folder, the planted faults of the page check and folders
// that a disc cannot hold alike.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "package_folder.h"
#include "planted_faults.h"
#include "program_image.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

// A folder the disc cannot hold as it is: what is planted in the clean package, and each
// problem of the listing, as "PATH kind".
struct Hostile {
  const char* name;
  std::function<void(const fs::path& folder)> plant;
  std::vector<std::string> problems;
};

void Link(const std::string& target, const fs::path& link) { fs::create_symlink(target, link); }

void Put(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

void Fifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

std::vector<Hostile> HostileFolders() {
  return {
      {"a dangling link", [](const fs::path& at) { Link("missing.html", at / "gone.html"); }, {"gone.html bad-link"}},
      {"a link loop", [](const fs::path& at) { Link("loop.html", at / "loop.html"); }, {"loop.html bad-link"}},
      {"a link to a folder inside", [](const fs::path& at) { Link("images", at / "pictures"); }, {"pictures bad-link"}},
      {"a link to a folder outside", [](const fs::path& at) { Link("/", at / "images/root"); },
       {"images/root bad-link"}},
      {"a link to a FIFO",
       [](const fs::path& at) {
         Fifo(at.parent_path() / "pipe");
         Link("../pipe", at / "pipe.html");
       },
       {"pipe.html bad-link"}},
      {"a FIFO", [](const fs::path& at) { Fifo(at / "images/pipe"); },
       {"images/pipe not-a-file"}},
      {"a bad name and a bad folder name, with a good name in it",
       [](const fs::path& at) {
         fs::create_directories(at / "aux");
         Put(at / "aux/notes.txt");
         Put(at / "why?.txt");
       },
       {"aux bad-name", "why?.txt bad-name"}},
      // With the clean package's images/Logo.PNG: each after the first is told with the first.
      {"three names that differ only in case",
       [](const fs::path& at) {
         Put(at / "images/logo.png");
         Put(at / "images/LOGO.png");
       },
       {"images/Logo.PNG same-name", "images/logo.png same-name"}},
      {"folders that differ only in case beyond ASCII",
       [](const fs::path& at) {
         Put(at / "\xC3\x84rger/a.html");
         Put(at / "\xC3\xA4rger/b.html");
       },
       {"\xC3\xA4rger same-name"}},
      {"no start page", [](const fs::path& at) { fs::remove(at / "start.html"); }, {"start.html no-start-page"}},
      {"Start.html", [](const fs::path& at) { fs::rename(at / "start.html", at / "Start.html"); },
       {"start.html no-start-page"}},
      {"a folder named start.html",
       [](const fs::path& at) {
         fs::remove(at / "start.html");
         fs::create_directories(at / "start.html");
       },
       {"start.html no-start-page"}},
      {"a dangling start page", [](const fs::path& at) {
         fs::remove(at / "start.html");
         Link("index.html", at / "start.html");
       },
       {"start.html bad-link", "start.html no-start-page"}},
  };
}

class PackageFolderTest : public ScratchFolder {
 protected:
  fs::path CleanPackage() const {
    fs::remove_all(folder_ / "pages");
    for (const auto& [file, bytes] : kCleanPackage) ScratchFolder::Put("pages/" + file, bytes);
    return folder_ / "pages";
  }
};

using launcher_pack::ListPackageFolder;
using launcher_pack::PackageListing;

TEST_F(PackageFolderTest, ListsEachFileAndFolderWithWhatItIs) {
  ScratchFolder::Put("pages/start.html", "<!doctype html>");
  ScratchFolder::Put("pages/sub/a.css", "p {}");
  ScratchFolder::Put("shared.css", "body {}\n");
  ScratchFolder::Put("pages/why?.txt", "");
  Link("../../shared.css", folder_ / "pages/sub/shared.css");
  const PackageListing listing = ListPackageFolder(folder_ / "pages");
  std::vector<std::string> entries;
  for (const launcher_pack::PackageEntry& entry : listing.entries) {
    std::string line = entry.name + (entry.is_folder ? " folder" : " file");
    if (entry.link_target) line += ", a link to " + entry.link_target->string();
    if (!entry.disc_name) line += ", a name the disc cannot hold";
    EXPECT_EQ(launcher_pack::SourceOf(folder_ / "pages", entry), folder_ / "pages" / entry.name);
    entries.push_back(line);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"start.html file", "sub folder", "sub/a.css file",
                                               "sub/shared.css file, a link to " + PathOf("shared.css"),
                                               "why?.txt file, a name the disc cannot hold"}));
  ASSERT_EQ(listing.problems.size(), 1u);
  EXPECT_EQ(listing.problems[0].sentence,
            "\"why?.txt\" holds a question mark, which Windows does not allow in a name; rename it, and the "
            "references to it");
}

// Each problem once, by its path; what the disc cannot hold at all (links that lead to no
// file, a FIFO) is not listed, a name the disc cannot hold is, for the pages that name it.
TEST_F(PackageFolderTest, EachProblemIsToldOnceWithItsPathAndKind) {
  EXPECT_TRUE(ListPackageFolder(CleanPackage()).problems.empty());
  for (const Hostile& row : HostileFolders()) {
    SCOPED_TRACE(row.name);
    const fs::path folder = CleanPackage();
    row.plant(folder);
    const PackageListing listing = ListPackageFolder(folder);
    std::vector<std::string> problems;
    for (const launcher_pack::PackageProblem& problem : listing.problems) {
      problems.push_back(problem.path + " " + problem.kind);
      const bool listed = std::any_of(listing.entries.begin(), listing.entries.end(),
                                      [&](const auto& entry) { return entry.name == problem.path; });
      const std::string kind = problem.kind;
      if (kind == "no-start-page") continue;
      EXPECT_EQ(listed, kind == "bad-name" || kind == "same-name") << problem.path;
      EXPECT_TRUE(problem.sentence.starts_with("\"" + problem.path + "\" ")) << problem.sentence;
    }
    EXPECT_EQ(problems, row.problems);
  }
}

// For every planted fault and every hostile folder, check of the folder fails exactly when
// bundle of it is refused, and each problem of the listing is told by both in one sentence.
TEST_F(PackageFolderTest, CheckAndBundleGiveOneVerdict) {
  const std::string bare = ScratchFolder::Put("bare.exe", ProgramImage(true));
  const std::set<std::string> listing_kinds = {"bad-name", "same-name", "bad-link", "not-a-file", "no-start-page"};
  const auto agree = [&](const fs::path& folder) {
    fs::remove_all(folder_ / "out");
    const CommandResult checked = RunTool({"check", folder.string(), "--json"});
    const CommandResult bundled =
        RunTool({"bundle", folder.string(), "-o", PathOf("out"), "--code", "C-1", "--launcher", bare});
    ASSERT_LT(checked.exit_code, 2) << checked.Describe();
    ASSERT_LT(bundled.exit_code, 2) << bundled.Describe();
    EXPECT_EQ(checked.exit_code, bundled.exit_code) << checked.out << bundled.Describe();
    EXPECT_EQ(fs::exists(folder_ / "out/package/start.html"), bundled.exit_code == 0);
    std::size_t told = 0;
    const nlohmann::json report = nlohmann::json::parse(checked.out);
    for (const nlohmann::json& finding : report["findings"]) {
      if (!listing_kinds.contains(finding["kind"].get<std::string>())) continue;
      ++told;
      const std::string line = (folder / finding["page"].get<std::string>()).string() + ": " +
                               finding["reason"].get<std::string>() + ".";
      EXPECT_NE(bundled.err.find(line), std::string::npos) << line << "\n" << bundled.err;
      EXPECT_EQ(bundled.out.find(finding["reason"].get<std::string>()), std::string::npos) << bundled.out;
    }
    // No more reasons than the check tells.
    EXPECT_EQ(bundled.err.find("for " + std::to_string(told) + " reasons") != std::string::npos, told > 1)
        << bundled.err;
  };
  for (const PlantedFault& fault : PlantedFaults()) {
    SCOPED_TRACE(fault.name);
    const fs::path folder = CleanPackage();
    for (const auto& [file, bytes] : fault.files) ScratchFolder::Put("pages/" + file, bytes);
    agree(folder);
  }
  for (const Hostile& row : HostileFolders()) {
    SCOPED_TRACE(row.name);
    const fs::path folder = CleanPackage();
    row.plant(folder);
    agree(folder);
  }
}

}  // namespace
}  // namespace tool_test
