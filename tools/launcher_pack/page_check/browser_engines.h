// Which browsers `check --browser` runs the pages in, and the findings of two put side by
// side: each says which browser saw it, and one that only one of them sees says so, since
// a user of the other meets no such fault there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "browser_check.h"
#include "page_check.h"

namespace launcher_pack {

enum class BrowserEngine { kChromium, kFirefox };

// "chromium" or "firefox", as --browser and the JSON findings name it.
const char* EngineName(BrowserEngine engine);

// The engines --browser=VALUE asks for: "chromium", "firefox", or both joined by ','. Plain
// --browser, which the command line gives as "true" (and "" too), asks for none, meaning
// whichever are installed, as --browser=true always has. Throws a ToolError (usage) on any
// other word.
std::vector<BrowserEngine> ParseBrowserValue(std::string_view value);

struct FoundBrowser {
  BrowserEngine engine;
  std::filesystem::path program;
};

// The programs of the engines `asked` for, in the order asked; with none asked, every
// engine that is installed. Throws a ToolError (exit 2) naming what to install when one
// asked for, or every one, is missing. The platform's.
std::vector<FoundBrowser> FindBrowsers(const std::vector<BrowserEngine>& asked);

// The findings of `browser` for `pages`, each marked with its engine. The platform's.
std::vector<PageFinding> CheckPagesWith(const FoundBrowser& browser, const std::filesystem::path& package_folder,
                                        const std::vector<std::string>& pages, const BrowserCheckOptions& options);

// Each page in every browser of `found`, one after the other, their findings together:
// with two, each error of a page that breaks in one engine only says so.
std::vector<PageFinding> CheckPagesInBrowsers(const std::vector<FoundBrowser>& found,
                                              const std::filesystem::path& package_folder,
                                              const std::vector<std::string>& pages,
                                              const BrowserCheckOptions& options);

// The marking of CheckPagesInBrowsers, on the findings of both engines.
void MarkOneEngineOnly(std::vector<PageFinding>& findings);

}  // namespace launcher_pack
