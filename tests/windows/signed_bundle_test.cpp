// A package as a publisher ships it: made by launcher-pack.exe bundle, then code-signed
// (make-signed-bundle). Signing appends a certificate table after the package table; the
// launcher must still find every entry and open its start page.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher_case.h"
#include "registry_state.h"
#include "win_text.h"

namespace {

using e2e::Utf8;

TEST(SignedBundle, OpensItsStartPage) {
  const std::wstring& bundle = e2e::Programs().signed_bundle;
  ASSERT_FALSE(bundle.empty()) << "give the signed bundle with --signed-bundle=DIR";
  ASSERT_TRUE(std::filesystem::exists(bundle + L"\\launcher.exe")) << Utf8(bundle);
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
  ASSERT_EQ(starts.size(), 1u) << run.Describe();
  EXPECT_EQ(Utf8(starts[0].program), Utf8(browser));
  EXPECT_EQ(Utf8(starts[0].command_line), Utf8(e2e::CommandLineFor(browser, launcher_case.StartPage())));
}

}  // namespace
