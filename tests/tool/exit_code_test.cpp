// The exit codes, one row per rule and command: 1 when the input is not what the command
// needs, 2 when the command line is wrong (before any file is opened) or a file cannot be
// read or written; whichever it is, nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "program_image.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

// Runs the tool once for each row of a table of mistakes, and checks its exit code, a part of its
// message and the names in the scratch folder. The input files are made once, before the loop, and
// all rows share them and the same output paths, so a row must leave the folder as it found it. A
// row can also put a script in Chromium's place, or have HeldLock take the output's lock before
// the tool starts.
class ExitCodeTest : public ScratchFolder {};

// Holds the lock that a running bundle holds on `target`, as another launcher-pack would.
class HeldLock {
 public:
  // The lock file lies beside the target under a hidden name: for "disc" it is
  // ".disc.launcher-pack.lock". It must be the very file the tool locks, or the two would never
  // meet. O_CLOEXEC keeps the descriptor out of programs the test starts; an inherited copy would
  // hold the lock on after this object is gone.
  explicit HeldLock(const fs::path& target)
      : descriptor_(open((target.parent_path() / ("." + target.filename().string() + ".launcher-pack.lock")).c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    // LOCK_NB makes a lock that someone else holds fail at once instead of hanging the test. When
    // open has failed, flock is not called and held_ stays false.
    held_ = descriptor_ >= 0 && flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLock() {
    // Closing the descriptor gives up the lock; the lock file itself stays in the folder.
    if (descriptor_ >= 0) close(descriptor_);
  }
  // A copy would close the same descriptor a second time, and the first close would already end
  // the lock.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }

 private:
  // Negative when open failed; the destructor then has nothing to close.
  int descriptor_;
  bool held_ = false;
};

TEST_F(ExitCodeTest, EachKindOfMistakeHasItsCodeOnEveryCommand) {
  // A program without a package table: the check and strip rows are refused for just that. The
  // pack, bundle and brand rows need it to pass as a launcher, so that the mistake under test is
  // what stops them.
  const std::string bare = Put("bare.exe", ProgramImage(false));
  const std::string notes = Put("notes.txt", "CODE-1");
  const std::string pages = PathOf("pages");
  Put("pages/start.html", "<!doctype html>\n<title>start</title>\n");
  Put("no-start/page.html", "<!doctype html>\n<title>page</title>\n");
  const std::string throwing = PathOf("throwing");
  Put("throwing/start.html", "<!doctype html>\n<script>\nthrow new Error(\"planted\");\n</script>\n");
  // Run as root, the browser runs as an unprivileged user, who must reach the pages.
  fs::permissions(PathOf("."), fs::perms(0755));
  // Never created, so each row that names it meets a file that does not exist.
  const std::string missing = PathOf("missing.exe");
  const std::string out = PathOf("out.exe");
  const std::string out_dir = PathOf("disc");
  // The bytes FF and FE occur nowhere in valid UTF-8.
  const std::string not_utf8 = "Verlag \xFF\xFE";
  // A Chromium that ends before the check is done; the real one finds the error in a page.
  const std::string crash = "kill -SEGV $$\n";

  struct Row {
    const char* name;
    // What follows the program's name on the command line, the command first.
    std::vector<std::string> arguments;
    int exit_code;
    std::string said;  // on stderr, or for the page check's findings on stdout
    std::optional<std::string> chromium = std::nullopt;  // the script that stands in for it
    // The row that sets this has to write out std::nullopt for chromium, since the fields are
    // filled by position.
    bool lock_held = false;
  };
  // "usage before I/O" makes two mistakes, a missing launcher and an empty --code. Both give 2, so
  // only the message shows that the command line was judged first. The crash script kills its own
  // shell with SIGSEGV, which is the signal 11 in the expected text. The Put of empty.txt runs
  // while the table is built, so that file is there before any names are compared.
  const std::vector<Row> rows = {
      // pack
      {"pack: empty --code", {"pack", bare, "-o", out, "--code", ""}, 2, "--code: the value is empty"},
      {"pack: --code of two lines", {"pack", bare, "-o", out, "--code", "A\nB"}, 2, "--code: the value holds a line break"},
      {"pack: empty --company", {"pack", bare, "-o", out, "--code", "C", "--company", ""}, 2,
       "--company: the value is empty"},
      {"pack: --company not UTF-8", {"pack", bare, "-o", out, "--code", "C", "--company", not_utf8}, 2,
       "--company: the value is not valid UTF-8"},
      {"pack: bad version number", {"pack", bare, "-o", out, "--code", "C", "--file-version", "1.2"}, 2,
       "--file-version: must be four numbers"},
      {"pack: no entries", {"pack", bare, "-o", out}, 2,
       "pack: no entries: give --code or at least one entry file (see launcher-pack --help)."},
      {"pack: usage before I/O", {"pack", missing, "-o", out, "--code", ""}, 2, "--code: the value is empty"},
      {"pack: not a launcher", {"pack", notes, "-o", out, "--code", "C"}, 1, "notes.txt is not a Windows program"},
      {"pack: entry file without a line", {"pack", bare, "-o", out, Put("empty.txt", "")}, 1, "empty.txt holds no line"},
      {"pack: missing launcher", {"pack", missing, "-o", out, "--code", "C"}, 2, "missing.exe does not exist"},
      // bundle
      {"bundle: empty --code", {"bundle", pages, "-o", out_dir, "--launcher", bare, "--code", ""}, 2,
       "--code: the value is empty"},
      {"bundle: --label not UTF-8", {"bundle", pages, "-o", out_dir, "--launcher", bare, "--code", "C", "--label", "x\xFFy"},
       2, "--label: the value is not valid UTF-8"},
      {"bundle: --label with a line break",
       {"bundle", pages, "-o", out_dir, "--launcher", bare, "--code", "C", "--label", "x\r\nopen=evil.exe"}, 2,
       "--label: the value holds a control character"},
      {"bundle: --label with DEL", {"bundle", pages, "-o", out_dir, "--launcher", bare, "--code", "C", "--label", "x\x7Fy"},
       2, "--label: the value holds a control character"},
      {"bundle: empty --label", {"bundle", pages, "-o", out_dir, "--launcher", bare, "--code", "C", "--label", ""}, 2,
       "--label: the value is empty"},
      {"bundle: --product-name not UTF-8",
       {"bundle", pages, "-o", out_dir, "--launcher", bare, "--code", "C", "--product-name", not_utf8}, 2,
       "--product-name: the value is not valid UTF-8"},
      {"bundle: no entries", {"bundle", pages, "-o", out_dir, "--launcher", bare}, 2,
       "bundle: no entries: give --code or at least one entry file (see launcher-pack --help)."},
      {"bundle: no start page", {"bundle", PathOf("no-start"), "-o", out_dir, "--launcher", bare, "--code", "C"}, 1,
       "the package has no start.html"},
      {"bundle: another launcher-pack is writing", {"bundle", pages, "-o", out_dir, "--launcher", bare, "--code", "C"},
       2, "another launcher-pack is writing " + out_dir + " now; nothing was written.", std::nullopt, true},
      {"bundle: missing launcher", {"bundle", pages, "-o", out_dir, "--launcher", missing, "--code", "C"}, 2,
       "missing.exe does not exist"},
      // brand
      {"brand: nothing to brand", {"brand", bare, "-o", out}, 2, "brand: give --icon or at least one version text"},
      {"brand: --company not UTF-8", {"brand", bare, "-o", out, "--company", not_utf8}, 2,
       "--company: the value is not valid UTF-8"},
      {"brand: empty --description", {"brand", bare, "-o", out, "--description", ""}, 2,
       "--description: the value is empty"},
      {"brand: not a launcher", {"brand", notes, "-o", out, "--company", "X"}, 1, "notes.txt is not a Windows program"},
      {"brand: missing launcher", {"brand", missing, "-o", out, "--company", "X"}, 2, "missing.exe does not exist"},
      // list shows any file, so nothing in its input refuses it
      {"list: no file", {"list"}, 2, "FILE is required"},
      {"list: missing file", {"list", missing}, 2, "missing.exe does not exist"},
      // check
      {"check: unknown option", {"check", bare, "--strikt"}, 2, "--strikt"},
      {"check: launcher without a table", {"check", bare}, 1, "it carries no package table"},
      {"check: missing file", {"check", missing}, 2, "missing.exe does not exist"},
      {"check --browser: an error in the page", {"check", throwing, "--browser"}, 1,
       "in Chromium, an uncaught exception: \"Error: planted\""},
      {"check --browser: Chromium crashes", {"check", pages, "--browser"}, 2,
       "headless Chromium ended in the middle of the check (signal 11).", crash},
      // strip
      {"strip: no output", {"strip", bare}, 2, "--output is required"},
      {"strip: nothing to strip", {"strip", bare, "-o", out}, 1, "carries no package table"},
      {"strip: missing file", {"strip", missing, "-o", out}, 2, "missing.exe does not exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CommandOptions options;
    if (row.chromium) {
      options = WithProgram("chromium", *row.chromium);
      // An unprivileged user must be able to enter the folder and run the script in it, whatever
      // permissions they were created with.
      fs::permissions(PathOf("bin"), fs::perms(0755));
      fs::permissions(PathOf("bin/chromium"), fs::perms(0755));
    }
    // Lives for one turn of the loop: the lock lasts until the row's checks are done and is gone
    // before the next row, which may use the same output.
    std::optional<HeldLock> lock;
    if (row.lock_held) {
      lock.emplace(out_dir);
      // Without the lock the tool would meet no rival and could write the bundle, so the test ends
      // here rather than run the row.
      ASSERT_TRUE(lock->held());
    }
    const std::vector<std::string> before = Names();
    const CommandResult result = RunTool(row.arguments, options);
    EXPECT_EQ(result.exit_code, row.exit_code) << result.Describe();
    // Both streams are searched, since the page check's findings go to stdout and the other
    // messages to stderr.
    EXPECT_NE((result.err + result.out).find(row.said), std::string::npos) << result.Describe();
    EXPECT_EQ(Names(), before);
  }
}

}  // namespace
}  // namespace tool_test
