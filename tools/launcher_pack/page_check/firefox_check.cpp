#include "firefox_check.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <tuple>

#include "bidi.h"
#include "browser_process.h"
#include "files.h"
#include "in_threads.h"
#include "page_url.h"
#include "protocol_json.h"
#include "run_program.h"
#include "shown_name.h"
#include "tab_schedule.h"
#include "tool_error.h"

namespace launcher_pack {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

}  // namespace

std::optional<ErrorPage> ErrorPageOf(std::string_view url) {
  constexpr std::string_view kErrorPage = "about:neterror?";
  if (!url.starts_with(kErrorPage)) return std::nullopt;
  url.remove_prefix(kErrorPage.size());
  ErrorPage page;
  while (!url.empty()) {
    const std::size_t end = url.find('&');
    const std::string_view pair = url.substr(0, end);
    if (pair.starts_with("e=")) page.error = page_check::PercentDecoded(pair.substr(2));
    if (pair.starts_with("u=")) page.url = page_check::PercentDecoded(pair.substr(2));
    if (end == std::string_view::npos) break;
    url.remove_prefix(end + 1);
  }
  return page;
}

std::int64_t FirefoxWatch::LineOf(const json& holder, std::string* elsewhere) const {
  const auto frames = ObjectAt(holder, "stackTrace").find("callFrames");
  if (frames == ObjectAt(holder, "stackTrace").end() || !frames->is_array() || frames->empty()) return 0;
  const json& top = frames->front();
  const std::string url = StringAt(top, "url");
  const std::int64_t line = NumberAt(top, "lineNumber");
  if (line < 0) return 0;
  if (WithoutFragment(url) == WithoutFragment(url_)) return line + 1;
  if (!url.empty() && elsewhere != nullptr) *elsewhere = ShownName(url) + " line " + std::to_string(line + 1);
  return 0;
}

void FirefoxWatch::Take(const json& message) {
  const std::string method = StringAt(message, "method");
  const json& params = ObjectAt(message, "params");
  auto add = [&](std::int64_t line, const char* kind, std::string reason, PageSeverity severity = PageSeverity::kError) {
    findings_.push_back({page_, line, {}, severity, kind, std::move(reason), "firefox"});
  };
  auto from = [](const std::string& elsewhere, const char* word) {
    return elsewhere.empty() ? std::string() : std::string(" (") + word + " " + elsewhere + ")";
  };
  if (message.contains("id")) {
    // The answer to the page's own navigate: an error is a page that does not load at all.
    if (StringAt(message, "type") == "error") {
      add(0, "browser-navigation", "in Firefox, the page itself does not load (" + BidiError(message) + ")");
    }
    return;
  }
  if (method == "log.entryAdded") {
    if (StringAt(params, "level") != "error") return;
    std::string elsewhere;
    const std::int64_t line = LineOf(params, &elsewhere);
    const std::string text = FirstLine(StringAt(params, "text"));
    if (StringAt(params, "type") == "console") {
      add(line, "browser-console",
          "in Firefox, the page's script reports an error: \"" + text + "\"" + from(elsewhere, "in") + kMend);
    } else if (ObjectAt(params, "stackTrace").contains("callFrames")) {
      add(line, "browser-script",
          "in Firefox, an uncaught exception: \"" + text + "\"" + from(elsewhere, "in") + kMend);
    } else {
      // Firefox's own error about the page, which no script threw.
      add(line, "browser-console", "in Firefox, \"" + text + "\"" + from(elsewhere, "in") + kMend);
    }
  } else if (method == "network.beforeRequestSent") {
    if (!params.value("isBlocked", false)) return;
    const json& request = ObjectAt(params, "request");
    refused_.insert(StringAt(request, "request"));
    std::string elsewhere;
    const std::int64_t line = LineOf(ObjectAt(params, "initiator"), &elsewhere);
    add(line, "network-resource",
        "in Firefox, the page loads " + ShownName(StringAt(request, "url")) + from(elsewhere, "from") +
            ", which the check refused, as a machine without internet would: a disc's pages should "
            "load what they need from the disc (--online lets the check load it)",
        PageSeverity::kWarning);
  } else if (method == "network.fetchError") {
    const json& request = ObjectAt(params, "request");
    if (refused_.contains(StringAt(request, "request"))) return;
    std::string elsewhere;
    const std::int64_t line = LineOf(ObjectAt(params, "initiator"), &elsewhere);
    add(line, "browser-load",
        "in Firefox, the load of " + ShownName(StringAt(request, "url")) + from(elsewhere, "from") +
            " fails: " + FirstLine(StringAt(params, "errorText")) + kMend);
  } else if (method == "browsingContext.navigationCommitted") {
    // A document that does not load is Firefox's error page in its place, which names it
    // and the error. (A navigation that fails, in Firefox's words, is mostly one that
    // another replaced, as a script's own does the page it leaves.)
    if (const std::optional<ErrorPage> error = ErrorPageOf(StringAt(params, "url"))) ShowsErrorPage(*error);
  }
}

void FirefoxWatch::ShowsErrorPage(const ErrorPage& error) {
  if (WithoutFragment(error.url) == WithoutFragment(url_)) {
    findings_.push_back({page_, 0, {}, PageSeverity::kError, "browser-navigation",
                         "in Firefox, the page itself does not load (" + ShownName(error.error) + ")", "firefox"});
  } else {
    findings_.push_back({page_, 0, {}, PageSeverity::kError, "browser-navigation",
                         "in Firefox, the page goes to " + ShownName(error.url) + ", which does not load (" +
                             ShownName(error.error) + "); mend the link or the script that goes there",
                         "firefox"});
  }
}

std::vector<PageFinding> FirefoxWatch::Findings() const {
  std::vector<PageFinding> findings = findings_;
  if (timed_out_.count() > 0) {
    findings.push_back({page_, 0, {}, PageSeverity::kError, "browser-timeout",
                        "the page had not finished loading in headless Firefox after " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timed_out_).count()) +
                            " s; a script may loop forever or wait on what never comes: open it in a browser and see",
                        "firefox"});
  }
  std::set<std::tuple<std::int64_t, std::string, std::string>> seen;
  std::erase_if(findings, [&](const PageFinding& finding) {
    return !seen.insert({finding.line, finding.kind, finding.reason}).second;
  });
  return findings;
}

std::optional<fs::path> FindFirefox() {
  return FindOnPath({"firefox-esr", "firefox"});
}

std::string FirefoxPreferences(bool online) {
  std::string prefs;
  auto set = [&](const std::string& name, const std::string& value) {
    prefs += "user_pref(\"" + name + "\", " + value + ");\n";
  };
  // The remote agent turns off, by its own preferences, what Firefox would fetch for itself
  // (updates, reports, studies, suggestions); these are fetches a page would lead to.
  set("network.prefetch-next", "false");
  set("network.dns.disablePrefetch", "true");
  set("network.http.speculative-parallel-limit", "0");
  // Each file: page its own process, as far as that goes, so that a page that loops
  // forever holds up few others.
  set("dom.ipc.processCount.file", "64");
  if (!online) {
    // Behind the refusal of each request: what the protocol does not see (a WebSocket, a
    // name looked up) finds a proxy that answers nothing.
    set("network.proxy.type", "1");
    for (const char* scheme : {"http", "ssl", "socks"}) {
      set(std::string("network.proxy.") + scheme, "\"127.0.0.1\"");
      set(std::string("network.proxy.") + scheme + "_port", "9");
    }
    set("network.proxy.socks_remote_dns", "true");
    set("network.proxy.no_proxies_on", "\"\"");
    set("network.proxy.allow_hijacking_localhost", "true");
    set("network.trr.mode", "5");
  }
  return prefs;
}

namespace {

struct Tab {
  std::string user_context;
  std::string context;
  std::optional<std::size_t> page;
  std::optional<FirefoxWatch> watch;
  Clock::time_point deadline;
  // Its page's navigation has started: what comes before is of the page before it, late.
  bool started = false;
  bool loaded = false;
  Clock::time_point quiet_since;

  std::optional<Clock::time_point> DoneAt(std::chrono::milliseconds settle) const {
    if (!page || !loaded) return std::nullopt;
    return quiet_since + settle;
  }
};

// What an answer is to: the first two open a tab and are the browser's own work; the last
// two wait on the page, which may never let them through.
enum class Step { kUserContext, kTab, kNavigate, kDocument };

struct Awaited {
  std::size_t tab = 0;
  Step step = Step::kUserContext;
  std::size_t page = 0;
  Clock::time_point sent = Clock::now();
};

// The port Firefox listens on, from the file it writes into its profile once it does: the
// profile is the check's own, so the port is this Firefox's, whoever else listens.
std::uint16_t BidiPort(BrowserProcess& browser) {
  const fs::path file = browser.Profile() / "WebDriverBiDiServer.json";
  const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // It may still be being written.
    const json server = json::parse(text, nullptr, false);
    const std::int64_t port = NumberAt(server, "ws_port");
    if (port > 0 && port < 65536) return static_cast<std::uint16_t>(port);
    browser.Pause(std::chrono::milliseconds(20));
  }
  FailIo("headless Firefox" + browser.AsUser() + " did not open its remote protocol within 60 s.");
}

std::vector<PageFinding> CheckPagesInOneFirefox(const fs::path& firefox, const fs::path& folder,
                                                const std::vector<std::string>& pages,
                                                const BrowserCheckOptions& options) {
  BrowserStart start{firefox, {"--headless", "--no-remote", "--remote-debugging-port=0"}, "headless Firefox", {folder}};
  if (!pages.empty()) start.must_read.push_back(folder / PathFromUtf8(pages.front()));
  BrowserProcess browser(start, {"--profile", false, {{"user.js", FirefoxPreferences(options.online)}}});
  const std::uint16_t port = BidiPort(browser);
  Bidi bidi(browser, port, std::chrono::seconds(30));

  // Firefox allows one session: once this one is made, no other program that reaches the
  // port can drive the browser. One made before it would mean another program got there
  // first, and the check stops rather than share the browser with it.
  const json session = bidi.Await(
      bidi.Send("session.new",
                {{"capabilities",
                  {{"alwaysMatch", {{"acceptInsecureCerts", false}, {"unhandledPromptBehavior", {{"default", "accept"}}}}}}}}),
      std::chrono::seconds(30), [](const json&) {});
  if (StringAt(session, "type") != "success") {
    if (StringAt(session, "error") == "session not created") {
      FailIo("headless Firefox" + browser.AsUser() + " refused the check its session on 127.0.0.1:" + std::to_string(port) +
             " (" + BidiError(session) + "): another program on this machine reached its port first, and the check "
             "does not share the browser with it; run the check again.");
    }
    FailIo("headless Firefox" + browser.AsUser() + " refused to start a session: " + BidiError(session) + ".");
  }
  const auto must = [&](std::int64_t id, const char* what) {
    const json answer = bidi.Await(id, std::chrono::seconds(30), [](const json&) {});
    if (StringAt(answer, "type") != "success") {
      FailIo("headless Firefox" + browser.AsUser() + " refused to " + what + ": " + BidiError(answer) + ".");
    }
    return answer;
  };
  must(bidi.Send("session.subscribe",
                 {{"events",
                   {"log.entryAdded", "browsingContext.contextCreated", "browsingContext.load",
                    "browsingContext.navigationStarted", "browsingContext.navigationCommitted",
                    "browsingContext.navigationFailed", "browsingContext.userPromptOpened",
                    "network.beforeRequestSent", "network.fetchError"}}}),
       "report the pages' events");
  if (!options.online) {
    json patterns = json::array();
    for (const char* scheme : {"http", "https"}) patterns.push_back({{"type", "pattern"}, {"protocol", scheme}});
    must(bidi.Send("network.addIntercept", {{"phases", {"beforeRequestSent"}}, {"urlPatterns", patterns}}),
         "stop the pages' loads from the network");
  }

  PageQueue queue(pages);
  const std::size_t parallel = std::min(std::clamp<std::size_t>(2 * Cores(), 4, 32), pages.size());
  std::map<std::size_t, Tab> tabs;
  std::size_t tabs_made = 0;
  std::map<std::string, std::size_t> by_context;  // a tab's context and its frames'
  std::map<std::int64_t, Awaited> replies;

  const auto open_tab = [&] {
    const std::size_t number = tabs_made++;
    tabs.emplace(number, Tab{});
    replies[bidi.Send("browser.createUserContext")] = {number, Step::kUserContext, 0};
  };
  const auto end_tab = [&](std::size_t number) {
    Tab& tab = tabs.at(number);
    if (!tab.context.empty()) bidi.Send("browsingContext.close", {{"context", tab.context}});
    if (!tab.user_context.empty()) bidi.Send("browser.removeUserContext", {{"userContext", tab.user_context}});
    std::erase_if(by_context, [&](const auto& entry) { return entry.second == number; });
    tabs.erase(number);
  };
  const auto show_next = [&](std::size_t number) {
    const std::optional<std::size_t> taken = queue.Take();
    if (!taken) return end_tab(number);
    Tab& tab = tabs.at(number);
    const std::size_t index = *taken;
    const std::string url = page_check::FileUrl(folder / PathFromUtf8(pages[index]));
    tab.page = index;
    tab.watch.emplace(pages[index], url);
    tab.deadline = Clock::now() + options.limit;
    tab.started = false;
    tab.loaded = false;
    replies[bidi.Send("browsingContext.navigate", {{"context", tab.context}, {"url", url}, {"wait", "none"}})] = {
        number, Step::kNavigate, index};
  };
  const auto page_done = [&](std::size_t number, bool timed_out) {
    Tab& tab = tabs.at(number);
    if (timed_out) tab.watch->TimedOut(options.limit);
    queue.Done(*tab.page, tab.watch->Findings());
    if (options.page_done) options.page_done();
    tab.page.reset();
    tab.watch.reset();
    if (!timed_out) return show_next(number);
    end_tab(number);
    if (!queue.Empty()) open_tab();
  };

  for (std::size_t tab = 0; tab < parallel; ++tab) open_tab();
  while (!tabs.empty()) {
    if (OwnAnswerOverdue(replies, options.limit,
                         [](Step step) { return step == Step::kUserContext || step == Step::kTab; })) {
      FailIo("headless Firefox" + browser.AsUser() + " did not answer the check within " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.limit).count()) +
             " s, and was ended; is " + ShownPath(firefox) + " Firefox?");
    }
    if (std::optional<json> message = bidi.Next(WaitForTabs(tabs, options.settle))) {
      if (const std::int64_t id = NumberAt(*message, "id"); id >= 0) {
        const auto reply = replies.find(id);
        if (reply == replies.end()) continue;
        const Awaited awaited = reply->second;
        replies.erase(reply);
        const json& result = ObjectAt(*message, "result");
        const auto found = tabs.find(awaited.tab);
        if (found == tabs.end()) continue;
        Tab& tab = found->second;
        if (awaited.step == Step::kUserContext) {
          tab.user_context = StringAt(result, "userContext");
          if (tab.user_context.empty()) {
            FailIo("headless Firefox" + browser.AsUser() + " refused to make a user context: " + BidiError(*message) + ".");
          }
          replies[bidi.Send("browsingContext.create", {{"type", "tab"}, {"userContext", tab.user_context}})] = {
              awaited.tab, Step::kTab, 0};
        } else if (awaited.step == Step::kTab) {
          tab.context = StringAt(result, "context");
          if (tab.context.empty()) {
            FailIo("headless Firefox" + browser.AsUser() + " refused to open a tab: " + BidiError(*message) + ".");
          }
          by_context[tab.context] = awaited.tab;
          show_next(awaited.tab);
        } else if (tab.page != awaited.page) {
          // Late: of a page the tab is done with.
        } else if (awaited.step == Step::kDocument) {
          if (const std::optional<ErrorPage> error = ErrorPageOf(StringAt(ObjectAt(result, "result"), "value"))) {
            tab.watch->ShowsErrorPage(*error);
            tab.loaded = true;
            tab.quiet_since = Clock::now();
          }
        } else {
          // By its answer, the navigation has started, whatever Firefox made of its URL.
          tab.started = true;
          tab.watch->Take(*message);
          if (StringAt(*message, "type") == "error") {
            tab.loaded = true;
            tab.quiet_since = Clock::now();
          }
        }
        continue;
      }
      const std::string method = StringAt(*message, "method");
      const json& params = ObjectAt(*message, "params");
      if (method == "browsingContext.userPromptOpened") {
        // Firefox 140 names "accept" as the prompt's handler and leaves it open all the same;
        // a user would answer it, and so does the check. Where Firefox has answered it first,
        // this one is refused, which changes nothing.
        bidi.Send("browsingContext.handleUserPrompt", {{"context", StringAt(params, "context")}, {"accept", true}});
        continue;
      }
      if (method == "network.beforeRequestSent" && params.value("isBlocked", false)) {
        bidi.Send("network.failRequest", {{"request", StringAt(ObjectAt(params, "request"), "request")}});
      }
      if (method == "browsingContext.contextCreated") {
        const auto parent = by_context.find(StringAt(params, "parent"));
        if (parent != by_context.end()) by_context[StringAt(params, "context")] = parent->second;
        continue;
      }
      const auto owner = by_context.find(StringAt(params, "context"));
      const auto owner_of_log = by_context.find(StringAt(ObjectAt(params, "source"), "context"));
      const auto at = owner != by_context.end() ? owner : owner_of_log;
      if (at == by_context.end()) continue;
      Tab& tab = tabs.at(at->second);
      if (!tab.page) continue;
      tab.quiet_since = Clock::now();
      const bool top = StringAt(params, "context") == tab.context;
      if (top && method == "browsingContext.navigationStarted" && WithoutFragment(StringAt(params, "url")) ==
                                                                        WithoutFragment(page_check::FileUrl(folder / PathFromUtf8(pages[*tab.page])))) {
        tab.started = true;
      }
      if (!tab.started) continue;
      if (top && method == "browsingContext.load") {
        tab.loaded = true;
      } else if (top && method == "browsingContext.navigationStarted") {
        // Another document comes: the page is done once that one has loaded.
        tab.loaded = false;
      } else if (top && method == "browsingContext.navigationFailed") {
        tab.loaded = true;
      } else if (top && method == "browsingContext.navigationCommitted") {
        if (ErrorPageOf(StringAt(params, "url"))) {
          // Firefox's error page has no load event to wait for.
          tab.loaded = true;
        } else {
          // Firefox 140 names its error page by the URL that failed, and sends no load for
          // it either: only the document itself tells.
          replies[bidi.Send("script.evaluate", {{"expression", "document.documentURI"},
                                                {"target", {{"context", tab.context}}},
                                                {"awaitPromise", false},
                                                {"resultOwnership", "none"}})] = {at->second, Step::kDocument, *tab.page};
        }
      }
      tab.watch->Take(*message);
    }

    EndDuePages(tabs, options.settle, page_done);
  }
  return queue.Findings();
}

}  // namespace

std::vector<PageFinding> CheckPagesInFirefox(const fs::path& firefox, const fs::path& package_folder,
                                             const std::vector<std::string>& pages,
                                             const BrowserCheckOptions& options) {
  return RaisingItsSignal([&] { return CheckPagesInOneFirefox(firefox, fs::absolute(package_folder).lexically_normal(), pages, options); });
}

}  // namespace launcher_pack
