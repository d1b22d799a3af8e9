// The pages in headless Firefox, driven through WebDriver BiDi on a loopback port: each
// page that start.html reaches, several at once, each tab in a user context of its own,
// with the same kinds of findings as the Chromium run, each saying that Firefox saw it.
// Firefox treats every `file:` page as an origin of its own and refuses other things than
// Chromium does: what breaks in one browser may work in the other.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser_check.h"
#include "page_check.h"

namespace launcher_pack {

// Firefox's full path, found on PATH (firefox-esr before firefox in a folder); nullopt when
// there is none.
std::optional<std::filesystem::path> FindFirefox();

// Opens each of `pages` (relative to `package_folder`) in one headless Firefox.
std::vector<PageFinding> CheckPagesInFirefox(const std::filesystem::path& firefox,
                                             const std::filesystem::path& package_folder,
                                             const std::vector<std::string>& pages,
                                             const BrowserCheckOptions& options = {});

// The user.js of the check's Firefox profile: nothing is fetched that the pages do not ask
// for, and, unless `online`, what they ask of the network finds no way out.
std::string FirefoxPreferences(bool online);

// Firefox's error page, shown in place of a document that does not load:
// about:neterror?e=ERROR&u=URL&..., its URL and error decoded; nullopt for any other URL.
struct ErrorPage {
  std::string url;
  std::string error;  // "fileNotFound"
  bool operator==(const ErrorPage&) const = default;
};
std::optional<ErrorPage> ErrorPageOf(std::string_view url);

// What the BiDi events of one page's tab (and its frames) say is broken, as findings of
// that page.
class FirefoxWatch {
 public:
  FirefoxWatch(std::string page, std::string url) : page_(std::move(page)), url_(std::move(url)) {}
  // An event of the page's tab or of a frame in it, or the answer to its navigate command.
  void Take(const nlohmann::json& message);
  // Firefox shows its error page in the tab, in place of the page or of where it went.
  void ShowsErrorPage(const ErrorPage& error);
  void TimedOut(std::chrono::milliseconds limit) { timed_out_ = limit; }
  std::vector<PageFinding> Findings() const;

 private:
  std::int64_t LineOf(const nlohmann::json& stack_holder, std::string* elsewhere) const;
  std::string page_;
  std::string url_;
  std::vector<PageFinding> findings_;
  std::set<std::string> refused_;  // request ids refused for going to the network
  std::chrono::milliseconds timed_out_{0};
};

}  // namespace launcher_pack
