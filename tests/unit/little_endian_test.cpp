// The one little-endian codec: every field inside its bytes is read, every field that is
// not, however far out, is a failure and never a zero.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "little_endian.h"

namespace {

using little_endian::Read;

TEST(LittleEndian, ReadsOnlyFieldsThatLieWhollyInsideTheBytes) {
  const std::string bytes("\x01\x02\x03\x04\xFF", 5);
  struct Row {
    const char* name;
    std::int64_t offset;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint16_t> u16;
  };
  const std::vector<Row> rows = {
      {"at the start", 0, 0x04030201, 0x0201},
      {"ending on the last byte", 1, 0xFF040302, 0x0302},
      {"one byte past the end", 2, std::nullopt, 0x0403},
      {"the last byte alone", 4, std::nullopt, std::nullopt},
      {"at the end", 5, std::nullopt, std::nullopt},
      {"past the end", 6, std::nullopt, std::nullopt},
      {"negative", -1, std::nullopt, std::nullopt},
      {"far past the end", std::numeric_limits<std::int64_t>::max(), std::nullopt, std::nullopt},
      {"far before the start", std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Read<std::uint32_t>(bytes, row.offset), row.u32);
    EXPECT_EQ(Read<std::uint16_t>(bytes, row.offset), row.u16);
  }
  EXPECT_EQ(Read<std::uint8_t>(bytes, 4), 0xFF);
  EXPECT_EQ(Read<std::int32_t>(std::string("\xFF\xFF\xFF\xFF", 4), 0), -1);
  EXPECT_EQ((Read<std::uint32_t, std::endian::big>(bytes, 0)), 0x01020304u);
  EXPECT_EQ(Read<std::uint8_t>(std::string(), 0), std::nullopt);
}

TEST(LittleEndian, WritesOnlyInsideTheBytesAndAppendsLeastSignificantFirst) {
  std::string bytes(6, '\0');
  EXPECT_TRUE(little_endian::Write(std::span<char>(bytes), 2, std::uint32_t{0xA1B2C3D4}));
  EXPECT_EQ(bytes, std::string("\0\0\xD4\xC3\xB2\xA1", 6));
  for (const std::int64_t outside : {std::int64_t{3}, std::int64_t{6}, std::int64_t{-1}}) {
    std::string kept = bytes;
    EXPECT_FALSE(little_endian::Write(std::span<char>(kept), outside, std::uint32_t{0xFFFFFFFF})) << outside;
    EXPECT_EQ(kept, bytes) << outside;
  }
  std::string appended;
  little_endian::Append(appended, std::int32_t{-2});
  little_endian::Append(appended, std::uint16_t{0x1234});
  EXPECT_EQ(appended, std::string("\xFE\xFF\xFF\xFF\x34\x12", 6));
  EXPECT_EQ(Read<std::int32_t>(appended, 0), -2);
}

}  // namespace
