#include "unique_handle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Handles are small numbers here, 0 the empty one; every close is written down.
std::vector<int> closed;

void FakeClose(int handle) { closed.push_back(handle); }

using Owner = platform::UniqueHandle<int, &FakeClose>;

static_assert(!std::is_copy_constructible_v<Owner> && !std::is_copy_assignable_v<Owner>,
              "a copy would close its handle twice");
static_assert(std::is_nothrow_move_constructible_v<Owner> && std::is_nothrow_move_assignable_v<Owner>);

class UniqueHandle : public ::testing::Test {
 protected:
  void SetUp() override { closed.clear(); }
};

TEST_F(UniqueHandle, ClosesWhatItHoldsOnceWhenItGoesAway) {
  {
    const Owner owner(7);
    EXPECT_TRUE(owner);
    EXPECT_EQ(owner.get(), 7);
    EXPECT_TRUE(closed.empty());
  }
  EXPECT_EQ(closed, std::vector<int>{7});
  { const Owner empty; EXPECT_FALSE(empty); }
  EXPECT_EQ(closed, std::vector<int>{7});  // nothing to close
}

TEST_F(UniqueHandle, MoveHandsTheHandleOverAndLeavesTheSourceEmpty) {
  {
    Owner first(3);
    Owner second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT: the moved-from state is what is tested
    EXPECT_EQ(second.get(), 3);

    Owner third(5);
    third = std::move(second);  // 5 is closed, 3 changes hands
    EXPECT_EQ(closed, std::vector<int>{5});
    EXPECT_FALSE(second);  // NOLINT
    EXPECT_EQ(third.get(), 3);

    Owner& same = third;
    third = std::move(same);  // a move into itself keeps the handle open
    EXPECT_EQ(third.get(), 3);
    EXPECT_EQ(closed, std::vector<int>{5});
  }
  EXPECT_EQ(closed, (std::vector<int>{5, 3}));
}

TEST_F(UniqueHandle, ResetClosesTheOldHandleAndReleaseClosesNothing) {
  Owner owner(1);
  owner.reset(2);
  EXPECT_EQ(closed, std::vector<int>{1});
  EXPECT_EQ(owner.get(), 2);
  owner.reset();
  EXPECT_EQ(closed, (std::vector<int>{1, 2}));
  EXPECT_FALSE(owner);

  owner.reset(4);
  EXPECT_EQ(owner.release(), 4);
  EXPECT_FALSE(owner);
  owner.reset();
  EXPECT_EQ(closed, (std::vector<int>{1, 2}));  // 4 was given up, not closed
}

TEST_F(UniqueHandle, PutClosesTheOldHandleAndTakesTheOneWrittenThroughIt) {
  Owner owner(8);
  int* place = owner.put();
  EXPECT_EQ(closed, std::vector<int>{8});
  EXPECT_EQ(*place, 0);
  *place = 9;  // as a call that returns its handle through a pointer does
  EXPECT_EQ(owner.get(), 9);
  owner.reset();
  EXPECT_EQ(closed, (std::vector<int>{8, 9}));
}

// A POSIX descriptor's owner, where 0 is standard input and -1 holds nothing.
using DescriptorOwner = platform::UniqueHandle<int, &FakeClose, -1>;

TEST_F(UniqueHandle, AnEmptyValueOtherThanZeroIsNeverClosedAndZeroIsAHandle) {
  {
    DescriptorOwner empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), -1);
    EXPECT_EQ(empty.release(), -1);
    empty.reset();
    EXPECT_EQ(*empty.put(), -1);

    DescriptorOwner zero(0);
    EXPECT_TRUE(zero);
    DescriptorOwner taken(std::move(zero));
    EXPECT_FALSE(zero);  // NOLINT: the moved-from state is what is tested
    EXPECT_EQ(zero.get(), -1);  // NOLINT
    EXPECT_TRUE(closed.empty());
    taken.reset(-1);
    EXPECT_EQ(closed, std::vector<int>{0});
  }
  EXPECT_EQ(closed, std::vector<int>{0});  // nothing held when they went away
}

}  // namespace
