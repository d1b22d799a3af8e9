#include "package_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_stream.h"
#include "memory_file.h"
#include "table_bytes.h"

namespace {

namespace fs = std::filesystem;
using test::Entry;
using test::kImage;
using test::MemoryFile;
using test::RawTable;

class PackageToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("package_tool_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Make(const std::string& name, const std::string& bytes) const {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path folder_;
};

TEST_F(PackageToolFiles, WrittenPackageReadsBackAsTheLauncherReadsIt) {
  const std::string launcher = Make("launcher.exe", kImage);
  std::vector<package_table::PackageEntry> entries(2);
  std::string error;
  ASSERT_TRUE(package_tool::LoadEntry(Make("info.txt", "CODE-1\r\nmore\r\n"), entries[0], error)) << error;
  ASSERT_TRUE(package_tool::LoadEntry(Make("second.txt", "CODE-2"), entries[1], error)) << error;
  const std::string output = (folder_ / "out.exe").string();
  ASSERT_TRUE(package_tool::WritePackage(launcher, output, entries, error)) << error;

  package_tool::FileStream file(output);
  ASSERT_TRUE(file.is_open());
  const package_tool::TableReport report = package_tool::InspectPackageTable(file);
  EXPECT_TRUE(report.found);
  EXPECT_EQ(report.k, 1);
  EXPECT_EQ(report.count, 2);
  ASSERT_EQ(report.entries.size(), 2u);
  EXPECT_EQ(report.entries[0].name, "info.txt");
  EXPECT_EQ(report.entries[0].package_code, "CODE-1");
  EXPECT_EQ(report.entries[1].name, "second.txt");
  EXPECT_EQ(report.entries[1].package_code, "CODE-2");
  EXPECT_TRUE(package_tool::FindProblems(report).empty());

  std::ifstream written(output, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, kImage.size()), kImage);
}

TEST_F(PackageToolFiles, RefusesWhatTheLauncherWouldReject) {
  std::string error;
  package_table::PackageEntry entry;
  EXPECT_FALSE(package_tool::LoadEntry(Make("empty.txt", ""), entry, error));
  EXPECT_FALSE(package_tool::LoadEntry(Make("nul.txt", std::string("\0CODE", 5)), entry, error));
  EXPECT_FALSE(package_tool::LoadEntry((folder_ / "missing.txt").string(), entry, error));

  const std::string packed = Make("packed.exe", kImage + RawTable(1, Entry("a", "CODE")));
  EXPECT_FALSE(package_tool::WritePackage(packed, (folder_ / "twice.exe").string(), {{"a", "CODE"}}, error));
  EXPECT_NE(error.find("already carries a package table"), std::string::npos);
}

TEST_F(PackageToolFiles, CheckWantsTheStartPageBesideTheLauncher) {
  const std::string launcher = Make("launcher.exe", kImage);
  EXPECT_EQ(package_tool::FindPackageFolderProblems(launcher).size(), 1u);
  fs::create_directories(folder_ / "package");
  Make("package/start.html", "<html></html>");
  EXPECT_TRUE(package_tool::FindPackageFolderProblems(launcher).empty());
}

TEST(FindProblems, NamesEveryReasonForInvalidFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t problems;
  };
  const Case cases[] = {
      {"good table", kImage + RawTable(1, Entry("a", "CODE")), 0},
      {"trailing bytes are no problem", kImage + RawTable(1, Entry("a", "CODE")) + "1234", 0},
      {"no table", kImage, 1},
      {"no entries", kImage + RawTable(0, ""), 1},
      {"text beginning with NUL", kImage + RawTable(2, Entry("a", std::string("\0", 1)) + Entry("b", "C")), 1},
      {"count 2 with one entry present", kImage + RawTable(2, Entry("a", "CODE")), 1},
      {"huge count", kImage + RawTable(0x7FFFFFFF, Entry("a", "CODE")), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.bytes);
    const std::vector<std::string> problems = package_tool::FindProblems(package_tool::InspectPackageTable(file));
    EXPECT_EQ(problems.size(), c.problems) << (problems.empty() ? "" : problems.front());
  }
}

}  // namespace
