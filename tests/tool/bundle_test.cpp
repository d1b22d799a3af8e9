// launcher-pack bundle: the folder that goes on a disc or a stick, and its ISO image.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bundle.h"
#include "icon_bytes.h"
#include "program_image.h"
#include "tool_error.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

const char kAutorun[] = "[autorun]\r\nopen=launcher.exe\r\nicon=launcher.exe,0\r\n";

// A file's bytes as a short text: its size and FNV-1a hash.
std::string Fingerprint(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
}

// Every file, folder and link below `folder`, each file with its fingerprint: the same
// before and after a run, nothing was written and no input was changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> snapshot;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      snapshot[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      snapshot[name] = "folder";
    } else if (!it->is_regular_file()) {
      snapshot[name] = "neither file nor folder";  // a FIFO, which reading would wait on
    } else {
      snapshot[name] = "file of " + Fingerprint(ReadFile(it->path().string()));
    }
  }
  return snapshot;
}

// The names launcher-pack gives what it writes beside a target, and its lock.
bool IsLauncherPackTemporary(const std::string& name) { return name.find(".launcher-pack") != std::string::npos; }

std::string FindProgram(const std::string& name) {
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin";
  for (std::size_t begin = 0; begin <= path.size();) {
    const std::size_t end = std::min(path.find(':', begin), path.size());
    const fs::path candidate = fs::path(path.substr(begin, end - begin)) / name;
    if (fs::is_regular_file(candidate)) return candidate.string();
    begin = end + 1;
  }
  return name;
}

// The volume names of an image: the ISO 9660 one and the Joliet one, which Windows shows.
std::pair<std::string, std::string> VolumeNames(const std::string& image) {
  std::pair<std::string, std::string> names;
  for (std::size_t sector = 16; (sector + 1) * 2048 <= image.size(); ++sector) {
    const std::string descriptor = image.substr(sector * 2048, 2048);
    if (descriptor.substr(1, 5) != "CD001" || descriptor[0] == '\xFF') break;
    const std::string field = descriptor.substr(40, 32);
    if (descriptor[0] == 1) {
      names.first = field.substr(0, field.find_last_not_of(' ') + 1);
    } else if (descriptor[0] == 2) {
      std::u16string units;
      for (std::size_t at = 0; at + 1 < field.size(); at += 2) {
        const auto high = static_cast<unsigned char>(field[at]);
        const auto low = static_cast<unsigned char>(field[at + 1]);
        units += static_cast<char16_t>(high << 8 | low);
      }
      while (!units.empty() && units.back() == u' ') units.pop_back();
      const std::u8string utf8 = fs::path(units).u8string();
      names.second.assign(utf8.begin(), utf8.end());
    }
  }
  return names;
}

class BundleTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    bare_ = Put("bare.exe", ProgramImage(true));
    Put("pages/start.html", "<!doctype html><title>start</title>");
    Put("pages/more/page.html", "<!doctype html><title>more</title>");
    Put("pages/media/clip.bin", std::string("\0\x01\xFF", 3));
  }
  CommandResult Bundle(std::vector<std::string> extra, const CommandOptions& options = {}) const {
    std::vector<std::string> arguments{"bundle", PathOf("pages"), "-o", PathOf("out"), "--launcher", bare_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunTool(arguments, options);
  }
  // The package code of the bundle's launcher.
  std::string CodeOf(const std::string& folder) const {
    return ListJson(PathOf(folder + "/launcher.exe"))["entries"][0]["package_code"];
  }
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const std::string& name : Names()) {
      if (IsLauncherPackTemporary(name)) found.push_back(name);
    }
    return found;
  }
  std::string bare_;
};

TEST_F(BundleTest, WritesThePackedLauncherItsPagesAndAnAutorun) {
  struct Row {
    const char* name;
    std::vector<std::string> extra;
    std::string autorun;
  };
  const std::vector<Row> rows = {
      {"code, no label", {"--code", "DISC-1"}, kAutorun},
      {"entry file and a label", {PathOf("info.txt"), "--label", "Our Package 2027"},
       std::string(kAutorun) + "label=Our Package 2027\r\n"},
  };
  Put("info.txt", "DISC-1\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandResult made = Bundle(row.extra);

    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    const CommandResult checked = RunTool({"check", PathOf("out/launcher.exe")});
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    const CommandResult folder_checked = RunTool({"check", PathOf("out")});
    EXPECT_EQ(folder_checked.exit_code, 0) << folder_checked.Describe();
    EXPECT_EQ(folder_checked.out,
              PathOf("out") + ": a bundle's folder: checking " + PathOf("out/launcher.exe") + ".\n" + checked.out);
    EXPECT_EQ(ListJson(PathOf("out/launcher.exe"))["entries"][0]["package_code"], "DISC-1");
    for (const char* page : {"start.html", "more/page.html", "media/clip.bin"}) {
      EXPECT_EQ(ReadFile(PathOf(std::string("out/package/") + page)), ReadFile(PathOf(std::string("pages/") + page)));
    }
    EXPECT_EQ(ReadFile(PathOf("out/autorun.inf")), row.autorun);
    ASSERT_EQ(RunTool({"bundle", PathOf("pages"), "-o", PathOf("out"), "--code", "X", "--launcher", bare_, "--force"}).exit_code, 0);
    fs::remove_all(PathOf("out"));
  }
}

TEST_F(BundleTest, ALabelBeyondAsciiIsWrittenAsUtf16) {
  ASSERT_EQ(Bundle({"--code", "C-1", "--label", "Paket f\xC3\xBCr alle"}).exit_code, 0);
  const std::string autorun = ReadFile(PathOf("out/autorun.inf"));
  std::string expected = "\xFF\xFE";
  for (const char c : std::string(kAutorun) + "label=Paket f") expected += std::string{c, '\0'};
  expected += std::string("\xFC\0", 2);
  for (const char c : std::string("r alle\r\n")) expected += std::string{c, '\0'};
  EXPECT_EQ(autorun, expected);
}

// The words of a refusal to replace a target that holds something.
std::string NeedsForce(const std::string& target) {
  return target + " exists and is not empty; pass --force to replace it.";
}

TEST_F(BundleTest, RefusesWhatWouldLoseOrMangleFiles) {
  Put("out/keep.txt", "someone's file");
  Put("empty-pages/readme.txt", "no start page");
  Put("capital-pages/Start.html", "<!doctype html><title>start</title>");
  // Files of the publisher's where an image might be asked for.
  const std::vector<std::string> not_images = {Put("precious.iso", "keep"), Put("README.md", "# Our disc\n"),
                                               Put("other-site/start.html", "<!doctype html><title>theirs</title>")};
  Put("empty.iso", "");
  fs::create_symlink("empty.iso", PathOf("link.iso"));
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string reason;
  };
  const auto image = [this](const std::string& path) {
    return std::vector<std::string>{"bundle", PathOf("pages"), "-o", PathOf("new"), "--code", "C", "--iso", path};
  };
  const std::vector<Row> rows = {
      {"output folder not empty", {"bundle", PathOf("pages"), "-o", PathOf("out"), "--code", "C"},
       NeedsForce(PathOf("out"))},
      {"a file at the image path", image(not_images[0]), NeedsForce(not_images[0])},
      {"a README at the image path", image(not_images[1]), NeedsForce(not_images[1])},
      {"another site's start page at the image path", image(not_images[2]), NeedsForce(not_images[2])},
      {"a link to an empty file at the image path", image(PathOf("link.iso")), NeedsForce(PathOf("link.iso"))},
      {"no start page", {"bundle", PathOf("empty-pages"), "-o", PathOf("new"), "--code", "C"},
       PathOf("empty-pages/start.html") + ": the package has no start.html, the page the launcher opens; add it. "
                                            "Nothing was written.\n"},
      {"the start page in capitals", {"bundle", PathOf("capital-pages"), "-o", PathOf("new"), "--code", "C"},
       PathOf("capital-pages/start.html") + ": the package has no start.html, the page the launcher opens, but "
                                            "Start.html: Windows would open that, not a disc read with Rock Ridge "
                                            "names, and the launcher asks for start.html exactly; rename it "
                                            "start.html. Nothing was written.\n"},
      {"output inside the package", {"bundle", PathOf("pages"), "-o", PathOf("pages/out"), "--code", "C"},
       "copied into itself"},
      {"package inside the output it would replace",
       {"bundle", PathOf("out/pages"), "-o", PathOf("out"), "--code", "C", "--force"}, "which --force would replace"},
  };
  Put("out/pages/start.html", "<!doctype html>");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = Snapshot(folder_);
    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.end(), {"--launcher", bare_});
    const CommandResult refused = RunTool(arguments);
    EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
    EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
    // Every file as it was, and nothing beside them: no folder, no temporary, no lock.
    EXPECT_EQ(Snapshot(folder_), before);
  }
  const CommandResult forced = Bundle({"--code", "C", "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_FALSE(fs::exists(PathOf("out/keep.txt")));
  EXPECT_TRUE(fs::exists(PathOf("out/launcher.exe")));

  // With --force the image takes the place of what was there; an empty file holds nothing
  // to lose, as an empty folder does not, and is replaced without.
  struct Replaced {
    std::string path;
    bool force;
  };
  for (const Replaced& replaced : {Replaced{not_images[0], true}, Replaced{not_images[1], true},
                                   Replaced{not_images[2], true}, Replaced{PathOf("empty.iso"), false}}) {
    SCOPED_TRACE(replaced.path);
    fs::remove_all(PathOf("new"));
    std::vector<std::string> arguments = image(replaced.path);
    arguments.insert(arguments.end(), {"--launcher", bare_, "--label", "Disc"});
    if (replaced.force) arguments.push_back("--force");
    const CommandResult made = RunTool(arguments);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    EXPECT_EQ(VolumeNames(ReadFile(replaced.path)).second, "Disc");
  }
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(BundleTest, TakesTheBareLauncherInstalledBesideTheTool) {
  fs::create_directories(folder_ / "dist");
  fs::copy_file(ToolPath(), folder_ / "dist" / "launcher-pack");
  const std::vector<std::string> arguments{PathOf("dist/launcher-pack"), "bundle", PathOf("pages"), "-o", PathOf("out"),
                                           "--code", "C-1"};
  const CommandResult missing = RunCommand(arguments);
  EXPECT_EQ(missing.exit_code, 2) << missing.Describe();
  EXPECT_NE(missing.err.find("--launcher"), std::string::npos) << missing.err;

  fs::copy_file(bare_, folder_ / "dist" / "launcher.exe");
  const CommandResult made = RunCommand(arguments);
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  ASSERT_EQ(RunTool({"pack", bare_, "-o", PathOf("packed.exe"), "--code", "C-1"}).exit_code, 0);
  EXPECT_EQ(ReadFile(PathOf("out/launcher.exe")), ReadFile(PathOf("packed.exe")));
}

TEST_F(BundleTest, IsoImageHoldsTheBundle) {
  const CommandResult made = Bundle({"--code", "C-1", "--label", "Disc", "--iso", PathOf("disc.iso")});
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  // Without Rock Ridge, xorriso reads the Joliet names: the ones Windows shows.
  const CommandResult listed =
      RunCommand({"xorriso", "-read_fs", "norock", "-indev", PathOf("disc.iso"), "-toc", "-find", "/", "-type", "f"});
  ASSERT_EQ(listed.exit_code, 0) << listed.Describe();
  EXPECT_NE(listed.out.find("ISO loaded   : Joliet"), std::string::npos) << listed.Describe();
  for (const char* name : {"'/autorun.inf'", "'/launcher.exe'", "'/package/start.html'", "'/package/more/page.html'"}) {
    EXPECT_NE(listed.out.find(name), std::string::npos) << name << "\n" << listed.Describe();
  }
  const std::vector<std::string> names = Names();
  for (const std::string& name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  // The same inputs make the same image, whatever the output folder is called and whenever.
  const CommandResult again = RunTool({"bundle", PathOf("pages"), "-o", PathOf("elsewhere"), "--launcher", bare_,
                                       "--code", "C-1", "--label", "Disc", "--iso", PathOf("again.iso")});
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  EXPECT_EQ(ReadFile(PathOf("again.iso")), ReadFile(PathOf("disc.iso")));
}

// No output is, or lies inside, an input, and no input lies inside the output folder that
// --force replaces, however the paths are spelt: each is refused before anything is written.
TEST_F(BundleTest, NeverWritesOverOrIntoAnInput) {
  Put("my.exe", ProgramImage(true));
  Put("info.txt", "INFO-1\r\n");
  Put("shared.css", "body {}");
  Put("pages/index.html", "<!doctype html><title>index</title>");
  fs::create_symlink("../shared.css", PathOf("pages/style.css"));
  fs::create_symlink("my.exe", PathOf("alias.exe"));
  fs::create_symlink("pages", PathOf("pages-link"));
  Put("out/bare-launcher.exe", ProgramImage(true));
  Put("out/info.txt", "OUT-1\r\n");
  Put("out/icon.ico", IconFile({{16, 32, BitmapImage(16, 32)}}));
  Put("out/kept.css", "p {}");
  Put("out/pages/start.html", "<!doctype html>");
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string path;  // the path the refusal names
    const char* reason;
  };
  const std::string pages = PathOf("pages");
  const std::string out = PathOf("out");
  const std::string my = PathOf("my.exe");
  const std::vector<Row> rows = {
      {"--iso the launcher", {pages, "-o", PathOf("new"), "--launcher", my, "--code", "C", "--iso", my}, my,
       "is the launcher"},
      {"--iso an entry file",
       {pages, "-o", PathOf("new"), "--launcher", my, PathOf("info.txt"), "--iso", PathOf("info.txt")},
       PathOf("info.txt"), "is an entry file"},
      {"--iso a page",
       {pages, "-o", PathOf("new"), "--launcher", my, "--code", "C", "--iso", PathOf("pages/start.html")},
       PathOf("pages/start.html"), "lies inside the package folder"},
      {"--iso a new file in the package",
       {pages, "-o", PathOf("new"), "--launcher", my, "--code", "C", "--iso", PathOf("pages/disc.iso")},
       PathOf("pages/disc.iso"), "lies inside the package folder"},
      {"--iso the file a page links to",
       {pages, "-o", PathOf("new"), "--launcher", my, "--code", "C", "--iso", PathOf("shared.css")},
       PathOf("shared.css"), "links to"},
      {"--iso the launcher through ..",
       {pages, "-o", PathOf("new"), "--launcher", my, "--code", "C", "--iso", PathOf("pages/../my.exe")},
       PathOf("pages/../my.exe"), "is the launcher"},
      {"--iso the launcher through a link",
       {pages, "-o", PathOf("new"), "--launcher", my, "--code", "C", "--iso", PathOf("alias.exe")},
       PathOf("alias.exe"), "is the launcher"},
      {"--iso inside the output folder",
       {pages, "-o", PathOf("new"), "--launcher", my, "--code", "C", "--iso", PathOf("new/disc.iso")},
       PathOf("new/disc.iso"), "the image would hold itself"},
      {"the launcher inside the output folder",
       {pages, "-o", out, "--launcher", PathOf("out/bare-launcher.exe"), "--code", "C", "--force"},
       PathOf("out/bare-launcher.exe"), "which --force would replace"},
      {"an entry file inside the output folder",
       {pages, "-o", out, "--launcher", my, PathOf("out/info.txt"), "--force"}, PathOf("out/info.txt"),
       "which --force would replace"},
      {"the icon inside the output folder",
       {pages, "-o", out, "--launcher", my, "--code", "C", "--icon", PathOf("out/icon.ico"), "--force"},
       PathOf("out/icon.ico"), "which --force would replace"},
      {"the package inside the output folder",
       {PathOf("out/pages"), "-o", out, "--launcher", my, "--code", "C", "--force"}, PathOf("out/pages"),
       "which --force would replace"},
      {"a page's link into the output folder", {pages, "-o", out, "--launcher", my, "--code", "C", "--force"},
       PathOf("out/kept.css"), "which --force would replace"},
      {"the output folder inside the package",
       {pages, "-o", PathOf("pages/out"), "--launcher", my, "--code", "C"}, PathOf("pages/out"), "copied into itself"},
      {"the output folder inside the package through a link",
       {pages, "-o", PathOf("pages-link/out"), "--launcher", my, "--code", "C"}, PathOf("pages-link/out"),
       "copied into itself"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool links_into_out = std::string(row.name) == "a page's link into the output folder";
    if (links_into_out) fs::create_symlink("../out/kept.css", PathOf("pages/kept.css"));
    const auto before = Snapshot(folder_);
    std::vector<std::string> arguments{"bundle"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const CommandResult refused = RunTool(arguments);
    EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
    EXPECT_NE(refused.err.find(row.path), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
    EXPECT_EQ(Snapshot(folder_), before);
    if (links_into_out) fs::remove(PathOf("pages/kept.css"));
  }
}

// A link is copied as the file it leads to, under its own name, wherever that file lies;
// the disc holds no links, and nothing is written beside the output folder.
TEST_F(BundleTest, CopiesALinkAsTheFileItLeadsTo) {
  Put("pages/index.html", "<!doctype html><title>index</title>");
  Put("shared.css", "body {}");
  Put("elsewhere/lib/script.js", "let x;");
  fs::remove(PathOf("pages/start.html"));
  fs::create_symlink("index.html", PathOf("pages/start.html"));
  fs::create_symlink("../shared.css", PathOf("pages/style.css"));
  fs::create_symlink("../../elsewhere/lib/script.js", PathOf("pages/more/script.js"));
  fs::create_symlink(PathOf("shared.css"), PathOf("pages/media/absolute.css"));
  const auto before = Snapshot(folder_);

  const CommandResult made = Bundle({"--code", "C-1", "--iso", PathOf("disc.iso")});
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  const std::map<std::string, std::string> copies = {{"start.html", "pages/index.html"},
                                                     {"style.css", "shared.css"},
                                                     {"more/script.js", "elsewhere/lib/script.js"},
                                                     {"media/absolute.css", "shared.css"}};
  const CommandResult listed =
      RunCommand({"xorriso", "-read_fs", "norock", "-indev", PathOf("disc.iso"), "-find", "/"});
  for (const auto& [copy, original] : copies) {
    SCOPED_TRACE(copy);
    const fs::path path = PathOf("out/package/" + copy);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(ReadFile(path.string()), ReadFile(PathOf(original)));
    EXPECT_NE(listed.out.find("'/package/" + copy + "'"), std::string::npos) << listed.Describe();
  }
  // Beside the output folder and the image, everything is as it was.
  auto after = Snapshot(folder_);
  std::erase_if(after, [](const auto& item) { return item.first.starts_with("out") || item.first == "disc.iso"; });
  EXPECT_EQ(after, before);
}

// One row for each kind of problem that a disc cannot hold (the rules themselves are tested
// on the listing and on the names): each is refused with its path before anything is
// written, with --iso too, and every one of them is named in one refusal.
TEST_F(BundleTest, RefusesWhatADiscCannotHold) {
  struct Row {
    const char* name;
    std::function<void()> plant;
    std::string path;  // below pages/
    const char* reason;
    std::string planted;  // what to remove afterwards, below pages/
  };
  const std::vector<Row> rows = {
      {"a name Windows cannot open", [this] { Put("pages/more/a?b.html", "<!doctype html>"); }, "more/a?b.html",
       "question mark", "more/a?b.html"},
      {"two names Windows takes for one",
       [this] {
         Put("pages/more/Media/a.html", "");
         Put("pages/more/media/b.html", "");
       },
       "more/media", "differ only in letter case", "more/Media"},
      {"a link that leads to no file", [this] { fs::create_symlink("missing.html", PathOf("pages/media/gone.html")); },
       "media/gone.html", "which does not exist", "media/gone.html"},
      {"a FIFO", [this] { ASSERT_EQ(mkfifo(PathOf("pages/media/pipe").c_str(), 0600), 0); }, "media/pipe",
       "neither a file nor a folder", "media/pipe"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.plant();
    const auto before = Snapshot(folder_);
    const CommandResult refused = Bundle({"--code", "C-1", "--iso", PathOf("disc.iso")});
    EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
    EXPECT_NE(refused.err.find(PathOf("pages/" + row.path) + ": \""), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Nothing was written."), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Snapshot(folder_), before);
    fs::remove_all(PathOf("pages/" + row.planted));
    if (row.planted != row.path) fs::remove_all(PathOf("pages/" + row.path));
  }

  // Every such name is named in one refusal.
  Put("pages/one:two.html", "");
  Put("pages/more/three?.html", "");
  const CommandResult both = Bundle({"--code", "C-1"});
  EXPECT_EQ(both.exit_code, 1) << both.Describe();
  EXPECT_NE(both.err.find("for 2 reasons"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find(PathOf("pages/one:two.html")), std::string::npos) << both.err;
  EXPECT_NE(both.err.find(PathOf("pages/more/three?.html")), std::string::npos) << both.err;
  EXPECT_FALSE(fs::exists(PathOf("out")));
}

// The image keeps every name whole, up to the 103 characters that Windows reads from Joliet.
TEST_F(BundleTest, TheImageKeepsEveryNameWhole) {
  const std::vector<std::string> names = {
      std::string(98, 'a') + ".html",
      std::string(97, 'a') + "0.html",
      std::string(97, 'a') + "1.html",
      std::string(60, 'x') + "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" + ".html",  // 68 characters
      "\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8.html",
  };
  for (const std::string& name : names) Put("pages/more/" + name, "<!doctype html>");
  const CommandResult made = Bundle({"--code", "C-1", "--iso", PathOf("disc.iso")});
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  const CommandResult listed = RunCommand(
      {"xorriso", "-read_fs", "norock", "-indev", PathOf("disc.iso"), "-find", "/package/more", "-type", "f"});
  ASSERT_EQ(listed.exit_code, 0) << listed.Describe();
  for (const std::string& name : names) {
    EXPECT_NE(listed.out.find("'/package/more/" + name + "'\n"), std::string::npos) << name << "\n" << listed.out;
  }
}

// The pages are checked before anything is written: an error refuses the bundle unless
// --allow-page-errors, and every finding is shown either way. A bundle refused for its
// targets is refused before the check shows anything, so that the refusal is all it says.
TEST_F(BundleTest, ChecksThePagesBeforeWritingAnything) {
  const std::string missing_page = "<!doctype html>\n<a href=\"gone.html\">x</a>";
  const std::string backslash = "<!doctype html>\n<img src=\"more\\page.html\">";
  struct Row {
    const char* name;
    std::string start_page;
    std::vector<std::string> extra;
    int exit_code;
    std::string finding;                          // on stdout; none when empty
    std::string refusal = "--allow-page-errors";  // on stderr, when refused
    std::string there = "";                       // a file of the publisher's, put there first
  };
  const std::vector<Row> rows = {
      {"a missing page", missing_page, {}, 1, "start.html:2: error:"},
      {"a missing page, allowed", missing_page, {"--allow-page-errors"}, 0, "start.html:2: error:"},
      {"a warning only", backslash, {}, 0, "start.html:2: warning:"},
      {"a missing page, the output folder not empty", missing_page, {}, 1, "", NeedsForce(PathOf("out")),
       "out/keep.txt"},
      {"a warning only, a file at the image path", backslash, {"--iso", PathOf("disc.iso")}, 1, "",
       NeedsForce(PathOf("disc.iso")), "disc.iso"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(PathOf("out"));
    Put("pages/start.html", row.start_page);
    if (!row.there.empty()) Put(row.there, "someone's file");
    const auto before = Snapshot(folder_);
    std::vector<std::string> extra = {"--code", "C-1"};
    extra.insert(extra.end(), row.extra.begin(), row.extra.end());
    const CommandResult made = Bundle(extra);
    EXPECT_EQ(made.exit_code, row.exit_code) << made.Describe();
    if (row.finding.empty()) {
      EXPECT_EQ(made.out, "") << "the page check told its findings";
    } else {
      EXPECT_NE(made.out.find(row.finding), std::string::npos) << made.out;
    }
    if (row.exit_code == 0) {
      EXPECT_EQ(ReadFile(PathOf("out/package/start.html")), row.start_page);
    } else {
      EXPECT_NE(made.err.find(row.refusal), std::string::npos) << made.err;
      EXPECT_EQ(Snapshot(folder_), before) << "nothing was written";
    }
    if (!row.there.empty()) fs::remove(PathOf(row.there));
  }
}

// --label names the volume too, cut to whole characters where the image holds fewer.
TEST_F(BundleTest, TheLabelNamesTheVolume) {
  struct Row {
    std::string label;
    std::string volume;
    bool said_cut;
  };
  const std::vector<Row> rows = {
      {"Our Disc", "Our Disc", false},
      {"Our Package of Pages 2027", "Our Package of P", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", false},
      {std::string(12, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       std::string(12, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove(PathOf("disc.iso"));
    const CommandResult made = Bundle({"--code", "C-1", "--label", row.label, "--iso", PathOf("disc.iso"), "--force"});
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    const auto [iso9660, joliet] = VolumeNames(ReadFile(PathOf("disc.iso")));
    EXPECT_EQ(joliet, row.volume);
    EXPECT_EQ(iso9660, row.volume);
    EXPECT_NE(made.out.find("volume name \"" + row.volume + "\""), std::string::npos) << made.out;
    EXPECT_EQ(made.out.find("cut") != std::string::npos, row.said_cut) << made.out;
    if (std::all_of(row.label.begin(), row.label.end(), [](char c) { return c > 0; })) {
      EXPECT_NE(ReadFile(PathOf("out/autorun.inf")).find("label=" + row.label + "\r\n"), std::string::npos)
          << "autorun.inf holds the label whole";
    }
  }
}

// With SOURCE_DATE_EPOCH, every date of the image is that one: the same inputs give the same
// bytes at any time, whatever their files' dates.
TEST_F(BundleTest, TheSameSourceDateEpochMakesTheSameImage) {
  CommandOptions pinned;
  pinned.environment = {{"SOURCE_DATE_EPOCH", "1700000000"}};
  const CommandResult first = Bundle({"--code", "C-1", "--iso", PathOf("first.iso")}, pinned);
  ASSERT_EQ(first.exit_code, 0) << first.Describe();
  fs::last_write_time(PathOf("pages/start.html"), fs::file_time_type::clock::now() + std::chrono::hours(48));
  const CommandResult second = RunTool({"bundle", PathOf("pages"), "-o", PathOf("second"), "--launcher", bare_,
                                        "--code", "C-1", "--iso", PathOf("second.iso")},
                                       pinned);
  ASSERT_EQ(second.exit_code, 0) << second.Describe();
  const std::string image = ReadFile(PathOf("first.iso"));
  EXPECT_EQ(ReadFile(PathOf("second.iso")), image);
  // 2023-11-14 22:13:20 UTC, the volume's creation date.
  EXPECT_EQ(image.substr(16 * 2048 + 813, 16), "2023111422132000");
}

// Without SOURCE_DATE_EPOCH, every date of the image is the newest modification time among
// the inputs, whichever input that is.
TEST_F(BundleTest, WithoutSourceDateEpochTheImageHasTheNewestInputsDate) {
  Put("info.txt", "INFO-1\r\n");
  Put("icon.ico", IconFile({{16, 32, BitmapImage(16, 32)}}));
  fs::copy_file(RESOURCE_PROGRAM_PATH, bare_, fs::copy_options::overwrite_existing);  // one that takes an icon
  Put("shared.css", "body {}");
  fs::create_symlink("../shared.css", PathOf("pages/style.css"));
  const std::vector<std::string> read = {"pages", "pages/more", "pages/media", "pages/start.html",
                                         "pages/more/page.html", "pages/media/clip.bin", "shared.css",
                                         "bare.exe", "info.txt", "icon.ico"};
  const auto at = [](std::int64_t seconds) {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
  };
  CommandOptions unpinned;
  unpinned.unset = {"SOURCE_DATE_EPOCH"};
  for (const char* newest : {"pages/more/page.html", "shared.css", "bare.exe", "info.txt", "icon.ico"}) {
    SCOPED_TRACE(newest);
    for (const std::string& path : read) fs::last_write_time(PathOf(path), at(1600000000));  // 2020-09-13
    fs::last_write_time(PathOf(newest), at(1712345678));
    const CommandResult made =
        Bundle({PathOf("info.txt"), "--icon", PathOf("icon.ico"), "--iso", PathOf("disc.iso"), "--force"}, unpinned);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    // 2024-04-05 19:34:38 UTC, the volume's creation date.
    EXPECT_EQ(ReadFile(PathOf("disc.iso")).substr(16 * 2048 + 813, 16), "2024040519343800");
  }
}

// The lines of the README that make the image of a signed folder: the shell block that runs
// xorriso on MyDisc.
std::string ReadmeImageRecipe() {
  const std::string readme = ReadFile(LAUNCHER_SOURCE_DIR "/README.md");
  for (std::size_t start = readme.find("```sh\n"); start != std::string::npos;
       start = readme.find("```sh\n", start + 1)) {
    const std::size_t body = start + 6;
    const std::string block = readme.substr(body, readme.find("```", body) - body);
    if (block.find("xorriso -as mkisofs") != std::string::npos && block.find("MyDisc") != std::string::npos) {
      return block;
    }
  }
  return {};
}

// The image is the image of the folder, byte for byte as the README's lines make it of the
// folder itself: the same names, the bytes a link leads to, the permissions, the one date.
// That holds wherever the package lies, also in a folder whose name holds "=" or "\\".
TEST_F(BundleTest, TheImageIsTheImageOfTheFolderAsTheReadmeMakesIt) {
  const std::string pages = "my=pages\\=1";
  Put(pages + "/start.html", "<!doctype html><title>start</title>");
  Put(pages + "/tools/run.sh", "#!/bin/sh\n");
  fs::permissions(PathOf(pages + "/tools/run.sh"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  Put(pages + "/locked/page.html", "locked");
  fs::permissions(PathOf(pages + "/locked/page.html"), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(PathOf(pages + "/locked"), fs::perms::owner_all);
  fs::create_directories(PathOf(pages + "/empty"));
  Put(pages + "/empty.txt", "");
  Put(pages + "/a=b.html", "equals");
  Put(pages + "/more/" + std::string(98, 'a') + ".html", "long");
  Put(pages + "/\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8.html", "page");
  Put("shared.css", "body {}");
  fs::create_symlink("../shared.css", PathOf(pages + "/style.css"));
  // Dates of their own, which the image must not keep.
  fs::last_write_time(PathOf(pages + "/a=b.html"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  CommandOptions pinned;
  pinned.environment = {{"SOURCE_DATE_EPOCH", "1700000000"}};
  const CommandResult made = RunTool({"bundle", PathOf(pages), "-o", PathOf("MyDisc"), "--launcher", bare_, "--code",
                                      "C-1", "--label", "My Package", "--iso", PathOf("disc.iso")},
                                     pinned);
  ASSERT_EQ(made.exit_code, 0) << made.Describe();

  const std::string recipe = ReadmeImageRecipe();
  ASSERT_FALSE(recipe.empty()) << "the README has no block of lines that runs xorriso on MyDisc";
  const CommandResult folder = RunCommand({"sh", "-ec", "cd \"$0\"\n" + recipe, PathOf("")}, pinned);
  ASSERT_EQ(folder.exit_code, 0) << folder.Describe();
  const std::string image = ReadFile(PathOf("disc.iso"));
  const std::string of_folder = ReadFile(PathOf("MyDisc.iso"));
  EXPECT_EQ(image.size(), of_folder.size());
  EXPECT_TRUE(image == of_folder) << "the bundle's image differs from the image the README's lines make:\n" << recipe;
}

// A file that two names of the package share, through a hard link or a link to another of its
// pages, is on the image under each name with its bytes, as in the folder (the image stores
// the bytes once).
TEST_F(BundleTest, AFileOfTwoNamesIsOnTheImageUnderBoth) {
  fs::create_hard_link(PathOf("pages/start.html"), PathOf("pages/more/again.html"));
  fs::create_symlink("../start.html", PathOf("pages/more/alias.html"));
  const CommandResult made = Bundle({"--code", "C-1", "--iso", PathOf("disc.iso")});
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  // The Joliet names, the ones Windows reads.
  const CommandResult extracted = RunCommand({"xorriso", "-read_fs", "norock", "-osirrox", "on", "-indev",
                                              PathOf("disc.iso"), "-extract", "/", PathOf("extracted")});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.Describe();
  const auto on_disc = Snapshot(PathOf("extracted"));
  for (const auto& entry : fs::recursive_directory_iterator(PathOf("extracted"))) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }
  fs::permissions(PathOf("extracted"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(on_disc, Snapshot(PathOf("out")));
  EXPECT_EQ(on_disc.at("package/more/again.html"), on_disc.at("package/start.html"));
  EXPECT_EQ(on_disc.at("package/more/alias.html"), on_disc.at("package/start.html"));
}

// The image is made from the package while the folder is copied from it: a page that changes
// meanwhile might differ between the two, so the bundle fails, and the previous folder and
// image stay as they were.
TEST_F(BundleTest, APageThatChangesMeanwhileFailsTheBundle) {
  ASSERT_EQ(Bundle({"--code", "OLD-1", "--iso", PathOf("disc.iso")}).exit_code, 0);
  const auto folder_before = Snapshot(PathOf("out"));
  const std::string image_before = ReadFile(PathOf("disc.iso"));
  struct Row {
    const char* name;
    std::string change;  // a shell command, run as xorriso starts
    std::string named;   // the path the failure names
  };
  const std::vector<Row> rows = {
      {"a page written", "printf more >> '" + PathOf("pages/start.html") + "'", PathOf("pages/start.html")},
      {"a page added", "printf new > '" + PathOf("pages/more/new.html") + "'", PathOf("pages/more")},
      // As an editor saves a page: the folder's names change.
      {"a page replaced",
       "printf new > '" + PathOf("clip.new") + "' && mv '" + PathOf("clip.new") + "' '" + PathOf("pages/media/clip.bin") +
           "'",
       PathOf("pages/media")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandOptions changing =
        WithProgram("xorriso", row.change + "\nexec '" + FindProgram("xorriso") + "' \"$@\"\n");
    const CommandResult failed = Bundle({"--code", "NEW-1", "--iso", PathOf("disc.iso"), "--force"}, changing);
    EXPECT_EQ(failed.exit_code, 2) << failed.Describe();
    EXPECT_NE(failed.err.find(row.named + " changed while the bundle was made"), std::string::npos) << failed.err;
    EXPECT_EQ(Snapshot(PathOf("out")), folder_before);
    EXPECT_TRUE(ReadFile(PathOf("disc.iso")) == image_before);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    Put("pages/start.html", "<!doctype html><title>start</title>");
    fs::remove(PathOf("pages/more/new.html"));
    Put("pages/media/clip.bin", std::string("\0\x01\xFF", 3));
  }
}

// A file that another program puts at the image path while the bundle is made is not
// replaced without --force either, and the bundle leaves nothing.
TEST_F(BundleTest, AFileMadeAtTheImagePathMeanwhileIsNotReplaced) {
  const CommandOptions theirs = WithProgram(
      "xorriso", "printf theirs > '" + PathOf("disc.iso") + "'\nexec '" + FindProgram("xorriso") + "' \"$@\"\n");
  const CommandResult refused = Bundle({"--code", "C-1", "--iso", PathOf("disc.iso")}, theirs);
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_NE(refused.err.find(NeedsForce(PathOf("disc.iso"))), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(PathOf("disc.iso")), "theirs");
  EXPECT_FALSE(fs::exists(PathOf("out")));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// A bundle with an image is all or nothing: when the image cannot be made, the previous
// folder and image stay exactly as they were, and nothing is left beside them.
// The pages are copied a few at a time: when some cannot be, the bundle fails on the first
// of them in the package's order, as a copy of one at a time would, and leaves nothing.
TEST_F(BundleTest, APageThatCannotBeCopiedFailsTheBundleAndLeavesNothing) {
  const auto page = [](int number) { return "pages/many/page" + std::to_string(100 + number) + ".bin"; };
  for (int number = 0; number < 40; ++number) Put(page(number), std::string(1000 + number, 'x'));
  launcher_pack::BundleRequest request;
  request.package_folder = folder_ / "pages";
  request.output_folder = folder_ / "out";
  request.launcher = bare_;
  request.entries = {launcher_pack::CodeEntry("GONE-1")};
  // Gone once the package is listed and checked, before the copy.
  request.before_writing = [&] {
    for (const int number : {31, 12, 25}) fs::remove(folder_ / page(number));
  };
  try {
    launcher_pack::WriteBundle(request, launcher_pack::ListPackageFolder(request.package_folder));
    ADD_FAILURE() << "the bundle was made without three of its pages";
  } catch (const launcher_pack::ToolError& error) {
    EXPECT_EQ(error.exit_code(), 2);
    EXPECT_NE(std::string(error.what()).find(page(12).substr(6)), std::string::npos) << error.what();
  }
  EXPECT_FALSE(fs::exists(folder_ / "out"));
  EXPECT_EQ(Temporaries(), std::vector<std::string>());
}

TEST_F(BundleTest, AFailedImageLeavesThePreviousBundleAsItWas) {
  ASSERT_EQ(Bundle({"--code", "OLD-1", "--iso", PathOf("disc.iso")}).exit_code, 0);
  struct Row {
    const char* name;
    CommandOptions options;
    const char* reason;
  };
  CommandOptions full_disk;
  full_disk.file_size_limit = 100 * 1024;
  const auto epoch = [](const char* value) {
    CommandOptions options;
    options.environment = {{"SOURCE_DATE_EPOCH", value}};
    return options;
  };
  const std::vector<Row> rows = {
      {"xorriso fails",
       WithProgram("xorriso",
                   "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && printf partial > \"$2\"; shift; done\n"
                   "echo 'xorriso : FAILURE : Cannot write: the medium is full' >&2\nexit 5\n"),
       "the medium is full"},
      {"a full disk", full_disk, "xorriso could not write"},
      {"SOURCE_DATE_EPOCH not a number", epoch("abc"), "SOURCE_DATE_EPOCH is \"abc\""},
      {"SOURCE_DATE_EPOCH negative", epoch("-1"), "SOURCE_DATE_EPOCH is \"-1\""},
      {"SOURCE_DATE_EPOCH with a fraction", epoch("1700000000.5"), "not a whole number of seconds"},
      {"SOURCE_DATE_EPOCH empty", epoch(""), "SOURCE_DATE_EPOCH is \"\""},
      {"SOURCE_DATE_EPOCH with a space", epoch(" 1700000000"), "not a whole number of seconds"},
      {"SOURCE_DATE_EPOCH after 9999", epoch("253402300800"), "not a whole number of seconds"},
  };
  const auto without_programs = [this] {
    auto snapshot = Snapshot(folder_);
    std::erase_if(snapshot, [](const auto& item) { return item.first.starts_with("bin"); });
    return snapshot;
  };
  const auto before = without_programs();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandResult failed = Bundle({"--code", "NEW-1", "--iso", PathOf("disc.iso"), "--force"}, row.options);
    EXPECT_EQ(failed.exit_code, 2) << failed.Describe();
    EXPECT_NE(failed.err.find(row.reason), std::string::npos) << failed.err;
    EXPECT_EQ(without_programs(), before);
  }
  EXPECT_EQ(CodeOf("out"), "OLD-1");
}

// The image is put in place last, after the folder: when it cannot be, the new folder goes
// and the previous folder comes back, so that the previous folder and image stay exactly as
// they were.
TEST_F(BundleTest, AnImageThatCannotBePutInPlaceLeavesThePreviousBundleAsItWas) {
  const std::string image = PathOf("images/disc.iso");
  fs::create_directories(PathOf("images"));
  ASSERT_EQ(Bundle({"--code", "OLD-1", "--iso", image}).exit_code, 0);
  const auto folder_before = Snapshot(PathOf("out"));
  const std::string image_before = ReadFile(image);
  // Once it has made the new image, this xorriso leaves its folder read-only, so that the old
  // image cannot be replaced.
  CommandOptions read_only =
      WithProgram("xorriso", "'" + FindProgram("xorriso") + "' \"$@\" || exit\nchmod a-w '" + PathOf("images") + "'\n");
  read_only.obey_permissions = true;

  const CommandResult failed = Bundle({"--code", "NEW-1", "--iso", image, "--force"}, read_only);

  fs::permissions(PathOf("images"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(failed.exit_code, 2) << failed.Describe();
  EXPECT_NE(failed.err.find("cannot put " + image + " in place"), std::string::npos) << failed.err;
  ASSERT_TRUE(fs::is_directory(PathOf("out"))) << "the previous folder is not back";
  EXPECT_EQ(Snapshot(PathOf("out")), folder_before);
  EXPECT_TRUE(ReadFile(image) == image_before) << "the previous image was replaced";
  // Beside the folder nothing is left; beside the image, what its folder kept from going.
  for (const std::string& name : Temporaries()) EXPECT_TRUE(name.starts_with("images/")) << name;
}

// Of two bundles into one new folder at once, one is made and the other refused; neither
// replaces the other.
TEST_F(BundleTest, TwoBundlesIntoOneNewFolderAtOnce) {
  // A slow xorriso keeps the first run busy while the second starts.
  const CommandOptions slow = WithProgram("xorriso", "sleep 1\nexec '" + FindProgram("xorriso") + "' \"$@\"\n");
  const auto run = [&](const std::string& code) {
    return RunTool({"bundle", PathOf("pages"), "-o", PathOf("out"), "--launcher", bare_, "--code", code, "--iso",
                    PathOf(code + ".iso")},
                   slow);
  };
  auto first = std::async(std::launch::async, run, "FIRST");
  auto second = std::async(std::launch::async, run, "SECOND");
  const std::vector<std::pair<std::string, CommandResult>> results = {{"FIRST", first.get()}, {"SECOND", second.get()}};
  int made = 0;
  for (const auto& [code, result] : results) {
    SCOPED_TRACE(code);
    if (result.exit_code == 0) {
      ++made;
      EXPECT_EQ(CodeOf("out"), code);
      EXPECT_TRUE(fs::exists(PathOf(code + ".iso")));
    } else {
      // The other run's lock (a target in use), or, when that run ended first, its folder.
      const bool locked = result.err.find("another launcher-pack is writing") != std::string::npos;
      EXPECT_EQ(result.exit_code, locked ? 2 : 1) << result.Describe();
      EXPECT_NE(result.err.find(PathOf("out")), std::string::npos) << result.err;
      EXPECT_FALSE(fs::exists(PathOf(code + ".iso")));
    }
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// A run that is killed leaves its temporaries beside its targets; the next run to the same
// place knows them by their names and removes them, and puts back a folder set aside.
TEST_F(BundleTest, TheNextRunRemovesWhatAKilledRunLeft) {
  ASSERT_EQ(Bundle({"--code", "OLD-1", "--iso", PathOf("disc.iso")}).exit_code, 0);
  const auto before = Snapshot(folder_);
  // This xorriso writes half an image and kills launcher-pack, its parent.
  const CommandOptions killer = WithProgram(
      "xorriso", "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && printf partial > \"$2\"; shift; done\nkill -KILL $PPID\n");
  const CommandResult killed = Bundle({"--code", "NEW-1", "--iso", PathOf("disc.iso"), "--force"}, killer);
  EXPECT_EQ(killed.exit_code, 128 + 9) << killed.Describe();
  fs::remove_all(PathOf("bin"));
  auto after = Snapshot(folder_);
  std::erase_if(after, [](const auto& item) { return IsLauncherPackTemporary(item.first); });
  EXPECT_EQ(after, before) << "the killed run changed the previous bundle";
  const std::vector<std::string> left = Temporaries();
  const auto left_one = [&left](const std::string& prefix) {
    return std::any_of(left.begin(), left.end(), [&](const std::string& name) { return name.starts_with(prefix); });
  };
  EXPECT_TRUE(left_one(".out.launcher-pack-")) << testing::PrintToString(left);
  EXPECT_TRUE(left_one(".disc.iso.launcher-pack-")) << testing::PrintToString(left);

  const CommandResult next = Bundle({"--code", "NEW-1", "--iso", PathOf("disc.iso"), "--force"});
  ASSERT_EQ(next.exit_code, 0) << next.Describe();
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  EXPECT_EQ(CodeOf("out"), "NEW-1");

  // Killed after it set the old folder aside and before the new one took its place: the
  // next run puts the old one back, and then refuses to replace it without --force.
  const auto bundled = Snapshot(folder_);
  fs::rename(PathOf("out"), PathOf(".out.launcher-pack-previous.tmp"));
  const CommandResult refused = Bundle({"--code", "THIRD-1"});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_NE(refused.err.find("pass --force"), std::string::npos) << refused.err;
  EXPECT_EQ(Snapshot(folder_), bundled);
}

// A leftover that holds an input of the next run, as when a publisher bundles again from
// what a killed run had made, is the publisher's now: that run keeps it, and removes the
// other leftovers beside its targets.
TEST_F(BundleTest, TheNextRunKeepsALeftoverThatHoldsOneOfItsInputs) {
  const std::string staged = ".out.launcher-pack-42.tmp";
  const std::string half_image = ".disc.iso.launcher-pack-7.tmp";
  Put("linking/start.html", "<!doctype html><link rel=stylesheet href=saved.css>");
  fs::create_symlink(PathOf(staged + "/style.css"), PathOf("linking/saved.css"));
  struct Row {
    const char* name;
    std::vector<std::string> arguments;  // all but the targets
    std::string holder;                  // the leftover that holds the input
    const char* code;
  };
  const std::string pages = PathOf("pages");
  const std::vector<Row> rows = {
      {"the package folder", {PathOf(staged + "/package"), "--launcher", bare_, "--code", "C-1"}, staged, "C-1"},
      {"the launcher", {pages, "--launcher", PathOf(staged + "/launcher.exe"), "--code", "C-1"}, staged, "C-1"},
      {"an entry file", {pages, "--launcher", bare_, PathOf(staged + "/info.txt")}, staged, "SAVED-1"},
      {"the file a page links to", {PathOf("linking"), "--launcher", bare_, "--code", "C-1"}, staged, "C-1"},
      {"an entry file left beside the image", {pages, "--launcher", bare_, PathOf(half_image)}, half_image, "IMAGE-1"},
  };
  const auto of_holder = [this](const std::string& holder) {
    auto snapshot = Snapshot(folder_);
    std::erase_if(snapshot,
                  [&](const auto& item) { return item.first != holder && !item.first.starts_with(holder + "/"); });
    return snapshot;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Put(staged + "/launcher.exe", ProgramImage(true));
    Put(staged + "/package/start.html", "<!doctype html><title>saved</title>");
    Put(staged + "/info.txt", "SAVED-1\r\n");
    Put(staged + "/style.css", "body {}");
    Put(half_image, "IMAGE-1\r\n");
    Put(".out.launcher-pack-43.tmp/package/start.html", "<!doctype html>");
    Put(".disc.iso.launcher-pack-8.tmp", "partial");
    const auto held = of_holder(row.holder);
    std::vector<std::string> arguments{"bundle"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    arguments.insert(arguments.end(), {"-o", PathOf("out"), "--iso", PathOf("disc.iso"), "--force"});

    const CommandResult made = RunTool(arguments);

    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    EXPECT_EQ(CodeOf("out"), row.code);
    EXPECT_EQ(of_holder(row.holder), held);
    std::vector<std::string> left;
    for (const auto& item : held) left.push_back(item.first);
    EXPECT_EQ(Temporaries(), left);
    for (const std::string& name : Temporaries()) fs::remove_all(PathOf(name));
  }
}

TEST_F(BundleTest, IsoWithoutXorrisoIsAClearErrorThatWritesNothing) {
  CommandOptions no_xorriso;
  no_xorriso.path = PathOf("no-programs-here");
  const CommandResult result = Bundle({"--code", "C-1", "--iso", PathOf("disc.iso")}, no_xorriso);
  EXPECT_EQ(result.exit_code, 2) << result.Describe();
  EXPECT_NE(result.err.find("needs xorriso, which is not installed"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(PathOf("out")));
  EXPECT_FALSE(fs::exists(PathOf("disc.iso")));
}

// Bundles into a folder where a tmpfs is mounted: a medium's root, which cannot be renamed.
// Each run of the tool gets a mount namespace of its own (as an unprivileged user through a
// user namespace of its own too), with a fresh tmpfs on usb/: what medium/ holds is put on it
// first, and what the run leaves on it is put back in medium/ afterwards, for the test to see.
class MountedRootTest : public BundleTest {
 protected:
  void SetUp() override {
    BundleTest::SetUp();
    fs::create_directories(PathOf("usb"));
    fs::create_directories(PathOf("medium"));
    std::string said;
    for (std::vector<std::string> prefix : {std::vector<std::string>{"unshare", "--mount", "--map-root-user"},
                                            std::vector<std::string>{"unshare", "--mount"}}) {
      prefix.insert(prefix.end(), {"--propagation", "private", "mount", "-t", "tmpfs", "tmpfs", PathOf("usb")});
      const CommandResult probe = RunCommand(prefix);
      if (probe.exit_code == 0) {
        unshare_.assign(prefix.begin(), prefix.end() - 5);
        return;
      }
      said += "\n" + probe.Describe();
    }
    GTEST_SKIP() << "no tmpfs can be mounted here, neither in a user namespace of its own nor as root:" << said;
  }

  // The tool's bundle of `pages` (pages/) into usb/, with `extra`, after the shell command
  // `before` has run on the mount; exit code 99 and what the shell said when the mount itself
  // failed.
  CommandResult OnMount(const std::vector<std::string>& extra, const CommandOptions& options = {},
                        const std::string& before = "", const std::string& pages = "") const {
    const std::string script =
        "root=$1 medium=$2 before=$3; shift 3\n"
        "mount -t tmpfs tmpfs \"$root\" && cp -a \"$medium/.\" \"$root/\" && eval \"$before\" || exit 99\n"
        "\"$@\"\nstatus=$?\n"
        "rm -rf \"$medium\" && mkdir \"$medium\" && cp -a \"$root/.\" \"$medium/\" || exit 99\n"
        "exit $status\n";
    std::vector<std::string> argv = unshare_;
    argv.insert(argv.end(), {"sh", "-c", script, "sh", PathOf("usb"), PathOf("medium"), before, ToolPath(), "bundle",
                             pages.empty() ? PathOf("pages") : pages, "-o", PathOf("usb"), "--launcher", bare_});
    argv.insert(argv.end(), extra.begin(), extra.end());
    CommandResult result = RunCommand(argv, options);
    EXPECT_NE(result.exit_code, 99) << "the mount could not be made\n" << result.Describe();
    return result;
  }

  // What medium/ holds besides the bundle's three names.
  std::map<std::string, std::string> Others() const {
    auto snapshot = Snapshot(PathOf("medium"));
    std::erase_if(snapshot, [](const auto& item) {
      const std::string& name = item.first;
      for (const std::string own : {"launcher.exe", "autorun.inf", "package"}) {
        if (name == own || name.starts_with(own + "/")) return true;
      }
      return false;
    });
    return snapshot;
  }

  std::vector<std::string> MediumTemporaries() const {
    std::vector<std::string> found;
    for (const auto& [name, what] : Snapshot(PathOf("medium"))) {
      if (IsLauncherPackTemporary(name)) found.push_back(name);
    }
    return found;
  }

  // A medium as a publisher's stick is: the file system's own folder, their files, a hidden one.
  void PutOthers() const {
    fs::create_directories(PathOf("medium/lost+found"));
    Put("medium/notes.txt", "the publisher's own notes");
    Put("medium/photos/cover.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10", 6));
    Put("medium/.hidden", "kept");
  }

  std::vector<std::string> unshare_;
};

TEST_F(MountedRootTest, BundlesInsideTheMountAndLeavesEverythingElseAsItWas) {
  struct Row {
    const char* name;
    bool others;
    std::string said;
  };
  const std::vector<Row> rows = {
      {"an empty mount", false,
       PathOf("usb") + " is a mount point, which cannot be replaced whole: the bundle was made inside it, where "
                       "nothing else is.\n"},
      {"a mount with the publisher's files", true,
       PathOf("usb") + " is a mount point, which cannot be replaced whole: the bundle was made inside it, and the 4 "
                       "other entries there were left as they were.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(PathOf("medium"));
    fs::create_directories(PathOf("medium"));
    if (row.others) PutOthers();
    const auto others = Others();

    const CommandResult made = OnMount({"--code", "USB-1", "--label", "Stick"});

    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    EXPECT_EQ(made.out, PathOf("usb") + ": launcher.exe with 1 entry, package/ and autorun.inf.\n" + row.said);
    EXPECT_EQ(CodeOf("medium"), "USB-1");
    EXPECT_EQ(ReadFile(PathOf("medium/autorun.inf")), std::string(kAutorun) + "label=Stick\r\n");
    EXPECT_EQ(Snapshot(PathOf("medium/package")), Snapshot(PathOf("pages")));
    EXPECT_EQ(Others(), others);
    EXPECT_EQ(MediumTemporaries(), std::vector<std::string>{});
    // Nothing beside the mount point either: no lock, no folder set aside.
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

// Any one of the three names there, a publisher's own autorun.inf alone, makes a bundle that
// replaces it need --force, as a folder that is not empty does, and before the page check
// tells its findings; the other entries never do.
TEST_F(MountedRootTest, ReplacesWhatIsThereOnlyWithForce) {
  Put("pages/more/cdn.html", "<!doctype html><title>cdn</title><script src=\"https://cdn.example.com/a.js\"></script>");
  for (const char* name : {"launcher.exe", "autorun.inf", "package"}) {
    SCOPED_TRACE(name);
    fs::remove_all(PathOf("medium"));
    PutOthers();
    if (std::string(name) == "package") {
      Put("medium/package/theirs.html", "<!doctype html>");
    } else {
      Put(std::string("medium/") + name, "the publisher's own");
    }
    const auto before = Snapshot(PathOf("medium"));
    const CommandResult refused = OnMount({"--code", "USB-1"});
    EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
    EXPECT_EQ(refused.err, "launcher-pack: " + NeedsForce(PathOf("usb")) + "\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Snapshot(PathOf("medium")), before);
  }

  fs::remove_all(PathOf("medium"));
  PutOthers();
  const auto others = Others();
  ASSERT_EQ(OnMount({"--code", "OLD-1"}).exit_code, 0);
  const auto bundled = Snapshot(PathOf("medium"));
  const CommandResult refused = OnMount({"--code", "NEW-1"});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_EQ(Snapshot(PathOf("medium")), bundled);

  Put("pages/added.html", "<!doctype html><title>added</title>");
  fs::remove(PathOf("pages/more/page.html"));
  const CommandResult forced = OnMount({"--code", "NEW-1", "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_EQ(CodeOf("medium"), "NEW-1");
  EXPECT_EQ(Snapshot(PathOf("medium/package")), Snapshot(PathOf("pages")));
  EXPECT_EQ(Others(), others);
  EXPECT_EQ(MediumTemporaries(), std::vector<std::string>{});
}

// A failure after the old pieces began to be set aside puts every one of them back as it
// was, and takes away what was staged: in the middle (one of them cannot be set aside) and
// in the last step (the image cannot be put in place, after all three new pieces were in).
TEST_F(MountedRootTest, AFailureOnTheWayPutsTheOldBundleBack) {
  PutOthers();
  ASSERT_EQ(OnMount({"--code", "OLD-1"}).exit_code, 0);
  const std::string real_xorriso = FindProgram("xorriso");
  struct Row {
    const char* name;
    std::string xorriso;  // what the stand-in does besides making the image
    std::string reason;
    std::string made;  // what the stand-in left on the medium, which stays
  };
  const std::vector<Row> rows = {
      {"the last piece cannot be set aside",
       "mkdir '" + PathOf("usb/.package.launcher-pack-previous.tmp") + "'\nexec '" + real_xorriso + "' \"$@\"\n",
       "cannot set " + PathOf("usb/package") + " aside", ".package.launcher-pack-previous.tmp"},
      {"the image cannot be put in place",
       "'" + real_xorriso + "' \"$@\" || exit\nmkdir -p '" + PathOf("usb/disc.iso/theirs") + "'\n",
       "cannot put " + PathOf("usb/disc.iso") + " in place", "disc.iso"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = Snapshot(PathOf("medium"));

    const CommandResult failed =
        OnMount({"--code", "NEW-1", "--force", "--iso", PathOf("usb/disc.iso")}, WithProgram("xorriso", row.xorriso));

    EXPECT_EQ(failed.exit_code, 2) << failed.Describe();
    EXPECT_NE(failed.err.find(row.reason), std::string::npos) << failed.err;
    auto after = Snapshot(PathOf("medium"));
    std::erase_if(after, [&](const auto& item) {
      return item.first == row.made || item.first.starts_with(row.made + "/");
    });
    EXPECT_EQ(after, before);
    EXPECT_EQ(CodeOf("medium"), "OLD-1");
    std::vector<std::string> left = MediumTemporaries();
    std::erase(left, row.made);
    EXPECT_EQ(left, std::vector<std::string>{});
    fs::remove_all(PathOf("medium/" + row.made));
  }
}

// The image is the one a bundle into any other folder makes of the same inputs, byte for byte.
TEST_F(MountedRootTest, TheImageOfABundleInAMountIsTheImageOfTheFolder) {
  PutOthers();
  const CommandResult made = OnMount({"--code", "USB-1", "--label", "Stick", "--iso", PathOf("stick.iso")});
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  EXPECT_NE(made.out.find(PathOf("stick.iso") + ": an ISO 9660 image of it"), std::string::npos) << made.out;
  ASSERT_EQ(Bundle({"--code", "USB-1", "--label", "Stick", "--iso", PathOf("folder.iso")}).exit_code, 0);
  EXPECT_TRUE(ReadFile(PathOf("stick.iso")) == ReadFile(PathOf("folder.iso")));
  EXPECT_EQ(Snapshot(PathOf("medium/package")), Snapshot(PathOf("pages")));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});

  // An image on the medium itself is no entry of the publisher's, and no lock is left there.
  const CommandResult on_medium = OnMount({"--code", "USB-1", "--force", "--iso", PathOf("usb/stick.iso")});
  ASSERT_EQ(on_medium.exit_code, 0) << on_medium.Describe();
  EXPECT_NE(on_medium.out.find("the 4 other entries there were left"), std::string::npos) << on_medium.out;
  EXPECT_EQ(ReadFile(PathOf("medium/stick.iso")).size(), ReadFile(PathOf("stick.iso")).size());
  EXPECT_EQ(MediumTemporaries(), std::vector<std::string>{});
}

// A run killed on a mount leaves its staging folder and lock inside the root, by the names it
// gives them there; the next run knows them and removes them, and puts back a piece that it
// had set aside when nothing took its place.
TEST_F(MountedRootTest, TheNextRunRemovesWhatAKilledRunLeftOnTheMount) {
  PutOthers();
  ASSERT_EQ(OnMount({"--code", "OLD-1"}).exit_code, 0);
  const auto bundled = Snapshot(PathOf("medium"));
  const CommandOptions killer = WithProgram(
      "xorriso", "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && printf partial > \"$2\"; shift; done\nkill -KILL $PPID\n");
  const CommandResult killed = OnMount({"--code", "NEW-1", "--force", "--iso", PathOf("disc.iso")}, killer);
  EXPECT_EQ(killed.exit_code, 128 + 9) << killed.Describe();
  fs::remove_all(PathOf("bin"));
  auto after = Snapshot(PathOf("medium"));
  std::erase_if(after, [](const auto& item) { return IsLauncherPackTemporary(item.first); });
  EXPECT_EQ(after, bundled) << "the killed run changed the medium";
  const std::vector<std::string> left = MediumTemporaries();
  EXPECT_TRUE(std::any_of(left.begin(), left.end(),
                          [](const std::string& name) { return name.starts_with(".package.launcher-pack-"); }))
      << testing::PrintToString(left);

  // As if killed once it had set the old launcher.exe aside.
  fs::rename(PathOf("medium/launcher.exe"), PathOf("medium/.launcher.exe.launcher-pack-previous.tmp"));
  const CommandResult refused = OnMount({"--code", "NEW-1"});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_EQ(Snapshot(PathOf("medium")), bundled);

  const CommandResult next = OnMount({"--code", "NEW-1", "--force"});
  ASSERT_EQ(next.exit_code, 0) << next.Describe();
  EXPECT_EQ(CodeOf("medium"), "NEW-1");
  EXPECT_EQ(MediumTemporaries(), std::vector<std::string>{});
}

// Where the bundle cannot be made safely it is refused before anything is written: a piece
// that is a mount point itself cannot be set aside, and pages read from the medium's own
// package would be replaced while they are read. Pages elsewhere on the medium are fine.
TEST_F(MountedRootTest, RefusesWhatCannotBeMadeSafely) {
  PutOthers();
  Put("medium/package/start.html", "<!doctype html><title>old</title>");
  Put("medium/site/start.html", "<!doctype html><title>site</title>");
  const std::string usb = PathOf("usb");
  struct Row {
    const char* name;
    std::string before;
    std::string pages;
    std::string reason;
  };
  const std::vector<Row> rows = {
      // Holding what the medium's package held, so that what is copied back is the same.
      {"the package a mount of its own",
       "mount -t tmpfs tmpfs '" + usb + "/package' && cp -a '" + PathOf("medium/package") + "/.' '" + usb +
           "/package/'",
       "", usb + "/package is a mount point of its own, which cannot be set aside to be replaced; unmount it"},
      {"pages from the medium's own package", "", usb + "/package",
       usb + "/package, a name the bundle writes in " + usb +
           ", is the package folder; bundle never writes over what it reads"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = Snapshot(PathOf("medium"));
    const CommandResult refused = OnMount({"--code", "C-1", "--force"}, {}, row.before, row.pages);
    EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
    EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
    EXPECT_EQ(Snapshot(PathOf("medium")), before);
  }

  const CommandResult from_site = OnMount({"--code", "C-1", "--force"}, {}, "", usb + "/site");
  ASSERT_EQ(from_site.exit_code, 0) << from_site.Describe();
  EXPECT_EQ(ReadFile(PathOf("medium/package/start.html")), "<!doctype html><title>site</title>");
  EXPECT_EQ(ReadFile(PathOf("medium/site/start.html")), "<!doctype html><title>site</title>");
}

}  // namespace
}  // namespace tool_test
