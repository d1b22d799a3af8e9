// A GoogleTest program whose test passes and which then crashes on its way out, in a static
// destructor: check-crash-at-exit runs it as ctest runs every Windows test, and its run must
// fail, at once, whatever its tests said.
#include <gtest/gtest.h>

namespace {

struct WritesThroughNullAtExit {
  ~WritesThroughNullAtExit() { *static_cast<int volatile*>(nullptr) = 1; }
} writes_through_null_at_exit;

}  // namespace

// The check needs the program to report a pass before it crashes.
TEST(CrashAtExit, PassesBeforeTheProgramEnds) { SUCCEED(); }
