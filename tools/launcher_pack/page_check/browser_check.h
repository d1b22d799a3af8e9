// The pages as a real browser shows them: each page that start.html reaches, opened in
// headless Chromium from `file:`, and every console error it logs (a script that throws, a
// load it blocks) reported as an error of that page.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "page_check.h"

namespace launcher_pack {

// Chromium's full path, found on PATH; throws a ToolError (exit 2) when it is not installed.
std::filesystem::path FindChromium();

// Opens each of `pages` (relative to `package_folder`) in its own headless Chromium, several
// at once; a page that has not finished after `limit` is ended and reported.
std::vector<PageFinding> CheckPagesInBrowser(const std::filesystem::path& chromium,
                                             const std::filesystem::path& package_folder,
                                             const std::vector<std::string>& pages,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));

// The console errors in Chromium's log of `page_url`, as findings of `page`.
std::vector<PageFinding> ConsoleErrors(const std::string& log, const std::string& page, const std::string& page_url);

// file:///... of an absolute path, each byte outside the unreserved ones escaped.
std::string FileUrl(const std::filesystem::path& absolute);

}  // namespace launcher_pack
