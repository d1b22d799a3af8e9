// The one reader of PE headers: what each header field makes of a file, and that the facts
// and the image model built on it agree with it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pe_error.h"
#include "pe_facts.h"
#include "pe_headers.h"
#include "pe_image.h"
#include "program_image.h"

namespace {

using pe::ProgramKind;
using tool_test::ProgramImage;
using tool_test::PutU16;
using tool_test::PutU32;

// Offsets in the small program image: its COFF header, optional header and one section.
constexpr std::size_t kCoff = 0x44;
constexpr std::size_t kOptional = 0x58;
constexpr std::size_t kSection = kOptional + 224;

struct Row {
  const char* field;
  std::function<void(std::string&)> change;
  ProgramKind kind;
  std::string what;
  bool intact;
};

TEST(PeHeaders, EachFieldDecidesWhatTheFileIs) {
  const std::string damaged = "a damaged Windows program (";
  const std::vector<Row> rows = {
      {"nothing changed", [](std::string&) {}, ProgramKind::kGui32, "a 32-bit x86 Windows GUI program", true},
      {"DOS magic", [](std::string& b) { b[0] = 'X'; }, ProgramKind::kNotWindows, "not a Windows program", false},
      {"empty file", [](std::string& b) { b.clear(); }, ProgramKind::kNotWindows, "not a Windows program", false},
      {"DOS header cut short", [](std::string& b) { b.resize(0x3E); }, ProgramKind::kNotWindows,
       "not a Windows program (it has no PE header)", false},
      {"PE offset past the end", [](std::string& b) { PutU32(b, 0x3C, 0xFFFFFFF0); }, ProgramKind::kNotWindows,
       "not a Windows program (it has no PE header)", false},
      {"PE signature", [](std::string& b) { b[0x41] = 'X'; }, ProgramKind::kNotWindows,
       "not a Windows program (it has no PE header)", false},
      {"COFF header cut short", [](std::string& b) { b.resize(kCoff + 10); }, ProgramKind::kDamaged,
       damaged + "its COFF header is cut short by the end of the file)", false},
      {"optional header size 0", [](std::string& b) { PutU16(b, kCoff + 16, 0); }, ProgramKind::kDamaged,
       damaged + "its optional header is 0 bytes, too short for its fields)", false},
      {"optional header cut short", [](std::string& b) { b.resize(kOptional + 1); }, ProgramKind::kDamaged,
       damaged + "its optional header is cut short by the end of the file)", false},
      {"optional header magic PE32+", [](std::string& b) { PutU16(b, kOptional, 0x20B); }, ProgramKind::kWindows64,
       "a 64-bit Windows program", true},
      {"PE32+ whose section runs past the end", [](std::string& b) {
         PutU16(b, kOptional, 0x20B);
         PutU32(b, kSection + 16, 0x10000);
       },
       ProgramKind::kWindows64, "a 64-bit Windows program", false},
      {"optional header magic of a ROM image", [](std::string& b) { PutU16(b, kOptional, 0x107); }, ProgramKind::kDamaged,
       damaged + "its optional header is of an unknown kind, 0x0107)", false},
      {"machine x64 in a PE32 header", [](std::string& b) { PutU16(b, kCoff, 0x8664); }, ProgramKind::kOtherMachine,
       "a Windows program for another processor than the x86 (machine 0x8664)", true},
      {"machine ARM", [](std::string& b) { PutU16(b, kCoff, 0x1C4); }, ProgramKind::kOtherMachine,
       "a Windows program for another processor than the x86 (machine 0x01C4)", true},
      {"DLL flag", [](std::string& b) { PutU16(b, kCoff + 18, 0x2102); }, ProgramKind::kDll, "a Windows DLL", true},
      {"executable-image flag missing", [](std::string& b) { PutU16(b, kCoff + 18, 0x0100); },
       ProgramKind::kNotExecutable, "a Windows file that its linker did not mark as an executable image", true},
      {"subsystem console", [](std::string& b) { PutU16(b, kOptional + 68, 3); }, ProgramKind::kConsole,
       "a Windows console program", true},
      {"subsystem native", [](std::string& b) { PutU16(b, kOptional + 68, 1); }, ProgramKind::kOtherSubsystem,
       "a program for Windows subsystem 1, not a desktop (GUI) program", true},
      {"subsystem EFI application", [](std::string& b) { PutU16(b, kOptional + 68, 10); }, ProgramKind::kOtherSubsystem,
       "a program for Windows subsystem 10, not a desktop (GUI) program", true},
      {"optional header too short for the subsystem", [](std::string& b) { PutU16(b, kCoff + 16, 68); },
       ProgramKind::kDamaged, damaged + "its optional header is 68 bytes, too short for its fields)", false},
      {"optional header too short for its directories", [](std::string& b) { PutU16(b, kCoff + 16, 200); },
       ProgramKind::kDamaged, damaged + "its optional header is 200 bytes, too short for its 16 data directories)", false},
      {"file alignment 0", [](std::string& b) { PutU32(b, kOptional + 36, 0); }, ProgramKind::kDamaged,
       damaged + "its section alignment 0x1000 and file alignment 0x0000 are not powers of two, the first at least "
                 "the second)",
       false},
      {"file alignment above the section alignment", [](std::string& b) { PutU32(b, kOptional + 36, 0x2000); },
       ProgramKind::kDamaged,
       damaged + "its section alignment 0x1000 and file alignment 0x2000 are not powers of two, the first at least "
                 "the second)",
       false},
      {"size of headers past the end", [](std::string& b) { PutU32(b, kOptional + 60, 0x10000); }, ProgramKind::kDamaged,
       damaged + "its headers run past the end of the file)", false},
      {"section count past the headers", [](std::string& b) { PutU16(b, kCoff + 2, 20); }, ProgramKind::kDamaged,
       damaged + "its section table does not fit in its headers)", false},
      {"section raw size past the end", [](std::string& b) { PutU32(b, kSection + 16, 0x10000); }, ProgramKind::kDamaged,
       damaged + "its section .text runs past the end of the file)", false},
      {"section raw offset past the end", [](std::string& b) { PutU32(b, kSection + 20, 0xFFFFFE00); },
       ProgramKind::kDamaged, damaged + "its section .text runs past the end of the file)", false},
      {"section name of control bytes", [](std::string& b) {
         b.replace(kSection, 5, "\x1b[2J\x07");
         PutU32(b, kSection + 16, 0x10000);
       },
       ProgramKind::kDamaged, damaged + "its section ?[2J? runs past the end of the file)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    std::string bytes = ProgramImage(false);
    row.change(bytes);
    const auto size = static_cast<std::int64_t>(bytes.size());

    const pe::PeHeaders headers = pe::ReadPeHeaders(bytes, size);
    EXPECT_EQ(headers.kind, row.kind);
    EXPECT_EQ(headers.what, row.what);
    EXPECT_EQ(headers.intact, row.intact);
    if (row.intact) {
      EXPECT_EQ(headers.image_end, 0x400);
    }

    // The image model branding changes says the same.
    if (row.kind == ProgramKind::kGui32) {
      EXPECT_NO_THROW(pe::ReadPeImage(bytes));
    } else {
      try {
        pe::ReadPeImage(bytes);
        ADD_FAILURE() << "the image model took it";
      } catch (const pe::PeError& error) {
        EXPECT_EQ(std::string(error.what()), "it is " + row.what);
      }
    }
  }
}

// The tool reads only the first bytes of a file: headers beyond them are cut short, never
// read past, and sections are judged against the whole file's size.
TEST(PeHeaders, ReadsOnlyTheBytesItIsGiven) {
  const std::string bytes = ProgramImage(false);
  const pe::PeHeaders whole_headers = pe::ReadPeHeaders(bytes.substr(0, 0x200), 0x400);
  EXPECT_EQ(whole_headers.kind, ProgramKind::kGui32);
  EXPECT_EQ(whole_headers.image_end, 0x400);

  const pe::PeHeaders cut = pe::ReadPeHeaders(bytes.substr(0, 0x150), 0x400);
  EXPECT_EQ(cut.kind, ProgramKind::kDamaged);
  EXPECT_EQ(cut.what, "a damaged Windows program (its section table is cut short)");

  const pe::PeHeaders short_file = pe::ReadPeHeaders(bytes.substr(0, 0x200), 0x200);
  EXPECT_EQ(short_file.what, "a damaged Windows program (its section .text runs past the end of the file)");

  // Headers past the first kHeaderBytes are judged alike whether the whole file is given
  // (as brand gives it) or only its beginning (as pack and check give it).
  std::string far(static_cast<std::size_t>(pe::kHeaderBytes), '\0');
  far[0] = 'M';
  far[1] = 'Z';
  PutU32(far, 0x3C, static_cast<std::uint32_t>(far.size()));
  far += bytes.substr(0x40);
  const auto far_size = static_cast<std::int64_t>(far.size());
  const pe::PeHeaders whole = pe::ReadPeHeaders(far, far_size);
  EXPECT_EQ(whole.kind, ProgramKind::kNotWindows);
  EXPECT_EQ(whole.what, "not a Windows program (it has no PE header)");
  EXPECT_EQ(pe::ReadPeHeaders(far.substr(0, static_cast<std::size_t>(pe::kHeaderBytes)), far_size).what, whole.what);
}

TEST(PeHeaders, CertificateTableIsAFileOffset) {
  std::string bytes = ProgramImage(false);
  PutU32(bytes, kOptional + 96 + 8 * 4, 0x400);
  PutU32(bytes, kOptional + 96 + 8 * 4 + 4, 0x123);
  const pe::PeFacts facts = pe::ReadPeFacts(bytes, static_cast<std::int64_t>(bytes.size()) + 0x123);
  EXPECT_EQ(facts.certificate_entry_offset, static_cast<std::int64_t>(kOptional + 96 + 8 * 4));
  EXPECT_EQ(facts.certificate_offset, 0x400);
  EXPECT_EQ(facts.certificate_size, 0x123);
  EXPECT_EQ(facts.checksum_offset, static_cast<std::int64_t>(kOptional + 64));
  EXPECT_EQ(facts.image_end, 0x400);
}

}  // namespace
