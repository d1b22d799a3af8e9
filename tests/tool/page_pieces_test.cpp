// The page check's readers on their own: URLs as a browser resolves them from a disc, the
// style sheet tokenizer, srcset and refresh, and Chromium's console log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_check.h"
#include "devtools.h"
#include "page_reader.h"
#include "page_url.h"
#include "style_sheet.h"
#include "tool_error.h"

namespace launcher_pack::page_check {
namespace {

// The reference replaces the last segment of the base: guide.html from docs/start.html gives
// docs/guide.html. Outer spaces, and tabs and line breaks anywhere, are dropped, a backslash
// counts as a slash, and the query is left out of the path. Percent escapes are decoded, but a
// percent sign without two hex digits stays, as in 100%.png.
TEST(ResolveUrl, FollowsTheBrowsersRulesFromADisc) {
  struct Row {
    const char* reference;
    const char* base;
    // Schemes are matched without regard to case. One letter followed by a colon or a bar is a
    // drive, not a scheme, so C:/pages/a.png is an absolute local path rather than an ignored URL.
    UrlKind kind;
    // Relative to the package's root and without a trailing slash, so an empty reference from
    // images/ gives images. It is empty for every kind but kLocal.
    const char* path;
    // Set when a parent step finds no folder left to go up from. From docs/start.html, the first
    // step of ../../a.png removes docs and the second has nothing to remove: the path is a.png,
    // and this flag is the only sign that it lies outside. An escaped %2E%2E counts as such a step
    // too.
    bool leaves;
    const char* fragment;
  };
  const std::vector<Row> rows = {
      {"guide.html", "docs/start.html", UrlKind::kLocal, "docs/guide.html", false, ""},
      {"../img/a.png", "docs/start.html", UrlKind::kLocal, "img/a.png", false, ""},
      {"../../a.png", "docs/start.html", UrlKind::kLocal, "a.png", true, ""},
      {"%2E%2E/a.png", "start.html", UrlKind::kLocal, "a.png", true, ""},
      {"two%20words.png?v=2#section%201", "start.html", UrlKind::kLocal, "two words.png", false, "section 1"},
      {"a/./b/../c.png", "start.html", UrlKind::kLocal, "a/c.png", false, ""},
      {"#here", "docs/start.html", UrlKind::kLocal, "docs/start.html", false, "here"},
      {"?only", "docs/start.html", UrlKind::kLocal, "docs/start.html", false, ""},
      {" \t\nimg/a\n.png ", "start.html", UrlKind::kLocal, "img/a.png", false, ""},
      {"img\\a.png", "start.html", UrlKind::kLocal, "img/a.png", false, ""},
      {"100%.png", "start.html", UrlKind::kLocal, "100%.png", false, ""},
      {"/css/site.css", "start.html", UrlKind::kRootRelative, "", false, ""},
      {"\\css\\site.css", "start.html", UrlKind::kRootRelative, "", false, ""},
      {"//server/share/a.png", "start.html", UrlKind::kAbsoluteLocal, "", false, ""},
      {"C:/pages/a.png", "start.html", UrlKind::kAbsoluteLocal, "", false, ""},
      {"c|\\pages", "start.html", UrlKind::kAbsoluteLocal, "", false, ""},
      {"FILE:///C:/a.png", "start.html", UrlKind::kAbsoluteLocal, "", false, ""},
      {"HTTPS://example.com/a.png", "start.html", UrlKind::kNetwork, "", false, ""},
      {"mailto:a@example.com", "start.html", UrlKind::kIgnored, "", false, ""},
      {"data:,x", "start.html", UrlKind::kIgnored, "", false, ""},
      {"a.png", "images/", UrlKind::kLocal, "images/a.png", false, ""},
      {"", "images/", UrlKind::kLocal, "images", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.reference) + " from " + row.base);
    const ResolvedUrl url = ResolveUrl(row.reference, {row.base, false});
    EXPECT_EQ(url.kind, row.kind);
    EXPECT_EQ(url.path, row.path);
    EXPECT_EQ(url.leaves_package, row.leaves);
    EXPECT_EQ(url.fragment, row.fragment);
  }
  // With the base's second field true, even a plain relative reference is a network URL, and the
  // base needs no path.
  EXPECT_EQ(ResolveUrl("a.png", {{}, true}).kind, UrlKind::kNetwork);
  EXPECT_TRUE(ResolveUrl("img\\a.png#x\\y", {"start.html", false}).has_backslash);
  // Backslashes count only before the number sign; one in the fragment is no path separator and
  // leaves the flag unset.
  EXPECT_FALSE(ResolveUrl("img/a.png#x\\y", {"start.html", false}).has_backslash);
}

TEST(StyleSheetReferences, SkipsCommentsAndReadsStringsAndEscapes) {
  // In CSS the escape in the fifth line is \61, the letter a, and the one space after it ends the
  // escape. Without that space, the c and e would be read as more hex digits. The next space
  // belongs to the name, which gives "space d.png". In the last rule a backslash before a line
  // break inside a string removes both, which gives multiline.woff.
  const std::string css =
      "/* url(commented.png) @import \"no.css\"; */\n"
      "@import \"first.css\";\n"
      "@import url( 'second.css' ) screen;\n"
      "a { content: \"url(in-a-string.png)\"; background: URL(  bare.png  ) }\n"
      "b { background: url(\"sp\\61 ce d.png\") } myurl(not-a-url.png)\n"
      "@font-face { src: url(font.woff2) format(\"woff2\"),\n url(\"multi\\\nline.woff\") }\n";
  std::vector<std::string> found;
  // The line is the one where the reference starts: multiline.woff is reported on 7 although its
  // string ends on 8. Joining line and URL lets one comparison check both, along with the order.
  for (const StyleReference& reference : StyleSheetReferences(css)) {
    found.push_back(std::to_string(reference.line) + " " + reference.url);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"2 first.css", "3 second.css", "4 bare.png", "5 space d.png",
                                             "6 font.woff2", "7 multiline.woff"}));
}

TEST(PageReader, SrcsetAndRefresh) {
  // A URL runs to the next white space, so the comma inside c,d.png is part of the name, while a
  // comma after a descriptor ends the candidate.
  EXPECT_EQ(SrcsetUrls(" a.png 1x,b.png 2x , c,d.png 100w, e.png"),
            (std::vector<std::string>{"a.png", "b.png", "c,d.png", "e.png"}));
  // Commas inside parentheses don't end a candidate; otherwise 2px) would be taken for a URL.
  EXPECT_EQ(SrcsetUrls("image-set.png (max-width: 1px, 2px) 1x, f.png"),
            (std::vector<std::string>{"image-set.png", "f.png"}));
  EXPECT_EQ(RefreshUrl("5; URL='next.html'"), "next.html");
  // An unquoted URL runs to the end of the value, so it keeps its inner space.
  EXPECT_EQ(RefreshUrl("0;url=a b.html"), "a b.html");
  EXPECT_EQ(RefreshUrl("3, next.html"), "next.html");
  // A delay alone names no other page, so there is nothing to follow.
  EXPECT_EQ(RefreshUrl("30"), std::nullopt);
}

TEST(PageReader, IdsLinesAndEncoding) {
  const PageFacts facts = ReadPage(
      "<!doctype html>\n<title>t</title>\n<h1 id=\"b\">\n<a name=\"a\"></a><p name=\"not-an-anchor\">\n"
      "<img\n  src=\"x.png\">\n<p>\xC3\xA9");
  // The h1 with id b comes first in the page, yet a is listed first: the ids are sorted, not in
  // page order. A name counts as an anchor on an a element but not on a p.
  EXPECT_EQ(facts.ids, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(facts.references.size(), 1u);
  EXPECT_EQ(facts.references[0].line, 6);
  EXPECT_FALSE(facts.declares_encoding);
  EXPECT_EQ(facts.first_non_ascii_line, 7);
  EXPECT_TRUE(ReadPage("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">").declares_encoding);
  // The byte order mark is enough by itself; no meta is needed.
  EXPECT_TRUE(ReadPage("\xEF\xBB\xBF<p>\xC3\xA9").declares_encoding);
}

TEST(TakeMessages, TakesWholeMessagesAndKeepsOneStillArriving) {
  // Each message ends with a zero byte. The zeros are added as characters because a string built
  // from a literal would stop at the first one.
  std::string buffer = std::string("{\"id\":1}") + '\0' + "{\"method\":\"a\"}" + '\0' + "{\"id\":";
  const std::vector<nlohmann::json> messages = TakeMessages(buffer);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["id"], 1);
  EXPECT_EQ(messages[1]["method"], "a");
  // TakeMessages removes what it returns from the caller's buffer and leaves the unfinished tail.
  // The caller must append the next bytes to that same buffer, as is done below, or the message is
  // lost.
  EXPECT_EQ(buffer, "{\"id\":");
  buffer += std::string("2}") + '\0';
  EXPECT_EQ(TakeMessages(buffer).at(0)["id"], 2);
  EXPECT_EQ(buffer, "");
  // A finished message must be valid JSON and an object: the first is cut short before its zero
  // byte, the second is an array. The loop copies each string because TakeMessages changes its
  // argument.
  for (std::string bad : {std::string("{\"id\":") + '\0', std::string("[1]") + '\0'}) {
    EXPECT_THROW(TakeMessages(bad), ToolError) << bad;
  }
}

// The events Chromium sends for one fault, in the order it sends them, make one finding at
// the page's line.
TEST(PageWatch, MakesOneFindingOfEachFaultFromTheEventsAboutIt) {
  const std::string url = "file:///disc/package/a.html";
  using nlohmann::json;
  // Builds a message as the browser sends an event, with a method and params. A reply to a command
  // carries an id with a result or an error instead, so those rows are written out by hand.
  auto event = [](const char* method, json params) { return json{{"method", method}, {"params", std::move(params)}}; };
  const json from_line_3 = {{"type", "script"},
                            {"stack", {{"callFrames", {{{"url", url}, {"lineNumber", 2}, {"columnNumber", 0}}}}}}};
  struct Row {
    const char* name;
    std::vector<json> events;
    std::vector<std::string> found;  // "LINE KIND"
  };
  const std::vector<Row> rows = {
      {"a fetch of a local file: its console line, its load, its exception",
       {event("Network.requestWillBeSent",
              {{"requestId", "7.2"}, {"request", {{"url", "file:///disc/package/d.json"}}}, {"initiator", from_line_3}}),
        event("Log.entryAdded",
              {{"entry", {{"level", "error"}, {"text", "Access to fetch at 'file:///disc/package/d.json' blocked"}}}}),
        event("Network.loadingFailed", {{"requestId", "7.2"}, {"type", "Fetch"}, {"errorText", "net::ERR_FAILED"}}),
        event("Log.entryAdded", {{"entry",
                                  {{"level", "error"}, {"text", "Failed to load resource: net::ERR_FAILED"},
                                   {"networkRequestId", "7.2"}}}}),
        event("Runtime.exceptionThrown",
              {{"exceptionDetails",
                {{"text", "Uncaught (in promise)"}, {"lineNumber", 2}, {"url", url},
                 {"exception", {{"description", "TypeError: Failed to fetch\n    at a.html:3:1"}}}}}})},
       {"3 browser-load"}},
      // As Chromium's headless shell tells it, which makes no request of a fetch from file:.
      {"a fetch of a local file that the browser never starts, and its exception",
       {event("Log.entryAdded",
              {{"entry", {{"level", "error"}, {"source", "javascript"}, {"url", url}, {"lineNumber", 2},
                          {"text", "Fetch API cannot load file:///disc/package/d.json. URL scheme \"file\" is not supported."}}}}),
        event("Runtime.exceptionThrown",
              {{"exceptionDetails",
                {{"text", "Uncaught (in promise)"}, {"lineNumber", 2}, {"url", url},
                 {"exception", {{"description", "TypeError: Failed to fetch\n    at a.html:3:1"}}}}}})},
       {"3 browser-console"}},
      {"a refused load of the network, and the failure it then gives",
       {event("Fetch.requestPaused", {{"requestId", "job-1"}, {"networkId", "9.1"}, {"request", {{"url", "http://x.org/a.png"}}}}),
        event("Network.requestWillBeSent",
              {{"requestId", "9.1"},
               {"request", {{"url", "http://x.org/a.png"}}},
               {"initiator", {{"type", "parser"}, {"url", url}, {"lineNumber", 5}}}}),
        event("Network.loadingFailed", {{"requestId", "9.1"}, {"errorText", "net::ERR_INTERNET_DISCONNECTED"}}),
        event("Log.entryAdded",
              {{"entry", {{"level", "error"}, {"text", "Failed to load resource"}, {"networkRequestId", "9.1"}}}})},
       {"6 network-resource"}},
      {"a script that goes to a missing page",
       {event("Network.loadingFailed", {{"requestId", "L2"}, {"type", "Document"}, {"errorText", "net::ERR_FILE_NOT_FOUND"}}),
        event("Page.frameNavigated",
              {{"frame", {{"url", "chrome-error://chromewebdata/"}, {"unreachableUrl", "file:///disc/package/gone.html"},
                          {"loaderId", "L2"}}}})},
       {"0 browser-navigation"}},
      {"the tab's icon, missing, which the browser asks for after the load",
       {event("Network.requestWillBeSent", {{"requestId", "8"}, {"type", "Other"}, {"initiator", {{"type", "other"}}},
                                            {"request", {{"url", "file:///disc/package/icon.ico"}}}}),
        event("Log.entryAdded", {{"entry",
                                  {{"level", "error"}, {"text", "Failed to load resource: net::ERR_FILE_NOT_FOUND"},
                                   {"url", "file:///disc/package/icon.ico"}, {"networkRequestId", "8"}}}}),
        event("Network.loadingFailed", {{"requestId", "8"}, {"type", "Other"}, {"errorText", "net::ERR_FILE_NOT_FOUND"}})},
       {}},
      {"the end of a load of the page before it in the tab",
       {event("Network.loadingFailed", {{"requestId", "5.9"}, {"type", "Other"}, {"errorText", "net::ERR_FILE_NOT_FOUND"}}),
        event("Log.entryAdded", {{"entry",
                                  {{"level", "error"}, {"text", "Failed to load resource: net::ERR_FILE_NOT_FOUND"},
                                   {"url", "file:///disc/package/icon.ico"}, {"networkRequestId", "5.9"}}}})},
       {}},
      {"a beforeunload dialog that Chromium would not show, a dialog the check answers anyway",
       {event("Log.entryAdded",
              {{"entry",
                {{"level", "error"},
                 {"source", "intervention"},
                 {"text", "Blocked attempt to show a 'beforeunload' confirmation panel for a frame that never had a "
                          "user gesture since its load. https://www.chromestatus.com/feature/5082396709879808"},
                 {"url", "file:///disc/package/before.html"}}}})},
       {}},
      {"a page the browser will not open", {json{{"id", 5}, {"error", {{"message", "Cannot navigate to invalid URL"}}}}},
       {"0 browser-navigation"}},
      {"an exception elsewhere, a console error, a canceled load, the author's own lines",
       {event("Runtime.exceptionThrown",
              {{"exceptionDetails", {{"text", "Uncaught"}, {"lineNumber", 7}, {"url", "file:///disc/package/lib.js"}}}}),
        event("Runtime.consoleAPICalled",
              {{"type", "error"}, {"args", {{{"type", "string"}, {"value", "bad"}}}}, {"stackTrace", from_line_3}}),
        event("Runtime.consoleAPICalled", {{"type", "log"}, {"args", {{{"type", "string"}, {"value", "fine"}}}}}),
        event("Log.entryAdded", {{"entry", {{"level", "warning"}, {"text", "deprecated"}}}}),
        event("Network.loadingFailed", {{"requestId", "3"}, {"canceled", true}, {"errorText", "net::ERR_ABORTED"}}),
        event("Page.javascriptDialogOpening", {{"type", "alert"}, {"message", "hi"}}),
        json{{"id", 4}, {"result", {{"frameId", "F"}}}}},
       {"0 browser-script", "3 browser-console"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new watch, because a watch remembers requests between messages and one row's
    // ids must not explain another row's failures.
    PageWatch watch("a.html", url);
    for (const json& message : row.events) watch.Take(message);
    std::vector<std::string> found;
    // Findings are read after the last message, since a fault's console line or exception can
    // arrive after its first event and must not add a second finding.
    for (const PageFinding& finding : watch.Findings()) found.push_back(std::to_string(finding.line) + " " + finding.kind);
    EXPECT_EQ(found, row.found);
  }
}

TEST(FileUrl, EscapesEachByteOutsideTheUnreservedOnes) {
  // Escaping works on bytes, so the two UTF-8 bytes of é become %C3%A9. The number sign must
  // become %23, or the rest of the name would be read as a fragment. Slashes stay as separators.
  EXPECT_EQ(FileUrl("/disc/my pages/caf\xC3\xA9#1.html"), "file:///disc/my%20pages/caf%C3%A9%231.html");
}

// A folder's pattern holds its files and nothing else, however the folder is named: the
// pattern syntax's own characters in a name are taken as they are.
TEST(FilesInFolderPattern, MatchesTheFolderAsItsUrlIsWritten) {
  EXPECT_EQ(FilesInFolderPattern("/disc/my pages (2)"), "file:///disc/my%20pages%20%282%29/*");
  // A trailing slash is not doubled. The slash before the star keeps out siblings whose names
  // merely start the same, such as /disc/package2.
  EXPECT_EQ(FilesInFolderPattern("/disc/package/"), "file:///disc/package/*");
  EXPECT_EQ(FilesInFolderPattern("/"), "file:///*");
}

}  // namespace
}  // namespace launcher_pack::page_check
