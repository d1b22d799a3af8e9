#include "package_pass.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "memory_file.h"
#include "table_bytes.h"
#include "table_shapes.h"

namespace {

using test::Entry;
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

TEST(RunPackagePass, OpensTheStartPageOncePerGoodEntryAndReportsDamageOnceAtTheEnd) {
  for (const test::TableShape& shape : test::TableShapes()) {
    SCOPED_TRACE(shape.name);
    MemoryFile file(kImage + shape.table);
    RecordingActions actions;
    EXPECT_EQ(launcher::RunPackagePass(file, actions), !shape.invalid_file);
    std::string events;
    for (int open = 0; open < shape.opens; ++open) events += "open dispatch ";
    EXPECT_EQ(actions.events, events);
  }
}

TEST(RunPackagePass, AnEntryWhoseBrowserCannotBeResolvedFailsAlone) {
  struct Case {
    const char* name;
    std::deque<bool> open_results;
    std::string events;
  };
  const Case cases[] = {
      {"browser cannot be resolved for any entry", {false, false}, "open open "},
      {"browser cannot be resolved for the first entry", {false, true}, "open open dispatch "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(kImage + RawTable(2, kGood + kGood));
    RecordingActions actions(c.open_results);
    EXPECT_FALSE(launcher::RunPackagePass(file, actions));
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
