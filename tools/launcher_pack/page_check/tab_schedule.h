// What the Chromium and Firefox runs share in showing pages in tabs: the queue the tabs take
// their pages from, and the clock of each tab's page, which ends once the page is done or
// at its deadline. A run's Tab has `page` (the one it shows, if any), `DoneAt(settle)`,
// `deadline` and `loaded`; what it awaits an answer for has `step` and `sent`.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "page_check.h"

namespace launcher_pack {

// The pages that the browsers of a run share, each tab taking the next; each page's
// findings are written by the one tab that showed it. A browser that fails stops the others
// taking more.
class PageQueue {
 public:
  explicit PageQueue(const std::vector<std::string>& pages) : pages_(pages), results_(pages.size()) {}
  std::optional<std::size_t> Take() {
    const std::size_t at = next_++;
    if (at < pages_.size()) return at;
    return std::nullopt;
  }
  bool Empty() const { return next_ >= pages_.size(); }
  void Stop() { next_ = pages_.size(); }
  const std::string& Page(std::size_t at) const { return pages_[at]; }
  void Done(std::size_t at, std::vector<PageFinding> findings) { results_[at] = std::move(findings); }
  // The findings in the pages' order, whichever browser showed each.
  std::vector<PageFinding> Findings() {
    std::vector<PageFinding> findings;
    for (std::vector<PageFinding>& page : results_) {
      for (PageFinding& finding : page) findings.push_back(std::move(finding));
    }
    return findings;
  }

 private:
  const std::vector<std::string>& pages_;
  std::vector<std::vector<PageFinding>> results_;
  std::atomic<std::size_t> next_{0};
};

// Whether the browser owes an answer to a command of its own work (`own` of its step: one
// that readies a tab) for `limit` or longer. A browser that takes those commands and never
// answers would hold the run forever; a page's own commands are bounded by its tab's time.
template <typename Replies, typename Own>
bool OwnAnswerOverdue(const Replies& replies, std::chrono::milliseconds limit, Own own) {
  const auto now = std::chrono::steady_clock::now();
  return std::any_of(replies.begin(), replies.end(), [&](const auto& reply) {
    return own(reply.second.step) && now - reply.second.sent >= limit;
  });
}

// How long the run may wait for the browser's next message: until the soonest tab's page is
// done or at its deadline, and 100 ms at most.
template <typename Tabs>
std::chrono::milliseconds WaitForTabs(const Tabs& tabs, std::chrono::milliseconds settle) {
  const auto now = std::chrono::steady_clock::now();
  auto soonest = now + std::chrono::milliseconds(100);
  for (const auto& [number, tab] : tabs) {
    if (tab.page) soonest = std::min(soonest, tab.DoneAt(settle).value_or(tab.deadline));
  }
  return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now));
}

// Calls `page_done(tab's number, timed out)` for each tab whose page is done or at its
// deadline: a page that has loaded but keeps a load open (a stream that never ends) is done
// then; only one that never got to its load event is a time-out. `page_done` may end the
// tab and open others.
template <typename Tabs, typename PageDone>
void EndDuePages(const Tabs& tabs, std::chrono::milliseconds settle, const PageDone& page_done) {
  const auto now = std::chrono::steady_clock::now();
  for (auto at = tabs.begin(); at != tabs.end();) {
    const std::size_t number = at->first;
    const auto& tab = (at++)->second;
    if (!tab.page) continue;
    if (const auto done = tab.DoneAt(settle); done && now >= *done) {
      page_done(number, false);
    } else if (now >= tab.deadline) {
      page_done(number, !tab.loaded);
    }
  }
}

}  // namespace launcher_pack
