// The page check's readers on their own: URLs as a browser resolves them from a disc, the
// style sheet tokenizer, srcset and refresh, and Chromium's console log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_check.h"
#include "page_reader.h"
#include "page_url.h"
#include "style_sheet.h"

namespace launcher_pack::page_check {
namespace {

TEST(ResolveUrl, FollowsTheBrowsersRulesFromADisc) {
  struct Row {
    const char* reference;
    const char* base;
    UrlKind kind;
    const char* path;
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
  EXPECT_EQ(ResolveUrl("a.png", {{}, true}).kind, UrlKind::kNetwork);
  EXPECT_TRUE(ResolveUrl("img\\a.png#x\\y", {"start.html", false}).has_backslash);
  EXPECT_FALSE(ResolveUrl("img/a.png#x\\y", {"start.html", false}).has_backslash);
}

TEST(StyleSheetReferences, SkipsCommentsAndReadsStringsAndEscapes) {
  const std::string css =
      "/* url(commented.png) @import \"no.css\"; */\n"
      "@import \"first.css\";\n"
      "@import url( 'second.css' ) screen;\n"
      "a { content: \"url(in-a-string.png)\"; background: URL(  bare.png  ) }\n"
      "b { background: url(\"sp\\61 ce d.png\") } myurl(not-a-url.png)\n"
      "@font-face { src: url(font.woff2) format(\"woff2\"),\n url(\"multi\\\nline.woff\") }\n";
  std::vector<std::string> found;
  for (const StyleReference& reference : StyleSheetReferences(css)) {
    found.push_back(std::to_string(reference.line) + " " + reference.url);
  }
  EXPECT_EQ(found, (std::vector<std::string>{"2 first.css", "3 second.css", "4 bare.png", "5 space d.png",
                                             "6 font.woff2", "7 multiline.woff"}));
}

TEST(PageReader, SrcsetAndRefresh) {
  EXPECT_EQ(SrcsetUrls(" a.png 1x,b.png 2x , c,d.png 100w, e.png"),
            (std::vector<std::string>{"a.png", "b.png", "c,d.png", "e.png"}));
  EXPECT_EQ(SrcsetUrls("image-set.png (max-width: 1px, 2px) 1x, f.png"),
            (std::vector<std::string>{"image-set.png", "f.png"}));
  EXPECT_EQ(RefreshUrl("5; URL='next.html'"), "next.html");
  EXPECT_EQ(RefreshUrl("0;url=a b.html"), "a b.html");
  EXPECT_EQ(RefreshUrl("3, next.html"), "next.html");
  EXPECT_EQ(RefreshUrl("30"), std::nullopt);
}

TEST(PageReader, IdsLinesAndEncoding) {
  const PageFacts facts = ReadPage(
      "<!doctype html>\n<title>t</title>\n<h1 id=\"b\">\n<a name=\"a\"></a><p name=\"not-an-anchor\">\n"
      "<img\n  src=\"x.png\">\n<p>\xC3\xA9");
  EXPECT_EQ(facts.ids, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(facts.references.size(), 1u);
  EXPECT_EQ(facts.references[0].line, 6);
  EXPECT_FALSE(facts.declares_encoding);
  EXPECT_EQ(facts.first_non_ascii_line, 7);
  EXPECT_TRUE(ReadPage("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">").declares_encoding);
  EXPECT_TRUE(ReadPage("\xEF\xBB\xBF<p>\xC3\xA9").declares_encoding);
}

TEST(ConsoleErrors, TakesErrorsFromChromiumsLogAndLeavesTheAuthorsOwnLines) {
  const std::string url = "file:///disc/package/a.html";
  const std::string log =
      "[1:1:1231/112452.176479:WARNING:ui/base/idle/idle_linux.cc:111] None of the known D-Bus services\n"
      "[1:1:1231/112452.257056:INFO:CONSOLE:2] \"hello\", source: file:///disc/package/a.html (2)\n"
      "[1:1:1231/112452.257677:INFO:CONSOLE:4] \"Uncaught Error: boom\", source: file:///disc/package/a.html (4)\n"
      "[1:1:1231/112452.257677:INFO:CONSOLE:4] \"Uncaught Error: boom\", source: file:///disc/package/a.html (4)\n"
      "[1:1:1231/112452.263669:INFO:CONSOLE:0] \"Access to script at 'file:///disc/package/m.js' from origin 'null' "
      "has been blocked by CORS policy: ...\", source: file:///disc/package/a.html (0)\n"
      "[1:1:1231/112452.265900:INFO:CONSOLE:8] \"Uncaught TypeError: x is not a function\", source: "
      "file:///disc/package/lib.js (8)\n";
  std::vector<std::string> found;
  for (const PageFinding& finding : ConsoleErrors(log, "a.html", url)) {
    found.push_back(std::to_string(finding.line) + " " + finding.reason.substr(0, finding.reason.find(';')));
  }
  EXPECT_EQ(found, (std::vector<std::string>{
                       "4 in Chromium, \"Uncaught Error: boom\"",
                       "0 in Chromium, \"Access to script at 'file:///disc/package/m.js' from origin 'null' has been "
                       "blocked by CORS policy: ...\"",
                       "0 in Chromium, \"Uncaught TypeError: x is not a function\" (in file:///disc/package/lib.js "
                       "line 8)"}));
  EXPECT_EQ(FileUrl("/disc/my pages/caf\xC3\xA9#1.html"), "file:///disc/my%20pages/caf%C3%A9%231.html");
}

}  // namespace
}  // namespace launcher_pack::page_check
