// launcher-pack's branding: the publisher's icon and version texts written into a program
// that MinGW linked as it links the launcher, read back from what was written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "branding.h"
#include "icon_bytes.h"
#include "icon_group_check.h"
#include "pe_facts.h"
#include "pe_headers.h"
#include "pe_image.h"
#include "program_image.h"
#include "tool_test_support.h"
#include "utf8.h"
#include "version_info.h"

namespace tool_test {
namespace {

bool OneLine(const std::string& text) { return !text.empty() && std::count(text.begin(), text.end(), '\n') == 1; }

pe::VersionBlock VersionOf(const std::string& file) {
  const pe::ResourceTree tree = pe::ReadResources(ReadFile(file));
  const pe::ResourceType* versions = pe::FindType(tree, pe::kVersionResource);
  if (versions == nullptr || versions->names.empty() || versions->names[0].languages.empty()) {
    ADD_FAILURE() << "no version resource in " << file;
    return {};
  }
  return pe::ReadVersionBlock(versions->names[0].languages[0].data);
}

std::string VersionText(const std::string& file, const char16_t* key) {
  const std::optional<std::u16string> text = pe::VersionString(VersionOf(file), key);
  return text ? launcher_pack::Utf8FromUtf16(*text).value_or("(not UTF-16)") : "(absent)";
}

// The image as a tool of its own reads it: objdump must take it without a complaint, and
// the checksum it shows must be the file's own.
void ExpectAValidImage(const std::string& file) {
  const CommandResult dumped = RunCommand({"i686-w64-mingw32-objdump", "-p", file});
  EXPECT_EQ(dumped.exit_code, 0) << dumped.Describe();
  EXPECT_EQ(dumped.err, "") << dumped.Describe();
  const std::string bytes = ReadFile(file);
  const pe::PeFacts facts = pe::ReadPeFacts(bytes, static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(facts.is_gui32()) << facts.what;
  char shown[32];
  std::snprintf(shown, sizeof shown, "CheckSum\t\t%08x", ExpectedChecksum(bytes, static_cast<std::size_t>(facts.checksum_offset)));
  EXPECT_NE(dumped.out.find(shown), std::string::npos) << shown << "\n" << dumped.out.substr(0, 2000);
}

class BrandingTest : public ScratchFolder {
 protected:
  std::string Program() const {
    const std::string path = PathOf("launcher.exe");
    fs::copy_file(RESOURCE_PROGRAM_PATH, path, fs::copy_options::overwrite_existing);
    return path;
  }
};

TEST_F(BrandingTest, IconFilesAreCarriedWholeOrRefused) {
  const std::string png = PngImage(256, 256);
  std::string truncated = IconFile({{16, 32, BitmapImage(16, 32)}});
  truncated.resize(truncated.size() - 100);
  std::string zero_count = IconFile({{16, 32, BitmapImage(16, 32)}});
  PutU16(zero_count, 4, 0);
  std::string too_many = IconFile({{16, 32, BitmapImage(16, 32)}});
  PutU16(too_many, 4, 3);
  std::string cut_directory = IconFile({{16, 32, BitmapImage(16, 32)}});
  PutU16(cut_directory, 4, 1000);
  struct Row {
    const char* name;
    std::string icon;
    const char* refusal;  // empty when the icon goes in
  };
  const std::vector<Row> rows = {
      {"one bitmap", IconFile({{32, 32, BitmapImage(32, 32)}}), ""},
      {"several sizes and depths", IconFile({{16, 4, BitmapImage(16, 4)}, {32, 8, BitmapImage(32, 8)},
                                             {48, 32, BitmapImage(48, 32)}}), ""},
      {"bitmaps and a PNG of 256", IconFile({{16, 32, BitmapImage(16, 32)}, {0, 32, png}}), ""},
      {"a bit count left to the image", IconFile({{24, 0, BitmapImage(24, 24)}}), ""},
      {"not an icon", "GIF89a and so on", "does not start with an icon directory"},
      {"empty file", "", "does not start with an icon directory"},
      {"no images", zero_count, "holds no image"},
      {"directory longer than the file", cut_directory, "lists 1000 images but is cut short"},
      {"more images listed than there are", too_many, "lies inside the directory, which lists 3 images"},
      {"truncated image", truncated, "image 1 claims"},
      {"zero-size image", IconFile({{16, 32, ""}}), "image 1 is empty"},
      {"PNG larger than the directory says", IconFile({{48, 32, png}}), "not the 48x48 the directory says"},
      {"bitmap with fewer bytes than its pixels", IconFile({{32, 32, BitmapImage(32, 32).substr(0, 300)}}),
       "fewer than the"},
      {"bitmap of another size", IconFile({{16, 32, BitmapImage(32, 32)}}), "not the 16x16"},
  };
  const std::string program = Program();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string icon = Put("icon.ico", row.icon);
    const CommandResult branded = RunTool({"brand", program, "-o", PathOf("out.exe"), "--icon", icon});
    if (std::string(row.refusal).empty()) {
      ASSERT_EQ(branded.exit_code, 0) << branded.Describe();
      const std::vector<pe::IconImage> expected = pe::ReadIconFile(row.icon);
      const std::vector<pe::IconImage> read = pe::FirstIconGroup(pe::ReadResources(ReadFile(PathOf("out.exe"))));
      ASSERT_EQ(read.size(), expected.size());
      for (std::size_t index = 0; index < read.size(); ++index) {
        EXPECT_EQ(read[index].width, expected[index].width);
        EXPECT_EQ(read[index].bit_count, expected[index].bit_count);
        EXPECT_NE(read[index].bit_count, 0);
        EXPECT_EQ(read[index].data, expected[index].data);
      }
      ExpectAValidImage(PathOf("out.exe"));
      fs::remove(PathOf("out.exe"));
    } else {
      EXPECT_EQ(branded.exit_code, 1) << branded.Describe();
      EXPECT_TRUE(OneLine(branded.err)) << branded.err;
      EXPECT_NE(branded.err.find(icon), std::string::npos) << branded.err;
      EXPECT_NE(branded.err.find(row.refusal), std::string::npos) << branded.err;
      EXPECT_FALSE(fs::exists(PathOf("out.exe")));
    }
  }
}

// The program with the first two entries of its icon groups' table swapped, so that the
// file lists the higher id first: the system searches by id, whatever the order.
std::string WithFirstTwoGroupsSwapped(const std::string& file) {
  pe::PeImage image = pe::ReadPeImage(file);
  const std::uint32_t rva = image.directories[pe::kResourceDirectory].virtual_address;
  pe::Section& section = image.sections.at(pe::SectionAt(image, rva));
  std::string& bytes = section.data;
  const std::size_t root = rva - section.virtual_address;
  const auto u16 = [&bytes](std::size_t at) { return test::GroupU16(bytes, at); };
  for (std::size_t entry = root + 16; entry < root + 16 + 8u * (u16(root + 12) + u16(root + 14)); entry += 8) {
    if (ReadU32(bytes, entry) != pe::kIconGroupResource) continue;
    const std::size_t table = root + (ReadU32(bytes, entry + 4) & 0x7FFFFFFF);
    EXPECT_GE(u16(table + 14), 2) << "the program has fewer than two numbered icon groups";
    const std::string first = bytes.substr(table + 16, 8);
    bytes.replace(table + 16, 8, bytes.substr(table + 24, 8));
    bytes.replace(table + 24, 8, first);
    return pe::WritePeImage(image);
  }
  ADD_FAILURE() << "the program has no icon groups";
  return file;
}

// A launcher that carries icons already: brand replaces the group Windows shows, named
// groups first and then the lowest id wherever the file lists it, the tool reads that
// group back, and the other groups and their icons stay as they were.
TEST_F(BrandingTest, ReplacesTheIconGroupWindowsShowsAndNoOther) {
  struct Row {
    const char* name;
    std::string program;
    pe::ResourceId replaced;
  };
  const std::string numbered = ReadFile(NUMBERED_ICON_GROUPS_PROGRAM_PATH);
  const std::vector<Row> rows = {
      {"a named group beside numbered ones", ReadFile(NAMED_ICON_GROUP_PROGRAM_PATH), {0, u"PUBLISHER"}},
      {"numbered groups as linked", numbered, {3, {}}},
      {"numbered groups, the higher id first in the file", WithFirstTwoGroupsSwapped(numbered), {3, {}}},
  };
  const std::string icon = Put("icon.ico", IconFile({{16, 32, BitmapImage(16, 32)}, {0, 32, PngImage(256, 256)}}));
  const std::vector<pe::IconImage> images = pe::ReadIconFile(ReadFile(icon));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = Put("launcher.exe", row.program);
    const CommandResult branded = RunTool({"brand", input, "-o", PathOf("out.exe"), "--icon", icon});
    ASSERT_EQ(branded.exit_code, 0) << branded.Describe();

    EXPECT_TRUE(test::ReplacedOnlyTheShownGroup(pe::ReadResources(row.program),
                                                pe::ReadResources(ReadFile(PathOf("out.exe"))), row.replaced, images));
    ExpectAValidImage(PathOf("out.exe"));
    fs::remove(PathOf("out.exe"));
  }
}

TEST_F(BrandingTest, VersionTextsAreSetOrRefused) {
  const std::string long_name(2000, 'L');
  struct Row {
    const char* name;
    std::vector<std::string> options;
    const char16_t* key;
    std::string text;  // the text read back, or the refusal
    int exit_code;
  };
  const std::vector<Row> rows = {
      {"product name", {"--product-name", "Example Package"}, u"ProductName", "Example Package", 0},
      {"company beyond ASCII", {"--company", "Verlag M\xC3\xBCller \xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88 \xF0\x9F\x93\x80"},
       u"CompanyName", "Verlag M\xC3\xBCller \xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88 \xF0\x9F\x93\x80", 0},
      {"long description", {"--description", long_name}, u"FileDescription", long_name, 0},
      {"copyright", {"--copyright", "(c) 2027 Example"}, u"LegalCopyright", "(c) 2027 Example", 0},
      {"product version", {"--product-version", "2.10.0.65535"}, u"ProductVersion", "2.10.0.65535", 0},
      {"file version", {"--file-version", "1.2.3.4"}, u"FileVersion", "1.2.3.4", 0},
      {"others keep their text", {"--company", "X"}, u"ProductName", "Package launcher", 0},
      {"empty text", {"--company", ""}, nullptr, "--company: the value is empty", 2},
      {"text too long for the resource", {"--description", std::string(40000, 'D')}, nullptr, "too long", 1},
      {"text that is not UTF-8", {"--product-name", "\xFF\xFE"}, nullptr, "not valid UTF-8", 2},
      {"version of three parts", {"--file-version", "1.2.3"}, nullptr, "a.b.c.d", 2},
      {"version part past 65535", {"--product-version", "1.2.3.65536"}, nullptr, "a.b.c.d", 2},
      {"nothing to brand", {}, nullptr, "give --icon or at least one version text", 2},
  };
  const std::string program = Program();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments{"brand", program, "-o", PathOf("out.exe")};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const CommandResult branded = RunTool(arguments);
    EXPECT_EQ(branded.exit_code, row.exit_code) << branded.Describe();
    if (row.exit_code == 0) {
      EXPECT_EQ(VersionText(PathOf("out.exe"), row.key), row.text);
      ExpectAValidImage(PathOf("out.exe"));
      fs::remove(PathOf("out.exe"));
    } else {
      EXPECT_TRUE(OneLine(branded.err)) << branded.err;
      EXPECT_NE(branded.err.find(row.text), std::string::npos) << branded.err;
      EXPECT_FALSE(fs::exists(PathOf("out.exe")));
    }
  }
}

TEST_F(BrandingTest, VersionNumbersGoIntoTheFixedPartToo) {
  ASSERT_EQ(RunTool({"brand", Program(), "-o", PathOf("out.exe"), "--file-version", "1.2.3.4", "--product-version",
                     "5.6.7.8"})
                .exit_code,
            0);
  const pe::VersionBlock root = VersionOf(PathOf("out.exe"));
  ASSERT_EQ(root.value.size(), 52u);
  EXPECT_EQ(ReadU32(root.value, 8), 0x00010002u);
  EXPECT_EQ(ReadU32(root.value, 12), 0x00030004u);
  EXPECT_EQ(ReadU32(root.value, 16), 0x00050006u);
  EXPECT_EQ(ReadU32(root.value, 20), 0x00070008u);
}

TEST_F(BrandingTest, BrandingIsStableThroughRebrandingPackingAndStripping) {
  const std::string program = Program();
  const std::string icon = Put("icon.ico", IconFile({{16, 32, BitmapImage(16, 32)}, {0, 32, PngImage(256, 256)}}));
  const std::vector<std::string> brand_options{"--icon", icon, "--product-name", "P", "--company", "C",
                                               "--file-version", "1.0.0.1"};
  const auto with = [&brand_options](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), brand_options.begin(), brand_options.end());
    return RunTool(arguments);
  };
  ASSERT_EQ(with({"brand", program, "-o", PathOf("once.exe")}).exit_code, 0);
  ASSERT_EQ(with({"brand", PathOf("once.exe"), "-o", PathOf("twice.exe")}).exit_code, 0);
  EXPECT_EQ(ReadFile(PathOf("twice.exe")), ReadFile(PathOf("once.exe")));

  // Branding while packing is branding, then packing.
  ASSERT_EQ(with({"pack", program, "-o", PathOf("packed.exe"), "--code", "C-1"}).exit_code, 0);
  ASSERT_EQ(RunTool({"pack", PathOf("once.exe"), "-o", PathOf("packed-later.exe"), "--code", "C-1"}).exit_code, 0);
  EXPECT_EQ(ReadFile(PathOf("packed.exe")), ReadFile(PathOf("packed-later.exe")));
  EXPECT_EQ(ReadFile(PathOf("packed.exe")).size() % 8, 0u);
  ExpectAValidImage(PathOf("packed.exe"));
  EXPECT_EQ(ListJson(PathOf("packed.exe"))["entries"][0]["package_code"], "C-1");

  ASSERT_EQ(RunTool({"strip", PathOf("packed.exe"), "-o", PathOf("stripped.exe")}).exit_code, 0);
  EXPECT_EQ(ReadFile(PathOf("stripped.exe")), ReadFile(PathOf("once.exe")));

  // The manifest and the code are what they were.
  const pe::ResourceTree before = pe::ReadResources(ReadFile(program));
  const pe::ResourceTree after = pe::ReadResources(ReadFile(PathOf("once.exe")));
  const auto manifest = [](const pe::ResourceTree& tree) { return pe::FindType(tree, 24)->names.at(0).languages.at(0).data; };
  EXPECT_EQ(manifest(after), manifest(before));
  const std::string original = ReadFile(program);
  EXPECT_EQ(ReadFile(PathOf("once.exe")).substr(0x400, 0x1000), original.substr(0x400, 0x1000));
}

// A launcher whose header checksum is 0, as linkers leave it unless asked: branded as it is
// packed or bundled, it is a new image, so the output carries its true checksum, over the
// table too, whatever the launcher carried.
TEST_F(BrandingTest, PackingOrBundlingWithBrandingSetsTheTrueChecksum) {
  std::string program = ReadFile(RESOURCE_PROGRAM_PATH);
  const pe::PeFacts facts = pe::ReadPeFacts(program, static_cast<std::int64_t>(program.size()));
  ASSERT_TRUE(facts.is_gui32()) << facts.what;
  PutU32(program, static_cast<std::size_t>(facts.checksum_offset), 0);
  const std::string launcher = Put("launcher-in.exe", program);
  const std::string icon = Put("icon.ico", IconFile({{16, 32, BitmapImage(16, 32)}}));
  Put("pages/start.html", "<!doctype html><title>Start</title>\n");
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string output;
  };
  const std::vector<Row> rows = {
      {"pack with an icon", {"pack", launcher, "-o", PathOf("icon.exe"), "--code", "C-1", "--icon", icon}, "icon.exe"},
      {"pack with a version text", {"pack", launcher, "-o", PathOf("text.exe"), "--code", "C-1", "--company", "C"},
       "text.exe"},
      {"bundle with an icon",
       {"bundle", PathOf("pages"), "-o", PathOf("icon"), "--code", "C-1", "--launcher", launcher, "--icon", icon},
       "icon/launcher.exe"},
      {"bundle with a version number",
       {"bundle", PathOf("pages"), "-o", PathOf("text"), "--code", "C-1", "--launcher", launcher, "--file-version",
        "1.2.3.4"},
       "text/launcher.exe"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandResult made = RunTool(row.arguments);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    EXPECT_EQ(ListJson(PathOf(row.output))["entries"][0]["package_code"], "C-1");
    ExpectAValidImage(PathOf(row.output));
  }
}

TEST_F(BrandingTest, RefusesImagesItCannotChangeSafely) {
  std::string wide = ProgramImage(true);
  PutU16(wide, 0x58, 0x20B);
  struct Row {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"64-bit image", wide, "64-bit"},
      {"no resources", ProgramImage(true), "no resource section"},
      {"not a program", "just text", "not a Windows program"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input = Put("input.exe", row.bytes);
    const CommandResult branded = RunTool({"brand", input, "-o", PathOf("out.exe"), "--company", "C"});
    EXPECT_EQ(branded.exit_code, 1) << branded.Describe();
    EXPECT_TRUE(OneLine(branded.err)) << branded.err;
    EXPECT_NE(branded.err.find(row.reason), std::string::npos) << branded.err;
    EXPECT_FALSE(fs::exists(PathOf("out.exe")));
  }
}

}  // namespace
}  // namespace tool_test
