// The progress line: what it says, that the work's threads move it and that it is drawn in
// place and erased, on its own and through the tool on a terminal; and that without a
// terminal, or with --quiet, the tool writes exactly what it wrote without one.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "in_threads.h"
#include "program_image.h"
#include "progress.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

using launcher_pack::ProgressStage;
using launcher_pack::ProgressText;
using namespace std::chrono_literals;

TEST(ProgressText, SaysWhatOfHowMuchAndHowLong) {
  struct Row {
    const char* what;
    std::size_t done;
    std::size_t total;
    const char* one;
    const char* many;
    std::chrono::milliseconds taken;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"copying the package", 5321, 100000, "file", "files", 1449ms,
       "launcher-pack: copying the package, 5321 of 100000 files, 1.4 s"},
      {"copying the package", 0, 1, "file", "files", 250ms, "launcher-pack: copying the package, 0 of 1 file, 0.2 s"},
      // Without a total, how many are done so far.
      {"listing the package", 1, 0, "entry", "entries", 59999ms, "launcher-pack: listing the package, 1 entry, 59.9 s"},
      {"listing the package", 0, 0, "entry", "entries", 0ms, "launcher-pack: listing the package, 0 entries, 0.0 s"},
      // Without names, the time alone; past a minute, in minutes and seconds.
      {"writing the bundle to the disk", 0, 0, nullptr, nullptr, 60000ms,
       "launcher-pack: writing the bundle to the disk, 1 min 00 s"},
      {"making the image", 0, 0, nullptr, nullptr, 3725999ms, "launcher-pack: making the image, 62 min 05 s"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ProgressText(row.what, row.done, row.total, row.one, row.many, row.taken), row.text);
  }
}

// Stands in for the terminal: keeps every byte written, and says how wide it is.
class RecordedLine {
 public:
  explicit RecordedLine(std::size_t columns = 0) {
    launcher_pack::ShowProgressThrough({[this](std::string_view text) {
                                          const std::lock_guard<std::mutex> hold(lock_);
                                          bytes_ += text;
                                        },
                                        [columns] { return columns; }});
  }
  ~RecordedLine() { launcher_pack::ShowProgressThrough({}); }
  std::string Bytes() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
  }
  // Waits until the line shows `text`, at most a long while on a busy machine.
  bool Shows(const std::string& text) const {
    for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      if (Bytes().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  mutable std::mutex lock_;
  std::string bytes_;
};

TEST(ProgressStage, CountsFromEveryThreadDrawsInPlaceAndErasesItsLineAtTheEnd) {
  const RecordedLine line;
  {
    ProgressStage stage("reading the pages", 4000, "file", "files");
    launcher_pack::InThreads(4000, 8, [&](std::size_t) { stage.Advance(); });
    ASSERT_TRUE(line.Shows("launcher-pack: reading the pages, 4000 of 4000 files, ")) << line.Bytes();
  }
  const std::string bytes = line.Bytes();
  EXPECT_EQ(bytes.find('\n'), std::string::npos) << bytes;
  EXPECT_EQ(bytes.front(), '\r') << bytes;
  EXPECT_TRUE(ScreenAfter(bytes).AtFreshLine()) << bytes;
}

TEST(ProgressStage, AShorterLineCoversTheLongerOneBefore) {
  // What the drawing writes over a line of 40 characters when it is 10 long, and the erasure.
  const std::string redrawn = launcher_pack::ProgressRedrawn("0123456789", 40);
  const Screen over = ScreenAfter(std::string("\r") + std::string(40, 'x') + redrawn);
  EXPECT_EQ(over.lines, std::vector<std::string>{"0123456789"});
  EXPECT_EQ(over.column, 10u);
  EXPECT_TRUE(ScreenAfter(std::string(40, 'x') + launcher_pack::ProgressErased(40)).AtFreshLine());
}

TEST(ProgressStage, IsErasedWhenTheWorkFailsAndKeepsToTheTerminalsWidth) {
  const RecordedLine line(30);
  try {
    ProgressStage stage("copying the package", 10, "file", "files");
    stage.Advance();
    ASSERT_TRUE(line.Shows("launcher-pack: copying the pa")) << line.Bytes();
    throw std::runtime_error("the disk is full");
  } catch (const std::runtime_error&) {
  }
  const std::string bytes = line.Bytes();
  EXPECT_TRUE(ScreenAfter(bytes).AtFreshLine()) << bytes;
  // Never as wide as the terminal, where it would wrap and the carriage return go back to
  // its last part alone.
  std::size_t longest = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\r', start + 1), bytes.size());
    longest = std::max(longest, end - start - 1);
    start = end;
  }
  EXPECT_LT(longest, 30u) << bytes;
}

TEST(ProgressStage, AStageWithinAnotherCountsButLeavesTheLineToTheOuterOne) {
  const RecordedLine line;
  {
    ProgressStage outer("copying the package", 2, "file", "files");
    ProgressStage inner("listing the package", 0, "entry", "entries");
    inner.Advance();
    outer.Advance();
    ASSERT_TRUE(line.Shows("copying the package, 1 of 2 files")) << line.Bytes();
  }
  EXPECT_EQ(line.Bytes().find("listing"), std::string::npos) << line.Bytes();
  EXPECT_TRUE(ScreenAfter(line.Bytes()).AtFreshLine()) << line.Bytes();
  // Nothing is drawn once no stage is on the line.
  const std::size_t after = line.Bytes().size();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(line.Bytes().size(), after);
}

// launcher-pack on a package of 100,000 pages, a real publisher's manual in size: long
// enough that the line is drawn several times.
class ProgressThroughTheToolTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    bare_ = Put("bare.exe", ProgramImage(true));
    Put("pages/start.html", "<!doctype html><title>start</title>");
    const std::string page = "<!doctype html><title>page</title><p>A page of the manual.";
    for (int folder = 0; folder < 100; ++folder) {
      const std::string path = PathOf("pages/part" + std::to_string(folder));
      fs::create_directory(path);
      for (int file = 0; file < 1000; ++file) {
        const std::string name = path + "/page" + std::to_string(file) + ".html";
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0) << name;
        ASSERT_EQ(write(descriptor, page.data(), page.size()), static_cast<ssize_t>(page.size()));
        close(descriptor);
      }
    }
  }
  CommandResult Bundle(const std::string& out, std::vector<std::string> extra, Terminal terminal) const {
    std::vector<std::string> arguments{"bundle", PathOf("pages"), "-o", PathOf(out), "--code", "C-1", "--launcher", bare_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunTool(arguments, OnTerminal(terminal));
  }
  CommandResult Check(std::vector<std::string> extra, Terminal terminal) const {
    std::vector<std::string> arguments{"check", PathOf("pages")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunTool(arguments, OnTerminal(terminal));
  }
  // A line redrawn every millisecond: each stage is drawn, however fast this machine goes
  // through it.
  static CommandOptions OnTerminal(Terminal terminal) {
    CommandOptions options;
    options.terminal = terminal;
    options.environment = {{"LAUNCHER_PACK_PROGRESS_INTERVAL", "1"}};
    return options;
  }
  std::string Made(const std::string& out) const {
    return PathOf(out) + ": launcher.exe with 1 entry, package/ and autorun.inf.\n";
  }
  std::string Checked() const {
    return PathOf("pages") + ": 100001 pages, 0 style sheets, 0 scripts, 0 references: 0 errors, 0 warnings.\n";
  }
  std::string bare_;
};

// Each text the line showed, in order: the runs between carriage returns that are not blank.
std::vector<std::string> Drawings(const std::string& bytes) {
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\r', start);
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    text.erase(std::remove(text.begin(), text.end(), '\b'), text.end());
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) texts.push_back(text);
    start = end + 1;
  }
  return texts;
}

// How many times the stage `what` showed more done of `total` files than it had before;
// none when a count went back or past the total.
std::size_t RisingCounts(const std::vector<std::string>& texts, const std::string& what, std::size_t total) {
  const std::regex drawn("launcher-pack: " + what + ", ([0-9]+) of " + std::to_string(total) + " files, [0-9]+\\.[0-9] s");
  std::size_t rises = 0;
  std::size_t last = 0;
  for (const std::string& text : texts) {
    std::smatch match;
    if (!std::regex_match(text, match, drawn)) continue;
    const std::size_t done = std::stoul(match[1]);
    if (done < last || done > total) return 0;
    rises += done > last;
    last = done;
  }
  return rises;
}

TEST_F(ProgressThroughTheToolTest, OnATerminalTheLineMovesInPlaceAndIsGoneBeforeTheNextMessage) {
  // stderr on the terminal, stdout to a file: the line is all that stderr holds.
  const CommandResult made = Bundle("out", {}, Terminal::kStderr);
  ASSERT_EQ(made.exit_code, 0) << made.Describe();
  EXPECT_EQ(made.out, Made("out"));
  EXPECT_EQ(made.terminal.find('\n'), std::string::npos) << made.terminal;
  EXPECT_TRUE(ScreenAfter(made.terminal).AtFreshLine()) << made.terminal;
  const std::vector<std::string> texts = Drawings(made.terminal);
  // Drawn over at least twice: the copy's count moves, and the page reading's before it
  // (on a fast disk the copy may be over after one drawing).
  const std::size_t copying = RisingCounts(texts, "copying the package", 100001);
  EXPECT_GE(copying, 1u) << made.terminal;
  EXPECT_GE(copying + RisingCounts(texts, "reading the pages", 100001), 2u) << made.terminal;
  for (const std::string& text : texts) {
    EXPECT_TRUE(text.starts_with("launcher-pack: ")) << text;
  }

  // Both on the terminal, as a publisher runs it: the screen holds the tool's words alone.
  const CommandResult checked = Check({}, Terminal::kStdoutAndStderr);
  ASSERT_EQ(checked.exit_code, 0) << checked.Describe();
  EXPECT_GE(RisingCounts(Drawings(checked.terminal), "reading the pages", 100001), 1u) << checked.terminal;
  const std::string said = Checked();
  EXPECT_EQ(ScreenAfter(checked.terminal).lines, (std::vector<std::string>{said.substr(0, said.size() - 1), ""}))
      << checked.terminal;
}

TEST_F(ProgressThroughTheToolTest, AFailureMidWayIsToldOnALineOfItsOwn) {
  // An empty page is read last, the largest first, and cannot be read: the check fails
  // after the line was drawn.
  fs::permissions(Put("pages/unreadable.html", ""), fs::perms::none);
  CommandOptions options = OnTerminal(Terminal::kStderr);
  options.obey_permissions = true;
  const CommandResult failed = RunTool({"check", PathOf("pages")}, options);
  ASSERT_EQ(failed.exit_code, 2) << failed.Describe();
  const std::string sentence = "launcher-pack: cannot read " + PathOf("pages/unreadable.html") + ".\n";
  ASSERT_TRUE(failed.terminal.ends_with(sentence)) << failed.Describe();
  const std::string before = failed.terminal.substr(0, failed.terminal.size() - sentence.size());
  EXPECT_GE(RisingCounts(Drawings(before), "reading the pages", 100002), 1u) << failed.terminal;
  EXPECT_TRUE(ScreenAfter(before).AtFreshLine()) << failed.terminal;
  EXPECT_EQ(failed.out, "");
}

TEST_F(ProgressThroughTheToolTest, WithoutATerminalOrWithQuietNothingOfItIsWritten) {
  struct Row {
    const char* name;
    std::vector<std::string> extra;
    Terminal terminal;
    bool bundle;  // a bundle too: each copies the 100,000 pages
  };
  const std::vector<Row> rows = {
      {"no terminal", {}, Terminal::kNone, true},
      {"no terminal, --quiet", {"--quiet"}, Terminal::kNone, false},
      {"--quiet on a terminal", {"--quiet"}, Terminal::kStderr, true},
  };
  int run = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.bundle) {
      const std::string out = "out" + std::to_string(run++);
      const CommandResult made = Bundle(out, row.extra, row.terminal);
      ASSERT_EQ(made.exit_code, 0) << made.Describe();
      EXPECT_EQ(made.out, Made(out));
      EXPECT_EQ(made.err, "");
      EXPECT_EQ(made.terminal, "");
    }
    const CommandResult checked = Check(row.extra, row.terminal);
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    EXPECT_EQ(checked.out, Checked());
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.terminal, "");
  }
  // The JSON document is the same bytes whether the line was drawn beside it or not; and
  // the check is long enough to draw it, so that the runs above could have.
  std::vector<std::string> json;
  for (const Terminal terminal : {Terminal::kNone, Terminal::kStderr}) {
    const CommandResult checked = Check({"--json"}, terminal);
    EXPECT_EQ(checked.exit_code, 0) << checked.Describe();
    json.push_back(checked.out);
    if (terminal == Terminal::kStderr) {
      EXPECT_GE(RisingCounts(Drawings(checked.terminal), "reading the pages", 100001), 1u) << checked.terminal;
    }
  }
  EXPECT_EQ(json[0], json[1]);
  EXPECT_NE(json[0].find("\"pages\": 100001,"), std::string::npos) << json[0];
}

}  // namespace
}  // namespace tool_test
