// One rule for a file that can be a launcher, whichever command is given it: a 32-bit x86
// Windows GUI program, or a refusal that says what the file is, with nothing written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "program_image.h"
#include "table_bytes.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

// Gives pack, bundle, brand, strip, check and list the same set of files, of which one can be a
// launcher and each other fails the rule in its own way. Variants() makes the bytes, mostly by
// patching header fields of one linked program through Linked(), and pairs them with the words a
// refusal must use. The test joins those words to kRule to get the sentence it looks for. It
// empties the scratch folder for each variant and removes each command's output, so that one
// listing of names serves as the reference throughout.
const std::string kRule = "only a 32-bit x86 Windows GUI program can be a launcher";

// True for exactly one line feed, at the very end: silence, a sentence without its line end and a
// second line all fail. The test for empty text comes first because back() needs a character.
bool OneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

// The program MinGW linked as it links the launcher, with one header field changed.
std::string Linked(const std::function<void(std::string& bytes, std::size_t coff, std::size_t optional)>& change) {
  // Read anew on each call, so one variant's change never shows in the next.
  std::string bytes = ReadFile(RESOURCE_PROGRAM_PATH);
  // The four bytes at 0x3C give the offset of the PE signature, which is four bytes long; the COFF
  // header follows it, and 20 bytes later the optional header. With 0x80 stored there, `coff` is
  // 0x84 and `optional` is 0x98.
  const std::size_t coff = ReadU32(bytes, 0x3C) + 4;
  change(bytes, coff, coff + 20);
  return bytes;
}

// Reads 32 bits and keeps the low 16, so four bytes must be there from `offset` on, not two.
std::uint32_t U16At(const std::string& bytes, std::size_t offset) { return ReadU32(bytes, offset) & 0xFFFF; }

struct Variant {
  const char* name;
  std::string bytes;
  std::string what;  // what the refusal says the file is; empty for the one good kind
};

std::vector<Variant> Variants() {
  return {
      {"32-bit x86 GUI program", Linked([](std::string&, std::size_t, std::size_t) {}), ""},
      {"64-bit program", Linked([](std::string& b, std::size_t coff, std::size_t optional) {
         // A 64-bit program differs in two places, the machine here and the optional header's
         // magic below; both are set so that the headers agree with each other.
         PutU16(b, coff, 0x8664);
         PutU16(b, optional, 0x20B);
       }),
       "a 64-bit Windows program"},
      {"console program", Linked([](std::string& b, std::size_t, std::size_t optional) { PutU16(b, optional + 68, 3); }),
       "a Windows console program"},
      {"DLL", Linked([](std::string& b, std::size_t coff, std::size_t) {
         // The DLL flag is added to the characteristics already there, so nothing else about the
         // program changes.
         PutU16(b, coff + 18, U16At(b, coff + 18) | 0x2000);
       }),
       "a Windows DLL"},
      {"program for ARM", Linked([](std::string& b, std::size_t coff, std::size_t) { PutU16(b, coff, 0x1C4); }),
       "a Windows program for another processor than the x86 (machine 0x01C4)"},
      {"section past the end of the file", Linked([](std::string& b, std::size_t coff, std::size_t optional) {
         // The section headers begin where the optional header ends, and the COFF header holds
         // that header's size at offset 16. The first section's raw size is then made far larger
         // than the file.
         const std::size_t first_section = optional + U16At(b, coff + 16);
         PutU32(b, first_section + 16, 0x7FFFF000);
       }),
       "a damaged Windows program (its section .text runs past the end of the file)"},
      {"no PE header", "MZ, and a DOS program's bytes that go on for a while", "not a Windows program (it has no PE header)"},
      {"not a program at all", "Release notes\n", "not a Windows program"},
  };
}

class LauncherRuleTest : public ScratchFolder {};

TEST_F(LauncherRuleTest, EveryCommandTakesOnlyA32BitWindowsGuiProgram) {
  const std::string table = test::RawTable(1, test::Entry("info.txt", "C-1\r\n"));
  for (const Variant& variant : Variants()) {
    SCOPED_TRACE(variant.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const std::string bare = Put("bare.exe", variant.bytes);
    // The same program with a table behind it, for strip, check and list, which need one to work
    // on.
    const std::string packed = Put("packed.exe", variant.bytes + table);
    // This page lies beside packed.exe, where check looks for it, so a good launcher has no other
    // reason to fail. The one in pages is the input of bundle.
    Put("package/start.html", "<!doctype html>");
    Put("pages/start.html", "<!doctype html>");
    const std::vector<std::string> before = Names();
    const bool good = variant.what.empty();

    // Commands that write: each refuses, writes nothing and leaves its input as it was.
    struct Writer {
      const char* command;
      std::vector<std::string> arguments;
      std::string input;
      std::string output;
    };
    const std::vector<Writer> writers = {
        {"pack", {"pack", bare, "-o", PathOf("out.exe"), "--code", "C-1"}, bare, "out.exe"},
        {"bundle", {"bundle", PathOf("pages"), "-o", PathOf("disc"), "--launcher", bare, "--code", "C-1"}, bare, "disc"},
        {"brand", {"brand", bare, "-o", PathOf("out.exe"), "--company", "C"}, bare, "out.exe"},
        {"strip", {"strip", packed, "-o", PathOf("out.exe")}, packed, "out.exe"},
    };
    for (const Writer& writer : writers) {
      SCOPED_TRACE(writer.command);
      const CommandResult result = RunTool(writer.arguments);
      if (good) {
        EXPECT_EQ(result.exit_code, 0) << result.Describe();
        EXPECT_TRUE(fs::exists(PathOf(writer.output)));
      } else {
        EXPECT_EQ(result.exit_code, 1) << result.Describe();
        EXPECT_TRUE(OneLine(result.err)) << result.err;
        // For the DLL given to pack, the sentence is the path of bare.exe, then " is a Windows
        // DLL; only a 32-bit x86 Windows GUI program can be a launcher."
        EXPECT_NE(result.err.find(writer.input + " is " + variant.what + "; " + kRule + "."), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
        // The names are compared, not just the output's absence, so a temporary file left behind
        // fails too.
        EXPECT_EQ(Names(), before);
      }
      EXPECT_EQ(ReadFile(bare), variant.bytes) << "the input changed";
      EXPECT_EQ(ReadFile(packed), variant.bytes + table) << "the input changed";
      // Three of the four commands write to out.exe; left there, it would spoil the next command's
      // check and the last comparison of names.
      fs::remove_all(PathOf(writer.output));
    }

    // check never says that a launcher which cannot run opens its page.
    const CommandResult checked = RunTool({"check", packed});
    const CommandResult checked_json = RunTool({"check", packed, "--json"});
    if (good) {
      EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
      EXPECT_NE(checked.out.find("the launcher opens"), std::string::npos) << checked.out;
    } else {
      EXPECT_EQ(checked.exit_code, 1) << checked.Describe();
      EXPECT_NE(checked.err.find(packed + ": it is " + variant.what + "; " + kRule + "."), std::string::npos)
          << checked.err;
      // stdout holds only the page check's report of the package folder beside it.
      EXPECT_EQ(checked.out.find("the launcher opens"), std::string::npos) << checked.out;
    }
    EXPECT_EQ(checked_json.exit_code, checked.exit_code) << checked_json.Describe();
    EXPECT_EQ(nlohmann::json::parse(checked_json.out)["passes"], good);

    // list still lists the table, and says whether anything opens.
    const CommandResult listed = RunTool({"list", packed});
    EXPECT_EQ(listed.exit_code, 0) << listed.Describe();
    EXPECT_NE(listed.out.find("package code \"C-1\""), std::string::npos) << listed.out;
    // The table itself is sound in each variant, so for a file that is no launcher the verdict is
    // conditional: what would happen were it one.
    const std::string verdict = good ? "launcher: the launcher opens the start page 1 time and reports nothing\n"
                                     : "launcher: none: the file is " + variant.what +
                                           ", not a 32-bit x86 Windows GUI program; were it one, the launcher "
                                           "would open the start page 1 time and report nothing\n";
    EXPECT_NE(listed.out.find(verdict), std::string::npos) << listed.out;
    nlohmann::json json = ListJson(packed);  // not const: a missing key reads as null
    EXPECT_EQ(json["launcher"]["is_launcher"], good);
    EXPECT_EQ(json["launcher"]["program"], good ? "a 32-bit x86 Windows GUI program" : variant.what);
    EXPECT_EQ(json["entries"].size(), 1u);

    EXPECT_EQ(Names(), before);
  }
}

}  // namespace
}  // namespace tool_test
