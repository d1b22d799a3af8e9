// What the system will not let launcher-pack read or write is an I/O error: exit 2 with the
// system's reason, never taken for a file that is absent or unfit for the command (exit 1).
#include <string>
#include <vector>

#include "program_image.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

// Locks one path at a time, runs a command that needs it, and requires exit 2 with "Permission
// denied" and no output. One test does it all in the scratch folder: it builds the pages, a bare
// program and a bundled disc while everything is still readable, then walks a table of rows. Each
// row locks, runs and unlocks before its first expectation.
class IoErrorTest : public ScratchFolder {};

TEST_F(IoErrorTest, WhatCannotBeReadOrWrittenEndsWithExitTwo) {
  const std::string bare = Put("bare.exe", ProgramImage(true));
  Put("pages/start.html", "<!doctype html><title>start</title>");
  Put("pages/more/page.html", "<!doctype html><title>more</title>");
  Put("full/keep.txt", "someone's file");
  fs::create_directories(folder_ / "read-only");
  const CommandResult bundled = RunTool({"bundle", PathOf("pages"), "-o", PathOf("disc"), "--code", "C", "--launcher", bare});
  ASSERT_EQ(bundled.exit_code, 0) << bundled.Describe();

  constexpr fs::perms kNone = fs::perms::none;
  // On a folder, read without search lets its names be listed, but nothing inside it can be looked
  // up or opened.
  constexpr fs::perms kListOnly = fs::perms::owner_read;
  constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec;
  struct Row {
    const char* name;
    const char* locked;  // what loses its permissions for the run
    fs::perms perms;
    std::vector<std::string> arguments;
    // Relative to the scratch folder; empty for a command that has no output, which skips the
    // check that nothing was written.
    const char* not_written;
  };
  const std::vector<Row> rows = {
      {"package folder that cannot be read", "pages", kNone,
       {"bundle", PathOf("pages"), "-o", PathOf("new"), "--code", "C", "--launcher", bare}, "new"},
      {"folder inside the package that cannot be read", "pages/more", kNone,
       {"bundle", PathOf("pages"), "-o", PathOf("new"), "--code", "C", "--launcher", bare}, "new"},
      {"output folder that cannot be read", "full", kNone,
       {"bundle", PathOf("pages"), "-o", PathOf("full"), "--code", "C", "--launcher", bare}, "full/launcher.exe"},
      {"package folder beside the launcher that cannot be searched", "disc/package", kListOnly,
       {"check", PathOf("disc/launcher.exe")}, ""},
      {"launcher that cannot be read", "bare.exe", kNone, {"list", bare}, ""},
      {"output in a folder that cannot be written", "read-only", kReadOnly,
       {"pack", bare, "-o", PathOf("read-only/out.exe"), "--code", "C"}, "read-only/out.exe"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path locked = folder_ / row.locked;
    const fs::perms before = fs::status(locked).permissions();
    fs::permissions(locked, row.perms);
    CommandOptions options;
    // Permission bits do not hold back a process running as root, so the run has to be asked to
    // obey them.
    options.obey_permissions = true;

    const CommandResult failed = RunTool(row.arguments, options);

    // Unlocked before the checks, which go through the same folders: with "full" still locked,
    // reading full/keep.txt below would itself fail.
    fs::permissions(locked, before);
    EXPECT_EQ(failed.exit_code, 2) << failed.Describe();
    EXPECT_NE(failed.err.find("Permission denied"), std::string::npos) << failed.err;
    if (*row.not_written != '\0') {
      EXPECT_FALSE(fs::exists(folder_ / row.not_written));
    }
    EXPECT_EQ(ReadFile(PathOf("full/keep.txt")), "someone's file");
  }
}

}  // namespace
}  // namespace tool_test
