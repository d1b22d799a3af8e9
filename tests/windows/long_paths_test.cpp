// launcher-pack.exe's file layer on paths past MAX_PATH, under Wine: each call that the
// check and the bundle make, at the bottom of a tree about 600 characters deep, and on a
// name with a trailing dot, which only a "\\?\" path opens as itself.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "files.h"
#include "tool_error.h"

namespace {

namespace fs = std::filesystem;
using launcher_pack::FoundKind;

// Six folders of 100 characters: about 600 below the test's own folder.
fs::path DeepBelow(const fs::path& top) {
  fs::path deep = top;
  // Six steps add a separator and 100 letters each, 606 characters in all. Each name stays below
  // the 255 that a single component may have, so only the sum passes MAX_PATH.
  for (char letter = 'a'; letter < 'g'; ++letter) deep /= std::wstring(100, static_cast<wchar_t>(letter));
  return deep;
}

// Climbs from the folder to the nearest ancestor that exists, noting what is missing, then creates
// the noted folders in reverse so that each parent is there before its child. Some ancestor must
// exist, or the climb would not end.
void MakeFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !fs::exists(launcher_pack::StatusOf(at)); at = at.parent_path()) missing.push_back(at);
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    std::error_code error;
    // A false result means failure here, since the folder was missing a moment ago; for one that
    // exists CreateFolder returns false without an error.
    ASSERT_TRUE(launcher_pack::CreateFolder(*at, error)) << error.message();
  }
}

// Gives each test a tree of its own, named after the test and cleared both before and after it.
class LongPathsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Absolute, because the tests put "\\?\" in front of paths below it, and Windows does not
    // resolve a relative path behind that prefix.
    top_ = fs::absolute(fs::path(L"long-paths-files") /
                        testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code error;
    // Clears what an interrupted run left; a tree that is not there counts as success.
    launcher_pack::RemoveAll(top_, error);
    ASSERT_FALSE(error) << error.message();
    deep_ = DeepBelow(top_);
    MakeFolders(deep_);
    ASSERT_GT(deep_.native().size(), 600u);
  }
  void TearDown() override {
    std::error_code ignored;
    launcher_pack::RemoveAll(top_, ignored);
  }

  fs::path top_;
  fs::path deep_;
};

TEST_F(LongPathsTest, FilesAtTheBottomAreWrittenReadCopiedAndExamined) {
  const fs::path page = deep_ / L"page.html";
  launcher_pack::WriteFileAtomically(page, "<!doctype html>\n");
  EXPECT_EQ(launcher_pack::ReadWholeFile(page, 1000, "too large"), "<!doctype html>\n");

  std::error_code error;
  EXPECT_EQ(launcher_pack::StatusOf(page, error).type(), fs::file_type::regular) << error.message();
  // Fifteen characters and one newline; a text-mode write would turn the newline into two bytes
  // and give 17.
  EXPECT_EQ(launcher_pack::FileSizeOf(page, error), 16u) << error.message();
  EXPECT_EQ(launcher_pack::StatusOf(deep_, error).type(), fs::file_type::directory) << error.message();
  EXPECT_EQ(launcher_pack::StatusOf(deep_ / L"none.html", error).type(), fs::file_type::not_found);
  EXPECT_FALSE(launcher_pack::CreateFolder(deep_, error)) << "a folder that is there is not made again";
  // False with no error is how an existing folder is told from a failed creation.
  EXPECT_FALSE(error) << error.message();

  const std::optional<launcher_pack::FileState> state = launcher_pack::StateOf(page);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->size, 16);
  // Written a moment ago, give or take a clock's step.
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  // Sixty seconds in nanoseconds. A time in other units, or counted from another epoch than the
  // system clock's, would miss by far more.
  EXPECT_LT(std::abs(now - state->modified), std::int64_t{60} * 1'000'000'000);

  // A page copied from a disc is read-only; its copy must still take a flush and a removal.
  const std::wstring long_page = L"\\\\?\\" + page.native();
  ASSERT_TRUE(SetFileAttributesW(long_page.c_str(), FILE_ATTRIBUTE_READONLY));
  const fs::path copy = deep_ / L"copy.html";
  launcher_pack::CopyToNewFile(page, copy);
  // DeleteFile refuses a read-only file, so the attribute is cleared before the page is moved and
  // TearDown removes the tree.
  ASSERT_TRUE(SetFileAttributesW(long_page.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(launcher_pack::ReadWholeFile(copy, 1000, "too large"), "<!doctype html>\n");
  // For a missing file the call returns all bits set, so that fails here too.
  EXPECT_EQ(GetFileAttributesW((L"\\\\?\\" + copy.native()).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_THROW(launcher_pack::CopyToNewFile(page, copy), launcher_pack::ToolError) << "never over a file that is there";

  const fs::path moved = deep_ / L"moved.html";
  EXPECT_TRUE(launcher_pack::MoveWithoutReplacing(copy, moved));
  // The refused move must leave page where it is, as the next call needs it as its source.
  EXPECT_FALSE(launcher_pack::MoveWithoutReplacing(page, moved));
  launcher_pack::MoveOver(page, moved);
  EXPECT_EQ(launcher_pack::StatusOf(page, error).type(), fs::file_type::not_found);
  EXPECT_EQ(launcher_pack::ReadWholeFile(moved, 1000, "too large"), "<!doctype html>\n");
}

TEST_F(LongPathsTest, TheWalkFindsEveryEntryEachFolderBeforeWhatItHolds) {
  // A trailing dot, which a plain path would drop and so list another folder, or none.
  const fs::path dotted = deep_ / L"notes.";
  MakeFolders(dotted);
  launcher_pack::WriteFileAtomically(dotted / L"readme.txt", "x");
  launcher_pack::WriteFileAtomically(deep_ / L"page.html", "x");

  std::vector<std::pair<std::wstring, FoundKind>> found;
  launcher_pack::WalkFolder(top_, [&](const fs::path& path, FoundKind kind) {
    ASSERT_TRUE(path.native().starts_with((top_ / L"").native())) << path.string();
    // Joining an empty name adds the trailing separator, so the cut leaves a path relative to top_
    // without a leading backslash.
    found.emplace_back(path.native().substr((top_ / L"").native().size()), kind);
  });
  std::vector<std::pair<std::wstring, FoundKind>> expected;
  std::wstring below;
  for (char letter = 'a'; letter < 'g'; ++letter) {
    below += std::wstring(100, static_cast<wchar_t>(letter));
    // Recorded before the separator is added: first "a…a", then "a…a\b…b". After the loop the
    // string ends in a backslash, ready for the names below.
    expected.emplace_back(below, FoundKind::kFolder);
    below += L"\\";
  }
  expected.emplace_back(below + L"notes.", FoundKind::kFolder);
  expected.emplace_back(below + L"notes.\\readme.txt", FoundKind::kFile);
  expected.emplace_back(below + L"page.html", FoundKind::kFile);
  // Only a folder's place before its contents is checked; siblings may come in any order.
  for (const auto& entry : expected) {
    const auto at = std::find(found.begin(), found.end(), entry);
    ASSERT_NE(at, found.end()) << fs::path(entry.first).string();
    const fs::path parent = fs::path(entry.first).parent_path();
    // The first folder has no parent here, since the walk does not report top_ itself.
    if (!parent.empty()) {
      const auto folder = std::find(found.begin(), found.end(), std::pair{parent.native(), FoundKind::kFolder});
      // A parent that was never reported gives end(), which is not before the entry, so that fails
      // as well.
      EXPECT_LT(folder, at) << fs::path(entry.first).string();
    }
  }
  // With all nine expected entries found, an equal count rules out extras and duplicates.
  EXPECT_EQ(found.size(), expected.size());

  std::error_code error;
  const std::vector<fs::path> names = launcher_pack::NamesIn(deep_, error);
  EXPECT_FALSE(error) << error.message();
  // Direct children only, as bare names: readme.txt inside "notes." is not counted.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_NE(std::find(names.begin(), names.end(), fs::path(L"notes.")), names.end());
}

TEST_F(LongPathsTest, RemoveAllTakesTheWholeTreeAndNothingIsNoError) {
  launcher_pack::WriteFileAtomically(deep_ / L"page.html", "x");
  MakeFolders(deep_ / L"notes.");
  launcher_pack::WriteFileAtomically(deep_ / L"notes." / L"readme.txt", "x");
  const fs::path first = top_ / std::wstring(100, L'a');
  std::error_code error;
  // The name "a" is a prefix of the real folder's hundred letters but names nothing itself.
  launcher_pack::RemoveAll(top_ / L"a", error);
  EXPECT_FALSE(error) << "nothing there: " << error.message();
  EXPECT_EQ(launcher_pack::StatusOf(first, error).type(), fs::file_type::directory) << "only the name given goes";
  launcher_pack::RemoveAll(first, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(launcher_pack::StatusOf(first, error).type(), fs::file_type::not_found);
  // The parent of the removed folder stays, now empty.
  EXPECT_TRUE(launcher_pack::NamesIn(top_, error).empty());
}

TEST_F(LongPathsTest, APathIsResolvedByItsSpellingAndTwoSpellingsAreOneFolder) {
  std::error_code error;
  // Neither "new" nor "out" exists: "new\.." cancels out by text alone, leaving out\x.iso under
  // deep_.
  const fs::path resolved = launcher_pack::ResolvedPath(deep_ / L"." / L"new" / L".." / L"out" / L"x.iso", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_TRUE(launcher_pack::SameFile(resolved.parent_path().parent_path(), deep_, error)) << resolved.string();
  EXPECT_EQ(resolved.filename(), fs::path(L"x.iso"));
  EXPECT_EQ(resolved.parent_path().filename(), fs::path(L"out"));
  EXPECT_FALSE(resolved.native().starts_with(L"\\\\?\\")) << "the tool's own spelling: " << resolved.string();

  // Windows takes ".." literally behind "\\?\", so the dots have to be resolved before any such
  // prefix goes on.
  EXPECT_TRUE(launcher_pack::SameFile(deep_ / L"..", deep_.parent_path(), error)) << error.message();
  EXPECT_FALSE(launcher_pack::SameFile(deep_, deep_.parent_path(), error));
}

}  // namespace
