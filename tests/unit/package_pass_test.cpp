#include "package_pass.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "memory_file.h"
#include "table_bytes.h"

namespace {

using test::Entry;
using test::Int32;
using test::kImage;
using test::MemoryFile;
using test::RawTable;

// Records what the pass asked for, in order; OpenStartPage answers from a script.
class RecordingActions final : public launcher::EntryActions {
 public:
  explicit RecordingActions(std::deque<bool> open_results = {}) : open_results_(std::move(open_results)) {}

  bool OpenStartPage() override {
    events += "open ";
    if (open_results_.empty()) return true;
    const bool result = open_results_.front();
    open_results_.pop_front();
    return result;
  }
  void DispatchPendingMessages() override { events += "dispatch "; }

  std::string events;

 private:
  std::deque<bool> open_results_;
};

const std::string kGood = Entry("info.txt", "CODE\r\nsecond line\r\n");

TEST(RunPackagePass, OpensTheStartPageOncePerGoodEntryAndIsolatesFailures) {
  struct Case {
    const char* name;
    std::string bytes;
    std::deque<bool> open_results;
    std::string events;
    bool result;
  };
  const Case cases[] = {
      {"one good entry", kImage + RawTable(1, kGood), {}, "open dispatch ", true},
      {"two good entries", kImage + RawTable(2, kGood + kGood), {}, "open dispatch open dispatch ", true},
      {"trailing bytes after the marker", kImage + RawTable(1, kGood) + "1234", {}, "open dispatch ", true},
      {"no table", kImage + "nothing appended", {}, "", false},
      {"count 0", kImage + RawTable(0, ""), {}, "", true},
      {"negative count", kImage + RawTable(-3, kGood), {}, "", true},
      {"length field out of the file", kImage + Int32(1) + Int32(2) + Int32(package_table::TableMarker()), {}, "",
       false},
      {"text beginning with NUL before a good entry", kImage + RawTable(2, Entry("a", std::string("\0x", 2)) + kGood),
       {}, "open dispatch ", false},
      {"DataSize 0 before a good entry", kImage + RawTable(2, Entry("info.txt", "") + kGood), {}, "open dispatch ",
       false},
      {"good entry before one cut short", kImage + RawTable(2, kGood + Int32(500) + Int32(0) + "x"), {},
       "open dispatch ", false},
      {"count 2 with one entry present", kImage + RawTable(2, kGood), {}, "open dispatch ", false},
      {"browser cannot be resolved for any entry", kImage + RawTable(2, kGood + kGood), {false, false},
       "open open ", false},
      {"browser cannot be resolved for the first entry", kImage + RawTable(2, kGood + kGood), {false, true},
       "open open dispatch ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.bytes);
    RecordingActions actions(c.open_results);
    EXPECT_EQ(launcher::RunPackagePass(file, actions), c.result);
    EXPECT_EQ(actions.events, c.events);
  }
}

TEST(RunPackagePass, AHugeCountCostsNoReadPerMissingEntry) {
  MemoryFile file(kImage + RawTable(0x7FFFFFFF, kGood));
  RecordingActions actions;
  EXPECT_FALSE(launcher::RunPackagePass(file, actions));
  EXPECT_EQ(actions.events, "open dispatch ");
  EXPECT_LE(file.reads(), 16);
}

}  // namespace
