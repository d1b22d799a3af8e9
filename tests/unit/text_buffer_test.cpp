#include "buffer.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace {

TEST(TextBuffer, GrowsCopiesAndStaysTerminated) {
  text::Text grown;
  EXPECT_STREQ(grown.c_str(), "");
  for (int round = 0; round < 100; ++round) grown += "abc";
  EXPECT_EQ(grown.size(), 300u);
  EXPECT_EQ(grown.c_str()[300], '\0');

  // Appending a buffer to itself survives the move its growth makes.
  text::Text doubled = "0123456789";
  for (int round = 0; round < 8; ++round) doubled += doubled.view();
  EXPECT_EQ(doubled.size(), 10u << 8);
  EXPECT_EQ(doubled.view().substr(2550, 10), "0123456789");

  text::Text copy = doubled;
  copy.Resize(3);
  EXPECT_EQ(copy.view(), "012");
  EXPECT_EQ(doubled.size(), 10u << 8);
  copy.Resize(5);
  EXPECT_EQ(std::string(copy.c_str(), 6), std::string("012\0\0\0", 6));

  text::Text moved = std::move(copy);
  EXPECT_EQ(moved.size(), 5u);
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from buffer is empty and usable
  copy += "again";
  EXPECT_EQ(copy.view(), "again");

  const text::WideText wide = L"C:\\" + text::WideText(L"Tools") + L".";
  EXPECT_EQ(wide.view(), L"C:\\Tools.");
}

TEST(TextBuffer, TailAndHeadNeverReachPastTheEnd) {
  const std::string_view view = "abcdef";
  EXPECT_EQ(text::Tail(view, 2), "cdef");
  EXPECT_EQ(text::Tail(view, 6), "");
  EXPECT_EQ(text::Tail(view, 60), "");
  EXPECT_EQ(text::Head(view, 2), "ab");
  EXPECT_EQ(text::Head(view, 60), "abcdef");
}

std::jmp_buf out_of_memory_jump;

[[noreturn]] void JumpOutOfMemory() { std::longjmp(out_of_memory_jump, 1); }

// A size no allocation can meet goes to the handler instead of throwing or wrapping.
TEST(TextBuffer, AnImpossibleSizeCallsTheOutOfMemoryHandler) {
  text::SetOutOfMemoryHandler(JumpOutOfMemory);
  bool handled = false;
  if (setjmp(out_of_memory_jump) == 0) {
    text::Text huge;
    huge.Resize(static_cast<std::size_t>(-1) / 2);
  } else {
    handled = true;
  }
  text::SetOutOfMemoryHandler(nullptr);
  EXPECT_TRUE(handled);
}

}  // namespace
