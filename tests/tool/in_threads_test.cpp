// The one pool of the tool: every item runs once, the failure of the first item in the
// input's order is the one thrown, as it was thrown, and nothing new starts after a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "in_threads.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

TEST(InThreadsTest, RunsEveryItemOnce) {
  for (const std::size_t threads : {1, 3, 16}) {
    std::vector<std::atomic<int>> runs(1000);
    InThreads(runs.size(), threads, [&](std::size_t at) { ++runs[at]; });
    for (std::size_t at = 0; at < runs.size(); ++at) ASSERT_EQ(runs[at], 1) << "item " << at << ", " << threads;
  }
  InThreads(0, 4, [](std::size_t) { FAIL() << "an item of nothing ran"; });
}

// Both items fail, in either order in time: the first item's failure is always the one
// thrown, with its own exit code, whichever was met first.
TEST(InThreadsTest, TheFirstItemsFailureWinsAndTravelsUnchanged) {
  for (const bool later_item_fails_first : {true, false}) {
    SCOPED_TRACE(later_item_fails_first ? "item 1 fails first" : "item 0 fails first");
    // Each item starts before either fails, so that both always run.
    std::atomic<int> started{0};
    std::atomic<bool> first_failed{false};
    const std::size_t waits = later_item_fails_first ? 0 : 1;
    try {
      InThreads(2, 2, [&](std::size_t at) {
        ++started;
        while (started < 2) std::this_thread::yield();
        if (at == waits) {
          while (!first_failed) std::this_thread::yield();
          // Time for the other failure to be taken in first. Whatever the order in which the
          // two are taken in, the right result is the same.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
          first_failed = true;
        }
        if (at == 1) throw std::runtime_error("item 1");
        throw ToolError(kExitRefused, "item 0");
      });
      ADD_FAILURE() << "no failure was thrown";
    } catch (const ToolError& error) {
      EXPECT_EQ(std::string(error.what()), "item 0");
      EXPECT_EQ(error.exit_code(), kExitRefused);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "thrown: " << error.what();
    }
  }
}

TEST(InThreadsTest, StartsNothingAfterAFailure) {
  std::vector<std::size_t> ran;
  EXPECT_THROW(InThreads(10, 1,
                         [&](std::size_t at) {
                           ran.push_back(at);
                           if (at == 3) throw std::runtime_error("item 3");
                         }),
               std::runtime_error);
  EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace launcher_pack
