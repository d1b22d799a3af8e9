// The headers of a Windows executable, read once: the DOS header, the PE signature, the
// COFF header, the optional header and the section table. Everything else in pe/ that
// needs a header field (the facts the tool uses, the image model branding changes) is
// built on this one reader, so that no two places judge the same file apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

inline constexpr std::uint32_t kResourceDirectory = 2;
inline constexpr std::uint32_t kCertificateDirectory = 4;
inline constexpr std::uint32_t kBaseRelocationDirectory = 5;

// What a file is, as far as starting it on Windows goes. Only kGui32 runs as a windowless
// 32-bit desktop program on every Windows.
enum class ProgramKind {
  kNotWindows,     // no MZ, or no PE signature where the DOS header points
  kDamaged,        // a PE whose headers are cut short or place its data outside the file
  kWindows64,      // a PE32+ image
  kOtherMachine,   // a PE32 image for a processor other than the x86
  kDll,
  kNotExecutable,  // the linker did not mark it as an executable image
  kConsole,
  kOtherSubsystem,
  kGui32,
};

struct DataDirectory {
  std::uint32_t virtual_address = 0;
  std::uint32_t size = 0;
};

struct SectionHeader {
  std::string name;  // up to 8 bytes, as stored
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t characteristics = 0;
};

struct PeHeaders {
  ProgramKind kind = ProgramKind::kNotWindows;
  // The kind in plain words, completing "the file is ...": "a 64-bit Windows program",
  // "a damaged Windows program (its section .rsrc runs past the end of the file)".
  std::string what = "not a Windows program";
  // Every header and the section table were read and lie inside the file, whatever the
  // kind; the fields below hold only then.
  bool intact = false;

  std::uint32_t machine = 0;
  std::uint32_t characteristics = 0;
  std::uint32_t magic = 0;
  std::uint32_t subsystem = 0;
  std::size_t optional_header = 0;  // file offset
  std::uint32_t optional_size = 0;
  std::size_t section_table = 0;  // file offset
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t size_of_initialized_data = 0;
  std::uint32_t size_of_headers = 0;
  std::uint32_t checksum = 0;
  std::size_t checksum_offset = 0;       // file offset of the CheckSum field
  std::uint32_t directory_count = 0;     // NumberOfRvaAndSizes as stored
  std::size_t directories_offset = 0;    // file offset of the first data directory
  std::vector<DataDirectory> directories;  // the first min(directory_count, 16)
  std::vector<SectionHeader> sections;
  // End of the headers and of every section's raw data: what the loader maps. Bytes after
  // it (a package table, a signature) are the file's overlay.
  std::int64_t image_end = 0;

  bool is_gui32() const { return kind == ProgramKind::kGui32; }
};

// How many of a file's first bytes hold its headers, at most: a linker writes far fewer.
// The reader looks no further, so that a file is judged alike whether all of it is at hand
// or only its beginning.
inline constexpr std::int64_t kHeaderBytes = 64 * 1024;

// Reads the headers from `start`, the first bytes of a file of `file_size` bytes (the
// whole file, or its first kHeaderBytes). Every read is bounded by `start`; nothing is
// thrown: a file that is not a 32-bit x86 Windows GUI program with intact headers gets the
// kind and the words that say what it is instead.
PeHeaders ReadPeHeaders(std::string_view start, std::int64_t file_size);

}  // namespace pe
