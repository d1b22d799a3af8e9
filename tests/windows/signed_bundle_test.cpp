// A package as a publisher ships it: made by launcher-pack.exe bundle with the publisher's
// icon and texts, then code-signed (make-signed-bundle). Signing appends a certificate
// table after the package table; the launcher must still find every entry and open its
// start page, and the system must still read the icon and the texts.
#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher_case.h"
#include "registry_state.h"
#include "win_text.h"

namespace {

using e2e::Utf8;

// Runs a copy of the signed bundle with a fake browser registered, and expects a silent run that
// starts that browser exactly once with the start page.
TEST(SignedBundle, OpensItsStartPage) {
  const std::wstring& bundle = e2e::Programs().signed_bundle;
  ASSERT_FALSE(bundle.empty()) << "give the signed bundle with --signed-bundle=DIR";
  ASSERT_TRUE(std::filesystem::exists(bundle + L"\\launcher.exe")) << Utf8(bundle);
  // Saves the browser key before SetDefaultString below replaces it. Being declared before
  // launcher_case, it is also destroyed after it, so the key is put back last, even when an ASSERT
  // leaves the test early.
  e2e::SavedClassesKey browser_key{e2e::kBrowserKey};
  e2e::LauncherCase launcher_case(L"SignedBundle");
  launcher_case.CopyIn(bundle);
  const std::wstring browser = launcher_case.AddBrowser(L"browser\\fake_browser.exe");
  ASSERT_EQ(ERROR_SUCCESS, e2e::SetDefaultString(e2e::kBrowserKey, browser));

  const e2e::RunRecord run = launcher_case.Run();

  ASSERT_TRUE(run.started && run.exited) << run.Describe();
  EXPECT_EQ(run.exit_code, 0u) << run.Describe();
  EXPECT_TRUE(run.windows.empty()) << run.Describe();
  const auto starts = launcher_case.BrowserStarts();
  // Fatal, because starts[0] is read next.
  ASSERT_EQ(starts.size(), 1u) << run.Describe();
  EXPECT_EQ(Utf8(starts[0].program), Utf8(browser));
  EXPECT_EQ(Utf8(starts[0].command_line), Utf8(e2e::CommandLineFor(browser, launcher_case.StartPage())));
}

}  // namespace

namespace {

using e2e::Utf8;

// What Explorer shows of the signed launcher, read back through the system itself.
class SignedBundleFile : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with a path
    // built from an empty directory.
    ASSERT_FALSE(e2e::Programs().signed_bundle.empty()) << "give the signed bundle with --signed-bundle=DIR";
    path_ = e2e::Programs().signed_bundle + L"\\launcher.exe";
  }
  std::wstring path_;
};

// The sizes of example/example.ico.
constexpr int kIconSizes[] = {16, 24, 32, 48, 256};

TEST_F(SignedBundleFile, ShowsThePublishersIcon) {
  // Index -1 asks for the number of icons and extracts none.
  EXPECT_GE(ExtractIconExW(path_.c_str(), -1, nullptr, nullptr, 0), 1u);
  HICON large = nullptr;
  HICON small = nullptr;
  // One icon in two sizes counts as two handles, both owned by the test.
  ASSERT_EQ(ExtractIconExW(path_.c_str(), 0, &large, &small, 1), 2u);
  DestroyIcon(large);
  DestroyIcon(small);

  // Mapped as data: the resources can be read, but no code of the launcher runs.
  const HMODULE module = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << GetLastError();
  for (const int size : kIconSizes) {
    SCOPED_TRACE(size);
    const auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    // An icon without a color bitmap keeps both of its masks stacked in hbmMask, so a 16 pixel
    // icon then has a bitmap 32 high.
    EXPECT_EQ(bitmap.bmHeight, info.hbmColor != nullptr ? size : 2 * size);
    // GetIconInfo hands out copies of the bitmaps, which DestroyIcon does not free.
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  FreeLibrary(module);
}

TEST_F(SignedBundleFile, ShowsThePublishersVersionTexts) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, data.data()));

  // Matches the layout of a Translation entry: two 16-bit words, language first.
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  ASSERT_GE(length, sizeof(Translation));
  wchar_t table[32];
  // The string table is named by both words as four hex digits each: language 0x0409 with code
  // page 0x04b0 gives \StringFileInfo\040904b0\.
  swprintf(table, 32, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->code_page);

  const std::pair<const wchar_t*, std::string> strings[] = {
      {L"ProductName", "Signed Test Package"},
      {L"CompanyName", "Launcher Tests M\xC3\xBCnchen"},
      {L"FileDescription", "A package of the end-to-end tests"},
      {L"LegalCopyright", "(c) 2027 Launcher Tests"},
      {L"ProductVersion", "3.1.4.1"},
      {L"FileVersion", "2.7.1.8"},
      {L"OriginalFilename", "launcher.exe"},
      {L"InternalName", "launcher"},
  };
  for (const auto& [key, expected] : strings) {
    SCOPED_TRACE(Utf8(key));
    wchar_t* text = nullptr;
    // The text returned points into data, which therefore has to outlive it.
    ASSERT_TRUE(VerQueryValueW(data.data(), (std::wstring(table) + key).c_str(), reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(Utf8(text), expected);
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020007u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00010008u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00040001u);
}

// The PE checksum covers the whole file, the appended certificate table included, so the header
// has to hold a value computed over the signed bytes. Zero is ruled out separately, as it is what
// a header without a checksum holds.
TEST_F(SignedBundleFile, CarriesTheChecksumOfItsBytes) {
  DWORD in_header = 0;
  DWORD computed = 0;
  ASSERT_EQ(MapFileAndCheckSumW(path_.c_str(), &in_header, &computed), 0u);
  EXPECT_NE(in_header, 0u);
  EXPECT_EQ(in_header, computed);
}

}  // namespace
