// The pieces of the browser check that know no browser: the WebSocket that Firefox's
// protocol comes in, what Firefox's events say is broken, and the two engines' findings put
// side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_engines.h"
#include "firefox_check.h"
#include "tool_error.h"
#include "websocket.h"

namespace launcher_pack {
namespace {

using websocket::Opcode;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (const int byte : bytes) text += static_cast<char>(byte);
  return text;
}

TEST(WebSocket, TheHandshakeAnswersTheKeyAsTheRfcShows) {
  // RFC 6455, section 1.3.
  EXPECT_EQ(websocket::AcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::string key = websocket::NewKey();
  EXPECT_EQ(key.size(), 24u);
  EXPECT_NE(key, websocket::NewKey());
  EXPECT_EQ(websocket::OpeningRequest("127.0.0.1", 9222, "/session", "k"),
            "GET /session HTTP/1.1\r\nHost: 127.0.0.1:9222\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: k\r\nSec-WebSocket-Version: 13\r\n\r\n");

  const std::string sample = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string good =
      "HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
      "Sec-WebSocket-Accept:  s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  EXPECT_EQ(websocket::OpeningAnswerLength(good + Bytes({0x81, 0x00}), sample), good.size());
  EXPECT_EQ(websocket::OpeningAnswerLength(good.substr(0, good.size() - 1), sample), std::nullopt);
  struct Row {
    const char* name;
    std::string answer;
    const char* said;
  };
  const std::vector<Row> refused = {
      {"not a switch", "HTTP/1.1 404 Not Found\r\n\r\n", "it answered HTTP/1.1 404 Not Found"},
      {"another key's answer",
       "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: AAAA\r\n\r\n",
       "does not answer the key"},
      {"no upgrade", "HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
       "does not switch to a WebSocket"},
      {"an extension not asked for",
       "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n",
       "sec-websocket-extensions permessage-deflate"},
      {"a head without end", std::string(17000, 'x'), "past 16 KiB"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    try {
      websocket::OpeningAnswerLength(row.answer, sample);
      ADD_FAILURE() << "taken";
    } catch (const ToolError& error) {
      EXPECT_NE(std::string(error.what()).find(row.said), std::string::npos) << error.what();
    }
  }
}

TEST(WebSocket, TheClientMasksEachFrameAndSaysItsLength) {
  // RFC 6455, section 5.7: "Hello", masked.
  EXPECT_EQ(websocket::ClientFrame(Opcode::kText, "Hello", {0x37, 0xfa, 0x21, 0x3d}),
            Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
  const std::string medium = websocket::ClientFrame(Opcode::kText, std::string(256, 'a'), {0, 0, 0, 0});
  EXPECT_EQ(medium.substr(0, 4), Bytes({0x81, 0xFE, 0x01, 0x00}));
  EXPECT_EQ(medium.size(), 4u + 4u + 256u);
  const std::string large = websocket::ClientFrame(Opcode::kBinary, std::string(65536, 'a'), {1, 2, 3, 4});
  EXPECT_EQ(large.substr(0, 10), Bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(large[14], static_cast<char>('a' ^ 1));
  EXPECT_EQ(large[17], static_cast<char>('a' ^ 4));
  // A fresh mask each time.
  EXPECT_NE(websocket::ClientFrame(Opcode::kText, "Hello"), websocket::ClientFrame(Opcode::kText, "Hello"));
}

TEST(WebSocket, TheServersFramesMakeWholeMessagesHoweverTheyArrive) {
  const std::string stream =
      // "Hel" + "lo" in two fragments, a ping between them; then 256 bytes with a 16-bit
      // length, a pong, a close.
      Bytes({0x01, 0x03, 'H', 'e', 'l', 0x89, 0x02, 'p', '1', 0x80, 0x02, 'l', 'o', 0x82, 0x7E, 0x01, 0x00}) +
      std::string(256, 'z') + Bytes({0x8A, 0x00, 0x88, 0x04, 0x03, 0xE8, 'o', 'k'});
  const std::vector<std::pair<Opcode, std::string>> expected = {
      {Opcode::kPing, "p1"}, {Opcode::kText, "Hello"}, {Opcode::kBinary, std::string(256, 'z')},
      {Opcode::kPong, ""},   {Opcode::kClose, Bytes({0x03, 0xE8, 'o', 'k'})}};
  for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(piece);
    websocket::MessageReader reader;
    std::string buffer;
    std::vector<std::pair<Opcode, std::string>> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      buffer += stream.substr(at, piece);
      for (websocket::Message& message : reader.Take(buffer)) got.emplace_back(message.opcode, message.payload);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(buffer, "");
  }
  EXPECT_EQ(websocket::CloseReason(Bytes({0x03, 0xE8, 'o', 'k'})), "1000 ok");
  EXPECT_EQ(websocket::CloseReason(""), "no code");
}

TEST(WebSocket, AFrameThatBreaksTheProtocolIsRefusedBeforeItsBytesAreWaitedFor) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* said;
  };
  const std::vector<Row> rows = {
      {"masked", Bytes({0x81, 0x81, 1, 2, 3, 4, 'a'}), "masked"},
      {"a reserved bit", Bytes({0xC1, 0x00}), "reserved bit"},
      {"a reserved opcode", Bytes({0x83, 0x00}), "reserved opcode 3"},
      {"a long ping", Bytes({0x89, 0x7E, 0x00, 0x80}), "control frame"},
      {"a fragmented ping", Bytes({0x09, 0x00}), "control frame"},
      {"a continuation of nothing", Bytes({0x80, 0x01, 'a'}), "no message under way"},
      {"a message inside a message", Bytes({0x01, 0x01, 'a', 0x81, 0x01, 'b'}), "inside a fragmented one"},
      // Only its head has come: it is refused, not waited for.
      {"a terabyte", Bytes({0x82, 0x7F, 0, 0, 1, 0, 0, 0, 0, 0}), "longer than 64 MiB"},
      {"fragments past the limit", Bytes({0x02, 0x01, 'a', 0x80, 0x7F, 0, 0, 0, 0, 0x04, 0, 0, 0}), "longer than 64 MiB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    websocket::MessageReader reader;
    std::string buffer = row.bytes;
    try {
      reader.Take(buffer);
      ADD_FAILURE() << "taken";
    } catch (const ToolError& error) {
      EXPECT_NE(std::string(error.what()).find(row.said), std::string::npos) << error.what();
    }
  }
}

TEST(ErrorPageOf, ReadsWhatFirefoxsErrorPageNames) {
  const std::optional<ErrorPage> page = ErrorPageOf(
      "about:neterror?e=fileNotFound&u=file%3A///disc/package/gone%20page.html&c=UTF-8&d=Firefox%20can%E2%80%99t");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->url, "file:///disc/package/gone page.html");
  EXPECT_EQ(page->error, "fileNotFound");
  EXPECT_EQ(ErrorPageOf("file:///disc/package/a.html"), std::nullopt);
  EXPECT_EQ(ErrorPageOf("about:neterror?u=%zz%4"), (ErrorPage{"%zz%4", ""}));
}

// The events Firefox sends for one fault make one finding, at the page's line where the
// event names one (its lines count from 0).
TEST(FirefoxWatch, MakesOneFindingOfEachFaultFromItsEvents) {
  const std::string url = "file:///disc/package/a.html";
  using nlohmann::json;
  auto event = [](const char* method, json params) { return json{{"method", method}, {"params", std::move(params)}}; };
  const json at_line_4 = {{"callFrames", {{{"url", url}, {"lineNumber", 3}, {"columnNumber", 6}}}}};
  const json in_lib = {{"callFrames", {{{"url", "file:///disc/package/lib.js"}, {"lineNumber", 7}}}}};
  struct Row {
    const char* name;
    std::vector<json> events;
    std::vector<std::string> found;  // "LINE KIND SEVERITY"
    const char* said = "";
  };
  const std::vector<Row> rows = {
      {"an uncaught exception",
       {event("log.entryAdded", {{"type", "javascript"}, {"level", "error"}, {"text", "Error: planted"},
                                 {"stackTrace", at_line_4}})},
       {"4 browser-script error"},
       "in Firefox, an uncaught exception: \"Error: planted\""},
      {"an exception in a script file",
       {event("log.entryAdded", {{"type", "javascript"}, {"level", "error"}, {"text", "TypeError: x"},
                                 {"stackTrace", in_lib}})},
       {"0 browser-script error"},
       "(in file:///disc/package/lib.js line 8)"},
      {"a console error, a log line and a warning",
       {event("log.entryAdded", {{"type", "console"}, {"method", "error"}, {"level", "error"}, {"text", "bad"},
                                 {"stackTrace", at_line_4}}),
        event("log.entryAdded", {{"type", "console"}, {"method", "log"}, {"level", "info"}, {"text", "fine"}}),
        event("log.entryAdded", {{"type", "javascript"}, {"level", "warn"}, {"text", "deprecated"}})},
       {"4 browser-console error"},
       "reports an error: \"bad\""},
      {"Firefox's own error, which no script threw",
       {event("log.entryAdded", {{"type", "javascript"}, {"level", "error"}, {"text", "XML Parsing Error: x\nLocation: y"}})},
       {"0 browser-console error"},
       "in Firefox, \"XML Parsing Error: x\""},
      {"a refused load of the network, and the failure it then gives",
       {event("network.beforeRequestSent", {{"isBlocked", true}, {"request", {{"request", "7"}, {"url", "http://x.org/a.png"}}},
                                            {"initiator", {{"type", "parser"}}}}),
        event("network.fetchError", {{"request", {{"request", "7"}, {"url", "http://x.org/a.png"}}},
                                     {"errorText", "NS_ERROR_ABORT"}})},
       {"0 network-resource warning"},
       "in Firefox, the page loads http://x.org/a.png, which the check refused"},
      {"a load that fails on its own, from a script",
       {event("network.beforeRequestSent", {{"isBlocked", false}, {"request", {{"request", "8"}, {"url", "http://x.org/b"}}}}),
        event("network.fetchError", {{"request", {{"request", "8"}, {"url", "http://x.org/b"}}},
                                     {"errorText", "NS_ERROR_UNKNOWN_HOST"}, {"initiator", {{"stackTrace", at_line_4}}}})},
       {"4 browser-load error"},
       "the load of http://x.org/b fails: NS_ERROR_UNKNOWN_HOST"},
      {"a script that goes to a missing page",
       {event("browsingContext.navigationFailed", {{"url", url}}),
        event("browsingContext.navigationStarted", {{"url", "file:///disc/package/gone.html"}}),
        event("browsingContext.navigationCommitted",
              {{"url", "about:neterror?e=fileNotFound&u=file%3A///disc/package/gone.html&c=UTF-8"}})},
       {"0 browser-navigation error"},
       "goes to file:///disc/package/gone.html, which does not load (fileNotFound)"},
      {"the page itself on an error page",
       {event("browsingContext.navigationCommitted", {{"url", "about:neterror?e=fileNotFound&u=file%3A///disc/package/a.html"}})},
       {"0 browser-navigation error"},
       "the page itself does not load (fileNotFound)"},
      {"a page the browser will not open",
       {json{{"id", 5}, {"type", "error"}, {"error", "invalid argument"}, {"message", "bad URL"}}},
       {"0 browser-navigation error"},
       "(invalid argument: bad URL)"},
      {"an answer, a load, a page in a frame twice",
       {json{{"id", 4}, {"type", "success"}, {"result", {{"navigation", "n"}}}},
        event("browsingContext.load", {{"url", url}}),
        event("log.entryAdded", {{"type", "javascript"}, {"level", "error"}, {"text", "E"}, {"stackTrace", at_line_4}}),
        event("log.entryAdded", {{"type", "javascript"}, {"level", "error"}, {"text", "E"}, {"stackTrace", at_line_4}})},
       {"4 browser-script error"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FirefoxWatch watch("a.html", url);
    for (const json& message : row.events) watch.Take(message);
    std::vector<std::string> found;
    std::string reasons;
    for (const PageFinding& finding : watch.Findings()) {
      found.push_back(std::to_string(finding.line) + " " + finding.kind + " " +
                      (finding.severity == PageSeverity::kError ? "error" : "warning"));
      EXPECT_EQ(finding.engine, "firefox");
      reasons += finding.reason + "\n";
    }
    EXPECT_EQ(found, row.found);
    EXPECT_NE(reasons.find(row.said), std::string::npos) << reasons;
  }
  FirefoxWatch slow("a.html", url);
  slow.TimedOut(std::chrono::seconds(10));
  ASSERT_EQ(slow.Findings().size(), 1u);
  EXPECT_EQ(slow.Findings()[0].kind, "browser-timeout");
  EXPECT_NE(slow.Findings()[0].reason.find("headless Firefox after 10 s"), std::string::npos);
}

TEST(ParseBrowserValue, TakesEachEngineOnceAndNothingElse) {
  using enum BrowserEngine;
  struct Row {
    const char* value;
    std::vector<BrowserEngine> engines;
  };
  const std::vector<Row> rows = {
      {"", {}}, {"true", {}}, {"chromium", {kChromium}}, {"firefox", {kFirefox}},
      {"chromium,firefox", {kChromium, kFirefox}}, {"firefox,chromium", {kFirefox, kChromium}},
      {"firefox,firefox", {kFirefox}},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseBrowserValue(row.value), row.engines) << row.value;
  for (const char* bad : {"edge", "Firefox", "chromium,", ",firefox", "chromium firefox", " ", "false"}) {
    try {
      ParseBrowserValue(bad);
      ADD_FAILURE() << bad;
    } catch (const ToolError& error) {
      EXPECT_EQ(error.exit_code(), kExitUsageOrIo);
      EXPECT_NE(std::string(error.what()).find("--browser takes chromium, firefox or chromium,firefox"),
                std::string::npos);
    }
  }
}

// Only where one engine shows the page without a fault is a finding that engine's alone.
TEST(MarkOneEngineOnly, SaysWhichPagesBreakInOneEngineOnly) {
  auto finding = [](const char* page, const char* kind, const char* engine, const char* reason = "x",
                    PageSeverity severity = PageSeverity::kError) {
    return PageFinding{page, 3, {}, severity, kind, reason, engine};
  };
  std::vector<PageFinding> findings = {
      finding("both.html", "browser-script", "chromium"),
      finding("both.html", "browser-load", "firefox"),
      finding("fetch.html", "browser-load", "chromium"),
      finding("ua.html", "browser-script", "firefox"),
      finding("ua.html", "network-resource", "chromium", "refused", PageSeverity::kWarning),
      finding("missing.html", "browser-load", "chromium", "fails: net::ERR_FILE_NOT_FOUND"),
      finding("slow.html", "browser-timeout", "firefox"),
      finding("slow.html", "browser-script", "chromium"),
      finding("files.html", "missing-target", ""),
      finding("goes.html", "browser-navigation", "chromium", "goes to gone.html (net::ERR_FILE_NOT_FOUND)"),
      finding("goes.html", "browser-navigation", "firefox", "goes to gone.html (fileNotFound)"),
  };
  MarkOneEngineOnly(findings);
  std::vector<std::string> marked;
  for (const PageFinding& found : findings) {
    if (found.reason.find("; only in ") != std::string::npos) marked.push_back(found.page + " " + found.reason);
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"fetch.html x; only in Chromium: Firefox shows this page without a fault",
                                              "ua.html x; only in Firefox: Chromium shows this page without a fault"}));
}

}  // namespace
}  // namespace launcher_pack
