// The image model: what it refuses to read or to move, how the layout places every section
// and sets every size from the model, and the checksum of a fixed image.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pe_error.h"
#include "pe_refusal.h"
#include "pe_facts.h"
#include "pe_headers.h"
#include "pe_image.h"
#include "program_image.h"

namespace {

using tool_test::ProgramImage;
using tool_test::PutU16;
using tool_test::PutU32;
using tool_test::ReadU32;

constexpr std::size_t kCoff = 0x44;
constexpr std::size_t kOptional = 0x58;
constexpr std::size_t kDirectories = kOptional + 96;
constexpr std::size_t kSections = kOptional + 224;

std::size_t SectionHeader(std::size_t index) { return kSections + 40 * index; }

// The small program image with two more sections, as a linker lays out the launcher: code,
// then the resources at 0x2000, then the base relocations at 0x3000, which nothing addresses.
std::string ThreeSections() {
  std::string b = ProgramImage(false);
  PutU16(b, kCoff + 2, 3);
  const auto add = [&b](std::size_t index, const char* name, std::uint32_t address, std::uint32_t flags, char fill) {
    const std::size_t header = SectionHeader(index);
    b.replace(header, 8, std::string(name).append(8 - std::string(name).size(), '\0'));
    PutU32(b, header + 8, 0x100);
    PutU32(b, header + 12, address);
    PutU32(b, header + 16, 0x200);
    PutU32(b, header + 20, static_cast<std::uint32_t>(b.size()));
    PutU32(b, header + 36, flags);
    b += std::string(0x200, fill);
  };
  add(1, ".rsrc", 0x2000, 0x40000040, 'R');
  add(2, ".reloc", 0x3000, 0x42000040, 'L');
  PutU32(b, kOptional + 8, 0x400);     // SizeOfInitializedData: the two sections' raw data
  PutU32(b, kOptional + 56, 0x4000);   // SizeOfImage
  PutU32(b, kDirectories + 8 * 2, 0x2000);
  PutU32(b, kDirectories + 8 * 2 + 4, 0x100);
  PutU32(b, kDirectories + 8 * 5, 0x3000);
  PutU32(b, kDirectories + 8 * 5 + 4, 0x100);
  return b + "overlay";
}

using test::PeRefusal;

TEST(PeImage, ReadingRefusesWhatItCannotChangeSafely) {
  struct Row {
    const char* field;
    std::function<void(std::string&)> change;
    std::string refusal;
  };
  const std::vector<Row> rows = {
      {"nothing changed", [](std::string&) {}, "(none)"},
      {"a console program", [](std::string& b) { PutU16(b, kOptional + 68, 3); }, "it is a Windows console program"},
      {"five data directories", [](std::string& b) { PutU32(b, kOptional + 92, 5); },
       "its optional header has a data directory table of an unknown size"},
      {"section alignment of 128 KiB", [](std::string& b) { PutU32(b, kOptional + 32, 0x20000); },
       "its section alignment is not one a linker writes"},
      {"a certificate table", [](std::string& b) { PutU32(b, kDirectories + 8 * 4 + 4, 8); },
       "it is signed, and changing it would break the signature; change it before signing"},
      {"resources overlapping the code in memory", [](std::string& b) { PutU32(b, SectionHeader(1) + 12, 0x1000); },
       "its section .rsrc overlaps another in memory or is not aligned"},
      {"resources at an address off the alignment", [](std::string& b) { PutU32(b, SectionHeader(1) + 12, 0x2100); },
       "its section .rsrc overlaps another in memory or is not aligned"},
      {"a gap before the relocations' raw data", [](std::string& b) {
         PutU32(b, SectionHeader(2) + 20, 0x800);
         b += std::string(0x200, 'L');
       },
       "the raw data of its section .reloc does not follow the one before it"},
      {"relocations' raw data over the resources'", [](std::string& b) { PutU32(b, SectionHeader(2) + 20, 0x400); },
       "the raw data of its section .reloc does not follow the one before it"},
      {"a raw size off the file alignment", [](std::string& b) { PutU32(b, SectionHeader(1) + 16, 0x1F0); },
       "the raw data of its section .rsrc does not follow the one before it"},
      {"a section past the address space", [](std::string& b) {
         PutU32(b, SectionHeader(2) + 8, 0x2000);
         PutU32(b, SectionHeader(2) + 12, 0xFFFFF000);
       },
       "its section .reloc runs past the end of the address space"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    std::string bytes = ThreeSections();
    row.change(bytes);
    EXPECT_EQ(PeRefusal([&bytes] { pe::ReadPeImage(bytes); }), row.refusal);
  }
}

TEST(PeImage, OnlyTheRelocationsMoveAfterAChangedSection) {
  struct Row {
    const char* field;
    std::function<void(std::string&)> change;
    std::string refusal;
  };
  const std::vector<Row> rows = {
      {"relocations after the resources", [](std::string&) {}, "(none)"},
      {"the relocation directory elsewhere", [](std::string& b) { PutU32(b, kDirectories + 8 * 5, 0); },
       "its section .reloc after the resources is not one that can move"},
      {"relocations longer than their section", [](std::string& b) { PutU32(b, kDirectories + 8 * 5 + 4, 0x101); },
       "its section .reloc after the resources is not one that can move"},
      {"the imports in the last section", [](std::string& b) { PutU32(b, kDirectories + 8 * 1, 0x3080); },
       "its section .reloc after the resources holds data that cannot move"},
      {"the debug directory in the last section", [](std::string& b) { PutU32(b, kDirectories + 8 * 6, 0x3000); },
       "its section .reloc after the resources holds data that cannot move"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    std::string bytes = ThreeSections();
    row.change(bytes);
    pe::PeImage image = pe::ReadPeImage(bytes);
    EXPECT_EQ(PeRefusal([&image] { pe::ReplaceSectionContents(image, 1, std::string(0x1234, 'N')); }), row.refusal);
  }
}

// Every size the layout sets, worked out by hand for resources of each new size.
TEST(PeImage, TheLayoutPlacesEverySectionAndSetsEverySize) {
  struct Row {
    const char* name;
    std::size_t resources;
    std::uint32_t relocations_at;  // in memory
    std::uint32_t relocations_raw;
    std::uint32_t size_of_image;
    std::uint32_t initialized_data;
  };
  const std::vector<Row> rows = {
      {"the same size", 0x100, 0x3000, 0x600, 0x4000, 0x400},
      {"shrunk to 16 bytes", 0x10, 0x3000, 0x600, 0x4000, 0x400},
      {"one byte more than a file alignment", 0x201, 0x3000, 0x800, 0x4000, 0x600},
      {"grown past a page", 0x1234, 0x4000, 0x1800, 0x5000, 0x1600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pe::PeImage image = pe::ReadPeImage(ThreeSections());
    pe::ReplaceSectionContents(image, 1, std::string(row.resources, 'N'));
    const pe::PeLayout layout = pe::LayOutPeImage(image);
    ASSERT_EQ(layout.sections.size(), 3u);
    EXPECT_EQ(layout.size_of_headers, 0x200u);
    EXPECT_EQ(layout.sections[0].virtual_address, 0x1000u);
    EXPECT_EQ(layout.sections[0].raw_offset, 0x200u);
    EXPECT_EQ(layout.sections[1].virtual_address, 0x2000u);
    EXPECT_EQ(layout.sections[1].virtual_size, row.resources);
    EXPECT_EQ(layout.sections[1].raw_offset, 0x400u);
    EXPECT_EQ(layout.sections[2].virtual_address, row.relocations_at);
    EXPECT_EQ(layout.sections[2].raw_offset, row.relocations_raw);
    EXPECT_EQ(layout.directories[5].virtual_address, row.relocations_at);
    EXPECT_EQ(layout.directories[2].virtual_address, 0x2000u);
    EXPECT_EQ(layout.size_of_image, row.size_of_image);
    EXPECT_EQ(layout.size_of_initialized_data, row.initialized_data);
    EXPECT_EQ(layout.image_end, row.relocations_raw + 0x200);

    // What is written is what was laid out, and reads back as the same program.
    const std::string written = pe::WritePeImage(image);
    const pe::PeHeaders headers = pe::ReadPeHeaders(written, static_cast<std::int64_t>(written.size()));
    ASSERT_TRUE(headers.is_gui32()) << headers.what;
    EXPECT_EQ(headers.size_of_image, row.size_of_image);
    EXPECT_EQ(headers.size_of_initialized_data, row.initialized_data);
    EXPECT_EQ(headers.sections[2].virtual_address, row.relocations_at);
    EXPECT_EQ(headers.sections[2].raw_offset, row.relocations_raw);
    EXPECT_EQ(headers.directories[5].virtual_address, row.relocations_at);
    EXPECT_EQ(headers.image_end, layout.image_end);
    EXPECT_EQ(written.substr(layout.image_end), "overlay");
    EXPECT_EQ(headers.checksum, pe::ComputePeChecksum(written, static_cast<std::int64_t>(headers.checksum_offset)));
  }
}

TEST(PeImage, UnchangedImageIsWrittenBackAsItWasWithItsChecksumSet) {
  const std::string bytes = ThreeSections();
  std::string expected = bytes;
  PutU32(expected, tool_test::kChecksumOffset, tool_test::ExpectedChecksum(expected));
  EXPECT_EQ(pe::WritePeImage(pe::ReadPeImage(bytes)), expected);
}

TEST(PeImage, TheLayoutRefusesWhatItsFieldsCannotHold) {
  struct Row {
    const char* name;
    std::function<void(pe::PeImage&)> change;
    std::string refusal;
  };
  const std::vector<Row> rows = {
      {"a section linked where the one before now lies",
       [](pe::PeImage& image) {
         pe::ReplaceSectionContents(image, 1, std::string(0x1001, 'N'));
         image.sections[2].follows_previous = false;
       },
       "its section .reloc would overlap the one before it in memory"},
      {"a section that ends past 4 GiB in memory",
       [](pe::PeImage& image) {
         image.sections[2].virtual_address = 0xFFFFF000;
         image.sections[2].virtual_size = 0x2000;
       },
       "the end of its section .reloc would not fit the 32 bits its header holds"},
      {"an image whose last page ends at 4 GiB",
       [](pe::PeImage& image) { image.sections[2].virtual_address = 0xFFFFF000; },
       "the size of its image would not fit the 32 bits its header holds"},
      {"a section that follows one at the top of the address space",
       [](pe::PeImage& image) {
         image.sections[1].virtual_address = 0xFFFFE000;
         image.sections[1].virtual_size = 0x1F00;
         image.sections[2].follows_previous = true;
       },
       "the address of its section .reloc would not fit the 32 bits its header holds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pe::PeImage image = pe::ReadPeImage(ThreeSections());
    row.change(image);
    EXPECT_EQ(PeRefusal([&image] { pe::LayOutPeImage(image); }), row.refusal);
    EXPECT_EQ(PeRefusal([&image] { pe::WritePeImage(image); }), row.refusal);
  }
}

// Pinned: a checksum worked out once by hand from these bytes, so that the sum, its
// end-around carry, the skipped field and the added length cannot all drift together.
TEST(PeImage, TheChecksumOfAFixedImage) {
  const std::string image = ProgramImage(false);
  EXPECT_EQ(pe::ComputePeChecksum(image, static_cast<std::int64_t>(tool_test::kChecksumOffset)), 0x00004E6Du);
  std::string odd = image + "\xFF";
  PutU32(odd, tool_test::kChecksumOffset, 0xFFFFFFFF);  // the field itself never counts
  EXPECT_EQ(pe::ComputePeChecksum(odd, static_cast<std::int64_t>(tool_test::kChecksumOffset)), 0x00004F6Du);
  EXPECT_EQ(ReadU32(ProgramImage(true), tool_test::kChecksumOffset), 0x00004E6Du);
}

}  // namespace
