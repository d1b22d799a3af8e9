// Names that could drive a terminal or are not UTF-8, taken from a package folder: the page
// check and bundle show each as the listings show names (\xHH, \\, \", \r, \n), never raw,
// and the page check's JSON tells their bytes back, with a _hex sibling where they are not
// valid UTF-8.
#include <string>
#include <vector>

#include "program_image.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

struct HostileName {
  const char* what;
  std::string name;   // the file's name, as its bytes
  std::string shown;  // how a terminal is shown it
  bool valid_utf8;
  bool in_style_sheet;  // also written in a style sheet's url("..."), where CSS keeps it as it is
};

const std::vector<HostileName> kNames = {
    {"an escape sequence", "e\x1B[31m.html", "e\\x1B[31m.html", true, true},
    {"a C1 control", "c\xC2\x9B.html", "c\\xC2\\x9B.html", true, true},
    {"invalid UTF-8", "i\xFF\xC3.html", "i\\xFF\\xC3.html", false, true},
    {"a backslash", "b\\s.html", "b\\\\s.html", true, false},
    {"a double quote", "q\".html", "q\\\".html", true, false},
    {"CR and LF", "r\r\nn.html", "r\\r\\nn.html", true, false},
};

// True when every byte is printable ASCII or a line's end: nothing that a terminal acts on.
bool OnlyPrintable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte >= 0x7F) return false;
  }
  return true;
}

class ShownNamesTest : public ScratchFolder {};

TEST_F(ShownNamesTest, ThePageCheckShowsEachNameEscapedAndItsJsonTellsItsBytes) {
  std::string style_sheet;
  for (const HostileName& row : kNames) {
    Put("pages/" + row.name, "<!doctype html><title>x</title>");
    if (row.in_style_sheet) style_sheet += "p { background: url(\"gone-" + row.name + "\") }\n";
  }
  Put("pages/start.html", "<!doctype html><title>start</title><link rel=\"stylesheet\" href=\"style.css\">");
  Put("pages/style.css", style_sheet);

  const CommandResult text = RunTool({"check", PathOf("pages"), "--unused"});
  EXPECT_EQ(text.exit_code, 1) << text.Describe();
  EXPECT_TRUE(OnlyPrintable(text.out)) << text.out;
  EXPECT_TRUE(OnlyPrintable(text.err)) << text.err;
  const CommandResult json = RunTool({"check", PathOf("pages"), "--unused", "--json"});
  EXPECT_EQ(json.exit_code, 1) << json.Describe();
  const nlohmann::json findings = nlohmann::json::parse(json.out)["findings"];
  for (const HostileName& row : kNames) {
    SCOPED_TRACE(row.what);
    EXPECT_NE(text.out.find("\n" + PathOf("pages") + "/" + row.shown + ": "), std::string::npos) << text.out;
    bool page_found = false;
    bool reference_found = false;
    for (const nlohmann::json& finding : findings) {
      if (JsonBytes(finding, "page") == row.name) {
        page_found = true;
        EXPECT_EQ(finding.contains("page_hex"), !row.valid_utf8) << finding;
      }
      if (JsonBytes(finding, "reference") == "gone-" + row.name) {
        reference_found = true;
        EXPECT_EQ(finding.contains("reference_hex"), !row.valid_utf8) << finding;
        EXPECT_EQ(finding["reason"].get<std::string>().find("\"gone-" + row.shown + "\" leads to gone-" + row.shown),
                  0u)
            << finding;
      }
    }
    EXPECT_TRUE(page_found) << json.out;
    EXPECT_EQ(reference_found, row.in_style_sheet) << json.out;
    if (row.in_style_sheet) {
      EXPECT_NE(text.out.find("\"gone-" + row.shown + "\" leads to gone-" + row.shown + ", which is not in"),
                std::string::npos)
          << text.out;
    }
  }
}

TEST_F(ShownNamesTest, BundleShowsEachNameItRefusesEscaped) {
  const std::string bare = Put("bare.exe", ProgramImage(true));
  Put("pages/start.html", "<!doctype html><title>start</title>");
  // A link that leads nowhere is refused whatever its name, and its refusal names both.
  for (const HostileName& row : kNames) fs::create_symlink("gone-" + row.name, PathOf("pages/" + row.name));

  const CommandResult refused = RunTool({"bundle", PathOf("pages"), "-o", PathOf("out"), "--code", "C-1",
                                         "--launcher", bare});
  EXPECT_EQ(refused.exit_code, 1) << refused.Describe();
  EXPECT_TRUE(OnlyPrintable(refused.err)) << refused.err;
  EXPECT_NE(refused.err.find("for " + std::to_string(kNames.size()) + " reasons"), std::string::npos) << refused.err;
  for (const HostileName& row : kNames) {
    SCOPED_TRACE(row.what);
    EXPECT_NE(refused.err.find("\n  " + PathOf("pages/" + row.shown) + ": \"" + row.shown + "\" is a link to gone-" +
                               row.shown + ", which does not exist"),
              std::string::npos)
        << refused.err;
  }
  EXPECT_FALSE(fs::exists(PathOf("out")));
}

// A path the publisher gives is shown as a name from the folder is: an OUT_DIR that is not
// empty, and an --iso path that is a folder, named in each refusal.
TEST_F(ShownNamesTest, BundleShowsThePathsItIsGivenEscaped) {
  const std::string bare = Put("bare.exe", ProgramImage(true));
  Put("pages/start.html", "<!doctype html><title>start</title>");
  for (const HostileName& row : kNames) {
    SCOPED_TRACE(row.what);
    Put("out-" + row.name + "/kept.txt", "kept");
    const CommandResult not_empty = RunTool({"bundle", PathOf("pages"), "-o", PathOf("out-" + row.name), "--code",
                                             "C-1", "--launcher", bare});
    EXPECT_EQ(not_empty.exit_code, 1) << not_empty.Describe();
    EXPECT_TRUE(OnlyPrintable(not_empty.err)) << not_empty.err;
    EXPECT_NE(not_empty.err.find(PathOf("out-" + row.shown) + " exists and is not empty"), std::string::npos)
        << not_empty.err;

    fs::create_directory(PathOf("image-" + row.name));
    const CommandResult folder_image = RunTool({"bundle", PathOf("pages"), "-o", PathOf("new"), "--code", "C-1",
                                                "--launcher", bare, "--iso", PathOf("image-" + row.name)});
    EXPECT_EQ(folder_image.exit_code, 1) << folder_image.Describe();
    EXPECT_TRUE(OnlyPrintable(folder_image.err)) << folder_image.err;
    EXPECT_NE(folder_image.err.find(PathOf("image-" + row.shown) + " is a folder"), std::string::npos)
        << folder_image.err;
    EXPECT_FALSE(fs::exists(PathOf("new")));
  }
}

}  // namespace
}  // namespace tool_test
