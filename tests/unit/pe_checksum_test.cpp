#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pe_facts.h"
#include "program_image.h"

namespace {

// pack sums the checksum as the package streams out, in pieces of any length: cut
// anywhere, the sum is the one worked out over the whole file at once.
TEST(PeChecksum, IsTheSameWhereverTheFileIsCut) {
  for (const std::size_t size : {0u, 1u, 2u, 7u, 160u, 161u, 300u}) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>(index * 37 + 11);
    const std::uint32_t whole = tool_test::ExpectedChecksum(bytes);
    for (const std::size_t first : {std::size_t{0}, std::size_t{1}, size / 2, size > 0 ? size - 1 : 0, size}) {
      for (const std::size_t second : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", cut at " << first << " then every " << second);
        pe::PeChecksum checksum(tool_test::kChecksumOffset);
        const std::string_view view(bytes);
        checksum.Add(view.substr(0, first));
        for (std::size_t at = first; at < size; at += second) checksum.Add(view.substr(at, second));
        EXPECT_EQ(checksum.Value(), whole);
      }
    }
    EXPECT_EQ(pe::ComputePeChecksum(bytes, tool_test::kChecksumOffset), whole);
  }
}

}  // namespace
