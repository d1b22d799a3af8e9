// How launcher-pack reads a package and copies a page into a bundle, as functions: the
// reader's blocks; the bytes and permissions of the original, through a link, across file
// systems, and never over a file that exists.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "tool_error.h"
#include "tool_test_support.h"

namespace tool_test {
namespace {

using launcher_pack::CopyToNewFile;
using launcher_pack::InputFile;

// `size` bytes that differ from one offset to the next, so that a shifted or repeated block shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

fs::perms PermissionsOf(const std::string& path) { return fs::status(path).permissions(); }

// What the process's umask leaves of `perms` on a new file.
fs::perms AsCreated(fs::perms perms) {
  const mode_t mask = umask(0);
  umask(mask);
  return perms & ~static_cast<fs::perms>(mask);
}

// The bytes this process has had from read and pread so far, as the system counts them.
std::int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::int64_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return -1;
}

class InputFileTest : public ScratchFolder {};

// The walk a listing makes: forward through entries that run across a block's end, each
// time stepping back a little to the entry's name and line 0. Every read gives the file's
// own bytes, and the file is read from the system once, not again at each step back.
TEST_F(InputFileTest, ReadsEachByteOnceOnAWalkThatStepsBack) {
  constexpr std::int64_t kBlock = InputFile::kBlock;
  const std::string bytes = Pattern(static_cast<std::size_t>(4 * kBlock + 100));
  const std::string path = Put("table.bin", bytes);
  InputFile file{fs::path(path)};
  const std::int64_t before = BytesReadSoFar();
  if (before < 0) GTEST_SKIP() << "/proc/self/io does not count reads here";
  constexpr std::int64_t kEntry = 10255;  // an entry of the benchmark's tables
  std::string got(static_cast<std::size_t>(kEntry), '\0');
  for (std::int64_t at = 0; at < file.Size(); at += kEntry) {
    const std::int64_t size = std::min(kEntry, file.Size() - at);
    SCOPED_TRACE("entry at " + std::to_string(at));
    // The whole entry, then its first bytes again, as the name and line 0 are.
    for (const std::int64_t count : {size, std::min<std::int64_t>(size, 20)}) {
      ASSERT_TRUE(file.SetPosition(at));
      ASSERT_TRUE(package_table::ReadExactly(file, got.data(), count));
      EXPECT_TRUE(got.compare(0, static_cast<std::size_t>(count), bytes, static_cast<std::size_t>(at),
                              static_cast<std::size_t>(count)) == 0);
    }
  }
  // Reading /proc/self/io counts too, a few hundred bytes; a block read again would be 256 KiB.
  EXPECT_GE(BytesReadSoFar() - before, file.Size());
  EXPECT_LT(BytesReadSoFar() - before, file.Size() + 4096);
}

class CopyToNewFileTest : public ScratchFolder {};

TEST_F(CopyToNewFileTest, GivesTheOriginalsBytesAndPermissions) {
  struct Row {
    const char* name;
    std::size_t size;
    fs::perms perms;
  };
  using enum fs::perms;
  const std::vector<Row> rows = {
      {"empty.html", 0, owner_read | owner_write | group_read | others_read},
      {"small.html", 3, owner_read | owner_write},
      {"run.sh", 100'000, owner_all | group_read | group_exec | others_read | others_exec},
      {"read-only.bin", (std::size_t{3} << 20) + 7, owner_read | group_read | others_read},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string from = Put(std::string("from/") + row.name, Pattern(row.size));
    fs::permissions(from, row.perms);
    const std::string to = PathOf(std::string("to-") + row.name);
    CopyToNewFile(from, to);
    EXPECT_TRUE(ReadFile(to) == ReadFile(from)) << ReadFile(to).size() << " bytes of " << row.size;
    EXPECT_EQ(PermissionsOf(to), AsCreated(row.perms));
  }
}

TEST_F(CopyToNewFileTest, CopiesTheFileALinkLeadsTo) {
  const std::string original = Put("shared.css", Pattern(5000));
  fs::create_symlink("shared.css", PathOf("style.css"));
  CopyToNewFile(PathOf("style.css"), PathOf("copy.css"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(PathOf("copy.css"))));
  EXPECT_TRUE(ReadFile(PathOf("copy.css")) == ReadFile(original));
}

TEST_F(CopyToNewFileTest, NeverReplacesAFileThatExists) {
  const std::string from = Put("page.html", "new");
  const std::string to = Put("theirs.html", "someone's file");
  EXPECT_THROW(CopyToNewFile(from, to), launcher_pack::ToolError);
  EXPECT_EQ(ReadFile(to), "someone's file");
  fs::create_symlink("theirs.html", PathOf("link.html"));
  EXPECT_THROW(CopyToNewFile(from, PathOf("link.html")), launcher_pack::ToolError);
  EXPECT_EQ(ReadFile(to), "someone's file");
}

// Where the system cannot copy between two file systems in the kernel, the bytes still come
// across whole.
TEST_F(CopyToNewFileTest, CopiesFromAnotherFileSystem) {
  struct stat shared {};
  struct stat here {};
  if (stat("/dev/shm", &shared) != 0 || stat(folder_.c_str(), &here) != 0 || shared.st_dev == here.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another file system here";
  }
  std::string elsewhere = "/dev/shm/launcher_pack_files_test.XXXXXX";
  ASSERT_NE(mkdtemp(elsewhere.data()), nullptr);
  const fs::path from = fs::path(elsewhere) / "page.bin";
  const std::string bytes = Pattern((std::size_t{1} << 20) + 3);
  std::ofstream(from, std::ios::binary) << bytes;
  CopyToNewFile(from, PathOf("page.bin"));
  fs::remove_all(elsewhere);
  EXPECT_TRUE(ReadFile(PathOf("page.bin")) == bytes);
}

}  // namespace
}  // namespace tool_test
