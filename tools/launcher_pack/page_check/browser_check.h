// The pages as a real browser shows them: headless Chromium, driven through its own
// protocol (a few browsers for many pages), opens each page that start.html reaches from
// `file:`, several at once, each in a context of its own, and reports what breaks there: an
// uncaught exception, a console error, a load that fails or is blocked, a navigation to a page that
// does not load, a page that never finishes loading. Dialogs are answered, as a user would.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_check.h"

namespace launcher_pack {

// Chromium's full path, found on PATH: its headless shell (the same engine without the
// browser around it, at some half the cost of a page) before Chromium itself in a folder;
// nullopt when there is neither.
std::optional<std::filesystem::path> FindChromiumIfInstalled();
// As FindChromiumIfInstalled; throws a ToolError (exit 2) when there is none.
std::filesystem::path FindChromium();

struct BrowserCheckOptions {
  // A page that has not reached its load event by then is reported, and closed.
  std::chrono::milliseconds limit = std::chrono::seconds(10);
  // After the load event, for what the page does next (a late load, a script run on load).
  std::chrono::milliseconds settle = std::chrono::milliseconds(300);
  // Off, the pages run as from a disc on a machine without internet: every load that is not
  // `file:` is refused and reported.
  bool online = false;
  // Called as each page is done, for the progress line.
  std::function<void()> page_done;
};

// Opens each of `pages` (relative to `package_folder`) in headless Chromium: a few browsers
// for many pages, each with a few tabs that show the pages one after another.
std::vector<PageFinding> CheckPagesInBrowser(const std::filesystem::path& chromium,
                                             const std::filesystem::path& package_folder,
                                             const std::vector<std::string>& pages,
                                             const BrowserCheckOptions& options = {});

// What the protocol's events of one page say is broken, as findings of that page. Takes
// the events in any order: a load's failure, the console line about it and the exception
// it throws are one finding.
class PageWatch {
 public:
  PageWatch(std::string page, std::string url) : page_(std::move(page)), url_(std::move(url)) {}
  // One event of the page's session, or the reply to its Page.navigate.
  void Take(const nlohmann::json& message);
  // It never reached its load event within `limit`.
  void TimedOut(std::chrono::milliseconds limit) { timed_out_ = limit; }
  std::vector<PageFinding> Findings() const;

 private:
  struct Request {
    std::string url;
    std::int64_t line = 0;  // in the page, from 1; 0 when elsewhere or not known
    std::string elsewhere;  // "file.js line 8" when the load started outside the page
    bool browsers_own = false;  // the tab's icon, which the browser asks for after the load
  };
  std::int64_t LineIn(const nlohmann::json& frames_holder, std::string* elsewhere) const;
  std::string page_;
  std::string url_;
  std::map<std::string, Request> requests_;                 // by requestId
  std::vector<std::pair<std::string, std::string>> failed_;  // requestId, what the browser says
  std::set<std::string> refused_;                           // requestIds refused for being online
  std::set<std::string> outside_;  // requestIds refused for being outside the package folder
  std::vector<std::string> refused_order_;
  std::vector<nlohmann::json> log_errors_;
  std::vector<PageFinding> scripts_;  // exceptions and console errors
  std::vector<std::string> script_words_;  // what each of them says
  std::map<std::string, std::string> document_errors_;           // by requestId, a page's own load
  std::vector<std::pair<std::string, std::string>> unreachable_;  // frame's url, loaderId
  std::string navigate_error_;
  std::chrono::milliseconds timed_out_{0};
  bool crashed_ = false;
};

// A load the browser makes for itself, not for the page (the tab's icon, after the load
// event): whether it comes in time is the browser's affair, and a missing icon breaks nothing.
bool IsBrowsersOwnLoad(const nlohmann::json& request_will_be_sent);


}  // namespace launcher_pack
