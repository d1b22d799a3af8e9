#include "browser_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "browser_process.h"
#include "devtools.h"
#include "files.h"
#include "in_threads.h"
#include "page_url.h"
#include "protocol_json.h"
#include "shown_name.h"
#include "tab_schedule.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kOutside =
    ", which is not in the package folder: from the disc it would not load, and the check refused it";

// A console message's words: its strings as they are, anything else as the browser shows it.
std::string ConsoleText(const json& arguments) {
  std::string text;
  if (!arguments.is_array()) return text;
  for (const json& argument : arguments) {
    if (!argument.is_object()) continue;
    if (!text.empty()) text += ' ';
    const auto value = argument.find("value");
    if (value != argument.end()) {
      text += value->is_string() ? value->get<std::string>() : value->dump();
    } else {
      text += StringAt(argument, "description");
    }
  }
  return text;
}

}  // namespace

std::int64_t PageWatch::LineIn(const json& holder, std::string* elsewhere) const {
  // A stack's top frame, or an initiator that names its own place.
  const json* frame = &holder;
  if (const json& stack = ObjectAt(holder, "stack"); stack.contains("callFrames")) frame = &stack;
  if (const auto frames = frame->find("callFrames"); frames != frame->end() && frames->is_array()) {
    if (frames->empty() || !frames->front().is_object()) return 0;
    frame = &frames->front();
  }
  const std::string url = StringAt(*frame, "url");
  const std::int64_t line = NumberAt(*frame, "lineNumber");
  if (line < 0) return 0;
  if (url == url_) return line + 1;
  if (!url.empty() && elsewhere != nullptr) *elsewhere = ShownName(url) + " line " + std::to_string(line + 1);
  return 0;
}

void PageWatch::Take(const json& message) {
  if (message.contains("id")) {
    std::string error = StringAt(ObjectAt(message, "result"), "errorText");
    if (error.empty()) error = StringAt(ObjectAt(message, "error"), "message");
    if (!error.empty()) navigate_error_ = error;
    return;
  }
  const std::string method = StringAt(message, "method");
  const json& params = ObjectAt(message, "params");
  if (method == "Network.requestWillBeSent") {
    Request request{StringAt(ObjectAt(params, "request"), "url"), 0, {}, IsBrowsersOwnLoad(params)};
    request.line = LineIn(ObjectAt(params, "initiator"), &request.elsewhere);
    requests_[StringAt(params, "requestId")] = std::move(request);
  } else if (method == "Network.loadingFailed") {
    if (params.value("canceled", false)) return;
    // Refused by the check itself, which keeps the pages to the package folder as a disc does.
    if (StringAt(params, "blockedReason") == "inspector") outside_.insert(StringAt(params, "requestId"));
    std::string why = StringAt(params, "errorText");
    if (const std::string blocked = StringAt(params, "blockedReason"); !blocked.empty()) {
      why = "blocked (" + blocked + ")";
    } else if (const std::string cors = StringAt(ObjectAt(params, "corsErrorStatus"), "corsError"); !cors.empty()) {
      why = "blocked by CORS (" + cors + ")";
    }
    if (StringAt(params, "type") == "Document") {
      document_errors_[StringAt(params, "requestId")] = why;
    } else {
      failed_.emplace_back(StringAt(params, "requestId"), why);
    }
  } else if (method == "Fetch.requestPaused") {
    std::string id = StringAt(params, "networkId");
    if (id.empty()) id = StringAt(params, "requestId");
    if (!requests_.contains(id)) requests_[id] = {StringAt(ObjectAt(params, "request"), "url"), 0, {}, false};
    if (refused_.insert(id).second) refused_order_.push_back(id);
  } else if (method == "Log.entryAdded") {
    const json& entry = ObjectAt(params, "entry");
    // A beforeunload dialog that Chromium refuses to show without a user's gesture is a
    // dialog, which the check answers anyway: it breaks nothing, and it comes as the tab
    // leaves the page, so it would be told of the next page the tab shows.
    const bool dialog_refused =
        StringAt(entry, "text").starts_with("Blocked attempt to show a 'beforeunload' confirmation panel");
    if (StringAt(entry, "level") == "error" && !dialog_refused) log_errors_.push_back(entry);
  } else if (method == "Runtime.exceptionThrown") {
    const json& details = ObjectAt(params, "exceptionDetails");
    std::string text = StringAt(ObjectAt(details, "exception"), "description");
    if (text.empty()) text = StringAt(ObjectAt(details, "exception"), "value");
    if (text.empty()) text = StringAt(details, "text");
    std::string elsewhere;
    const std::int64_t line = LineIn(details, &elsewhere);
    scripts_.push_back({page_, line, {}, PageSeverity::kError, "browser-script",
                        "in Chromium, an uncaught exception: \"" + FirstLine(text) + "\"" +
                            (elsewhere.empty() ? "" : " (in " + elsewhere + ")") + kMend,
                        "chromium"});
    script_words_.push_back(FirstLine(text));
  } else if (method == "Runtime.consoleAPICalled") {
    const std::string type = StringAt(params, "type");
    if (type != "error" && type != "assert") return;
    std::string elsewhere;
    const std::int64_t line = LineIn(ObjectAt(params, "stackTrace"), &elsewhere);
    scripts_.push_back({page_, line, {}, PageSeverity::kError, "browser-console",
                        "in Chromium, the page's script reports an error: \"" + FirstLine(ConsoleText(params["args"])) +
                            "\"" + (elsewhere.empty() ? "" : " (in " + elsewhere + ")") + kMend,
                        "chromium"});
    script_words_.push_back(FirstLine(ConsoleText(params["args"])));
  } else if (method == "Page.frameNavigated") {
    const json& frame = ObjectAt(params, "frame");
    if (const std::string gone = StringAt(frame, "unreachableUrl"); !gone.empty()) {
      unreachable_.emplace_back(gone, StringAt(frame, "loaderId"));
    }
  } else if (method == "Inspector.targetCrashed") {
    crashed_ = true;
  }
}

std::vector<PageFinding> PageWatch::Findings() const {
  std::vector<PageFinding> findings;
  auto add = [&](std::int64_t line, const char* kind, std::string reason,
                 PageSeverity severity = PageSeverity::kError) {
    findings.push_back({page_, line, {}, severity, kind, std::move(reason), "chromium"});
  };
  auto at = [&](const std::string& id) -> Request {
    const auto found = requests_.find(id);
    return found != requests_.end() ? found->second : Request{};
  };
  auto elsewhere = [](const Request& request) {
    return request.elsewhere.empty() ? std::string() : " (from " + request.elsewhere + ")";
  };
  if (!navigate_error_.empty()) {
    add(0, "browser-navigation", "in Chromium, the page itself does not load (" + ShownName(navigate_error_) + ")");
  }
  std::set<std::string> refused_urls;
  for (const std::string& id : refused_order_) {
    const Request request = at(id);
    refused_urls.insert(WithoutFragment(request.url));
    add(request.line, "network-resource",
        "the page loads " + ShownName(request.url) + elsewhere(request) +
            ", which the check refused, as a machine without internet would: a disc's pages should "
            "load what they need from the disc (--online lets the check load it)",
        // As the same load is where the pages name it: the page works, less its part from afar.
        PageSeverity::kWarning);
  }
  // A load this page never started is the page's before it in the same tab, ending late.
  std::vector<bool> log_used(log_errors_.size(), false);
  for (std::size_t entry = 0; entry < log_errors_.size(); ++entry) {
    const std::string id = StringAt(log_errors_[entry], "networkRequestId");
    const auto request = requests_.find(id);
    if (!id.empty() && (request == requests_.end() || request->second.browsers_own)) log_used[entry] = true;
  }
  // The finding of a failure at a line, whose exception there is part of it: a failed load's,
  // or the browser's own error about what the line asked for.
  std::map<std::int64_t, std::size_t> failure_at_line;  // a finding's index
  for (const auto& [id, why] : failed_) {
    if (refused_.contains(id) || !requests_.contains(id) || at(id).browsers_own) {
      for (std::size_t entry = 0; entry < log_errors_.size(); ++entry) {
        if (StringAt(log_errors_[entry], "networkRequestId") == id) log_used[entry] = true;
      }
      continue;
    }
    const Request request = at(id);
    const std::string bare = WithoutFragment(request.url);
    // The browser's own sentence about this load, when it wrote one: it says more than the
    // error's name ("Failed to load resource" says less, and is only taken up).
    std::string said;
    for (std::size_t entry = 0; entry < log_errors_.size(); ++entry) {
      const json& log = log_errors_[entry];
      const std::string text = StringAt(log, "text");
      const bool about = StringAt(log, "networkRequestId") == id || (!bare.empty() && text.find(bare) != std::string::npos);
      if (!about) continue;
      log_used[entry] = true;
      if (said.empty() && !text.starts_with("Failed to load resource")) said = FirstLine(text);
    }
    if (outside_.contains(id)) {
      add(request.line, "leaves-package",
          "in Chromium, the page loads " + ShownName(request.url) + elsewhere(request) + kOutside +
              "; copy the file into the package and refer to it there");
      continue;
    }
    if (request.line > 0) failure_at_line[request.line] = findings.size();
    add(request.line, "browser-load",
        "in Chromium, the load of " + ShownName(request.url) + elsewhere(request) +
            " fails: " + (said.empty() ? ShownName(why) : said) + kMend);
  }
  for (const auto& [gone, loader] : unreachable_) {
    if (refused_urls.contains(WithoutFragment(gone))) continue;
    const Request request = at(loader);
    if (outside_.contains(loader)) {
      add(request.line, "leaves-package",
          "in Chromium, the page goes to " + ShownName(gone) + elsewhere(request) + kOutside +
              "; mend the link or the script that goes there");
      continue;
    }
    const auto error = document_errors_.find(loader);
    add(request.line, "browser-navigation",
        "in Chromium, the page goes to " + ShownName(gone) + elsewhere(request) + ", which does not load" +
            (error != document_errors_.end() && !error->second.empty() ? " (" + ShownName(error->second) + ")" : "") +
            "; mend the link or the script that goes there");
  }
  for (std::size_t entry = 0; entry < log_errors_.size(); ++entry) {
    if (log_used[entry]) continue;
    const json& log = log_errors_[entry];
    const std::string url = StringAt(log, "url");
    const std::int64_t number = NumberAt(log, "lineNumber");
    const std::int64_t line = url == url_ && number >= 0 ? number + 1 : 0;
    if (line > 0 && !failure_at_line.contains(line)) failure_at_line[line] = findings.size();
    add(line, "browser-console",
        "in Chromium, \"" + FirstLine(StringAt(log, "text")) + "\"" +
            (url != url_ && !url.empty() ? " (in " + ShownName(url) + ")" : "") + kMend);
  }
  for (std::size_t at_script = 0; at_script < scripts_.size(); ++at_script) {
    const PageFinding& script = scripts_[at_script];
    // The exception a failed load throws where it was asked for ("Failed to fetch") is part
    // of that failure's finding.
    if (const auto load = failure_at_line.find(script.line); script.line > 0 && load != failure_at_line.end()) {
      std::string& reason = findings[load->second].reason;
      const std::string then = ", and the script then throws \"" + script_words_[at_script] + "\"";
      if (reason.find(then) == std::string::npos) reason.insert(reason.size() - std::string_view(kMend).size(), then);
      continue;
    }
    findings.push_back(script);
  }
  if (crashed_) add(0, "browser-crash", "the page crashed Chromium's renderer; it may crash the user's browser too");
  if (timed_out_.count() > 0) {
    add(0, "browser-timeout",
        "the page had not finished loading in headless Chromium after " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timed_out_).count()) +
            " s; a script may loop forever or wait on what never comes: open it in a browser and see");
  }
  // One sentence once per line: a page in a frame twice, or a message the browser repeats.
  std::set<std::tuple<std::int64_t, std::string, std::string>> seen;
  std::erase_if(findings, [&](const PageFinding& finding) {
    return !seen.insert({finding.line, finding.kind, finding.reason}).second;
  });
  return findings;
}

bool IsBrowsersOwnLoad(const json& request_will_be_sent) {
  return StringAt(request_will_be_sent, "type") == "Other" &&
         StringAt(ObjectAt(request_will_be_sent, "initiator"), "type") == "other";
}

namespace {

// A tab of the check's own, in a browser context of its own (its own renderer, so that a
// page that loops forever holds up no other tab), that shows the pages one after another:
// a new context for each page would cost the browser a renderer each time.
struct Tab {
  std::string context;
  std::string target;
  std::string session;
  // The page it shows, from Page.navigate on.
  std::optional<std::size_t> page;
  std::optional<PageWatch> watch;
  Clock::time_point deadline;
  // The page is done once it has had its load event, no load of it is under way, and
  // no load has moved for the settle time: a fetch that fails just after the load event is
  // still its own.
  bool loaded = false;
  std::map<std::string, bool> loading;  // requestId, and whether it is a file's, answered
  Clock::time_point quiet_since;

  std::optional<Clock::time_point> DoneAt(std::chrono::milliseconds settle) const {
    if (!page || !loaded) return std::nullopt;
    if (loading.empty()) return quiet_since + settle;
    // A file's load that has its answer and has not moved for a second will not: now and then
    // Chromium leaves one so, which held the page to its 10 s. One still waiting for its
    // answer may yet fail (a fetch that CORS refuses, on a busy machine), and one of the
    // network may be waiting on a slow server.
    if (std::all_of(loading.begin(), loading.end(), [](const auto& load) { return load.second; })) {
      return quiet_since + std::max<std::chrono::milliseconds>(settle, std::chrono::seconds(1));
    }
    return std::nullopt;
  }
};

// What an answer is to: the steps that ready a tab, in their order, then its page's navigation.
enum class Step { kContext, kTarget, kAttach, kKeep, kNavigate };

struct Awaited {
  std::size_t tab = 0;
  Step step = Step::kContext;
  std::size_t page = 0;  // for kNavigate: the page it was sent for
  Clock::time_point sent = Clock::now();
};

// How a run's pages are shared out: this many browsers, each with this many tabs.
struct BrowserShare {
  std::size_t browsers = 1;
  std::size_t tabs = 1;
};

BrowserShare ShareFor(std::size_t pages) {
  // One browser's main thread takes each navigation of its tabs in turn, and a page waits
  // its settle time in its tab, idle: a few browsers of a dozen tabs keep the cores busy
  // with the pages' renderers, which take most of the time. A browser costs some 300 MB and
  // a second to start, so one for each hundred pages at most, and two cores of three are
  // left to the renderers.
  constexpr std::size_t kTabs = 12;
  const std::size_t by_cores = std::clamp<std::size_t>(Cores() / 3, 1, 4);
  const std::size_t by_pages = std::max<std::size_t>(1, pages / 100);
  const std::size_t browsers = std::min(by_cores, by_pages);
  const std::size_t tabs = std::min(kTabs, (pages + browsers - 1) / browsers);
  return {browsers, std::max<std::size_t>(tabs, 1)};
}

// Shows pages of `queue` in one browser, `parallel` tabs at once, until none is left.
void CheckPagesInOneBrowser(const fs::path& chromium, const fs::path& folder, PageQueue& queue, std::size_t parallel,
                            const BrowserCheckOptions& options) {
  BrowserStart start{chromium,
                     {"--headless", "--remote-debugging-pipe", "--disable-gpu", "--disable-quic", "--no-first-run",
                      "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
                      "--disable-sync", "--disable-extensions", "--mute-audio",
                      // Compositing on the page's own thread, rather than handing each frame
                      // to another: a fifth less CPU a page, and the same page for its scripts.
                      "--disable-threaded-compositing", "about:blank"},
                     "headless Chromium",
                     {folder}};
  start.must_read.push_back(folder / PathFromUtf8(queue.Page(0)));
  if (!options.online) {
    // Behind the refusal of each request: a request the protocol does not see (a WebSocket)
    // finds no name and no way out either.
    start.arguments.insert(start.arguments.begin(),
                           {"--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
                            "--proxy-bypass-list=<-loopback>"});
  }
  BrowserProcess browser(start);
  DevTools devtools(browser);

  std::map<std::size_t, Tab> tabs;
  std::size_t tabs_made = 0;
  std::map<std::string, std::size_t> by_session;
  std::map<std::int64_t, Awaited> replies;

  const auto open_tab = [&] {
    const std::size_t number = tabs_made++;
    tabs.emplace(number, Tab{});
    replies[devtools.Send("Target.createBrowserContext")] = {number, Step::kContext, 0};
  };
  const auto end_tab = [&](std::size_t number) {
    Tab& tab = tabs.at(number);
    if (!tab.context.empty()) devtools.Send("Target.disposeBrowserContext", {{"browserContextId", tab.context}});
    by_session.erase(tab.session);
    tabs.erase(number);
  };
  // The tab shows the next page, or ends when there is none.
  const auto show_next = [&](std::size_t number) {
    const std::optional<std::size_t> taken = queue.Take();
    if (!taken) return end_tab(number);
    Tab& tab = tabs.at(number);
    const std::size_t index = *taken;
    const std::string url = page_check::FileUrl(folder / PathFromUtf8(queue.Page(index)));
    tab.page = index;
    tab.watch.emplace(queue.Page(index), url);
    tab.deadline = Clock::now() + options.limit;
    tab.loaded = false;
    tab.loading.clear();
    replies[devtools.Send("Page.navigate", {{"url", url}}, tab.session)] = {number, Step::kNavigate, index};
  };
  const auto page_done = [&](std::size_t number, bool timed_out) {
    Tab& tab = tabs.at(number);
    if (timed_out) tab.watch->TimedOut(options.limit);
    queue.Done(*tab.page, tab.watch->Findings());
    if (options.page_done) options.page_done();
    tab.page.reset();
    tab.watch.reset();
    if (!timed_out) return show_next(number);
    // Its renderer may be looping still: the context goes with it, and a fresh tab takes
    // its place.
    end_tab(number);
    if (!queue.Empty()) open_tab();
  };
  const auto refused = [&](const json& reply, const char* what) {
    FailIo("headless Chromium" + browser.AsUser() + " refused to " + what + ": " +
           StringAt(ObjectAt(reply, "error"), "message") + ".");
  };

  for (std::size_t tab = 0; tab < parallel; ++tab) open_tab();
  while (!tabs.empty()) {
    if (OwnAnswerOverdue(replies, options.limit, [](Step step) { return step != Step::kNavigate; })) {
      FailIo("headless Chromium" + browser.AsUser() + " did not answer the check within " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.limit).count()) +
             " s, and was ended; is " + ShownPath(chromium) + " Chromium?");
    }
    if (std::optional<json> message = devtools.Next(WaitForTabs(tabs, options.settle))) {
      if (const std::int64_t id = NumberAt(*message, "id"); id >= 0) {
        const auto reply = replies.find(id);
        if (reply == replies.end()) continue;
        const Awaited awaited = reply->second;
        replies.erase(reply);
        const json& result = ObjectAt(*message, "result");
        const auto found = tabs.find(awaited.tab);
        if (found == tabs.end()) continue;
        Tab& tab = found->second;
        if (awaited.step == Step::kContext) {
          tab.context = StringAt(result, "browserContextId");
          if (tab.context.empty()) refused(*message, "make a browser context");
          replies[devtools.Send("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", tab.context}})] = {
              awaited.tab, Step::kTarget, 0};
        } else if (awaited.step == Step::kTarget) {
          tab.target = StringAt(result, "targetId");
          if (tab.target.empty()) refused(*message, "open a tab");
          replies[devtools.Send("Target.attachToTarget", {{"targetId", tab.target}, {"flatten", true}})] = {
              awaited.tab, Step::kAttach, 0};
        } else if (awaited.step == Step::kAttach) {
          tab.session = StringAt(result, "sessionId");
          if (tab.session.empty()) refused(*message, "attach to a tab");
          by_session[tab.session] = awaited.tab;
          for (const char* domain : {"Runtime.enable", "Log.enable", "Network.enable", "Page.enable"}) {
            devtools.Send(domain, json::object(), tab.session);
          }
          if (!options.online) {
            json patterns = json::array();
            for (const char* scheme : {"http:*", "https:*", "ws:*", "wss:*", "ftp:*"}) {
              patterns.push_back({{"urlPattern", scheme}});
            }
            devtools.Send("Fetch.enable", {{"patterns", patterns}}, tab.session);
          }
          // As from a disc, where nothing outside the package is there: the first pattern
          // that matches decides.
          replies[devtools.Send("Network.setBlockedURLs",
                                {{"urlPatterns",
                                  {{{"urlPattern", page_check::FilesInFolderPattern(folder)}, {"block", false}},
                                   {{"urlPattern", "file://*"}, {"block", true}}}}},
                                tab.session)] = {awaited.tab, Step::kKeep, 0};
        } else if (awaited.step == Step::kKeep) {
          if (message->contains("error")) {
            FailIo("headless Chromium" + browser.AsUser() + " refused to keep the pages to the package folder (" +
                   StringAt(ObjectAt(*message, "error"), "message") + "); " + ShownPath(chromium) +
                   " may be older than the check needs: update it.");
          }
          show_next(awaited.tab);
        } else if (tab.page == awaited.page) {
          tab.watch->Take(*message);
          // A page that does not load has no load event to wait for.
          if (!StringAt(result, "errorText").empty() || message->contains("error")) {
            tab.loaded = true;
            tab.quiet_since = Clock::now();
          }
        }
        continue;
      }
      const auto session = by_session.find(StringAt(*message, "sessionId"));
      if (session == by_session.end()) continue;
      Tab& tab = tabs.at(session->second);
      const std::string method = StringAt(*message, "method");
      const json& params = ObjectAt(*message, "params");
      if (method == "Page.javascriptDialogOpening") {
        devtools.Send("Page.handleJavaScriptDialog", {{"accept", true}, {"promptText", StringAt(params, "defaultPrompt")}},
                      tab.session);
      } else if (method == "Fetch.requestPaused") {
        devtools.Send("Fetch.failRequest", {{"requestId", StringAt(params, "requestId")}, {"errorReason", "InternetDisconnected"}},
                      tab.session);
      }
      if (!tab.page) continue;
      if (method == "Page.loadEventFired") {
        tab.loaded = true;
        tab.quiet_since = Clock::now();
      } else if (method == "Page.frameStartedNavigating" && StringAt(params, "frameId") == tab.target &&
                 StringAt(params, "navigationType") == "differentDocument") {
        // Another document comes: the page is done once that one has loaded.
        tab.loaded = false;
      } else if (method == "Network.requestWillBeSent" && !IsBrowsersOwnLoad(params)) {
        tab.loading[StringAt(params, "requestId")] = false;
        tab.quiet_since = Clock::now();
      } else if (method == "Network.responseReceived" || method == "Network.dataReceived") {
        if (const auto load = tab.loading.find(StringAt(params, "requestId")); load != tab.loading.end() &&
                                                                               method == "Network.responseReceived") {
          load->second = StringAt(ObjectAt(params, "response"), "url").starts_with("file:");
        }
        tab.quiet_since = Clock::now();
      } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
        tab.loading.erase(StringAt(params, "requestId"));
        tab.quiet_since = Clock::now();
      } else if (method == "Inspector.targetCrashed") {
        tab.loaded = true;
        tab.loading.clear();
        tab.quiet_since = Clock::now() - options.settle;
      }
      tab.watch->Take(*message);
    }

    EndDuePages(tabs, options.settle, page_done);
  }

}

}  // namespace

std::vector<PageFinding> CheckPagesInBrowser(const fs::path& chromium, const fs::path& package_folder,
                                             const std::vector<std::string>& pages,
                                             const BrowserCheckOptions& options) {
  if (pages.empty()) return {};
  const BrowserShare share = ShareFor(pages.size());
  return RaisingItsSignal([&] {
    PageQueue queue(pages);
    InThreads(share.browsers, share.browsers, [&](std::size_t) {
      try {
        CheckPagesInOneBrowser(chromium, fs::absolute(package_folder).lexically_normal(), queue, share.tabs, options);
      } catch (...) {
        queue.Stop();
        throw;
      }
    });
    return queue.Findings();
  });
}

}  // namespace launcher_pack
