// The tool's reader of pages: the facts it takes from small pages where the tree building
// matters, and the same facts as gumbo's HTML5 parser on real manuals, every difference
// listed with the rule of the HTML Standard that makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gumbo_page_reader.h"
#include "page_reader.h"

namespace launcher_pack::page_check {
namespace {

std::string Described(const PageReference& reference) {
  static constexpr const char* kUses[] = {"link", "frame", "resource", "module", "relation", "svg-use"};
  return reference.url + "@" + std::to_string(reference.line) + ":" + kUses[static_cast<int>(reference.use)];
}

// The facts in one text, a line each, for a comparison that shows what differs.
std::string Described(const PageFacts& facts) {
  std::ostringstream out;
  for (const PageReference& reference : facts.references) out << "reference " << Described(reference) << "\n";
  for (const std::string& id : facts.ids) out << "id " << id << "\n";
  out << "quirks mode " << facts.quirks << "\n";
  for (const std::string& name : facts.quirks_names) out << "name in quirks mode " << name << "\n";
  if (facts.base) out << "base " << Described(*facts.base) << "\n";
  for (const std::int64_t line : facts.import_maps) out << "import map @" << line << "\n";
  for (const LocalRead& read : facts.local_reads) out << "local read " << read.call << "@" << read.line << "\n";
  for (const std::string& name : facts.script_names) out << "script names " << name << "\n";
  out << "declares encoding " << facts.declares_encoding << "\nfirst non-ASCII line " << facts.first_non_ascii_line << "\n";
  return out.str();
}

std::string References(std::string_view page) {
  std::string found;
  const PageFacts facts = ReadPage(page);
  for (const PageReference& reference : facts.references) found += Described(reference) + " ";
  if (facts.base) found += "base " + Described(*facts.base);
  return found;
}

TEST(HtmlReader, FindsWhatABrowserLoads) {
  struct Case {
    const char* what;
    std::string_view page;
    const char* references;
  };
  const Case cases[] = {
      {"a tag in a script is no element", "<script>document.write('<img src=a.png>')</script><img src=b.png>",
       "b.png@1:resource "},
      {"a tag in a comment in a script neither", "<script><!--<script>x='<img src=a>'</script><img src=b>--></script><img src=c>",
       "c@1:resource "},
      {"nor in a style, a title, a textarea, an xmp or an iframe",
       "<style><img src=1></style><title><img src=2></title><textarea><img src=3></textarea><xmp><img src=4></xmp>"
       "<iframe><img src=5></iframe><img src=6>",
       "6@1:resource "},
      {"a noscript's content is not loaded where scripts run", "<noscript><img src=a></noscript><img src=b>", "b@1:resource "},
      {"everything after <plaintext> is text", "<plaintext><img src=a>", ""},
      {"<image> is <img>", "<image src=a.png>", "a.png@1:resource "},
      {"in svg, <image> is svg's and xlink:href an href", "<svg><a xlink:href=x.html><image href=y.png /></a></svg>",
       "x.html@1:link y.png@1:resource "},
      {"svg's use, and its image and a by their xlink:href",
       "<svg><use href=i.svg#a /><use xlink:href=#b /><image xlink:href=c.png /><a xlink:href=d.html></a></svg>",
       "i.svg#a@1:svg-use #b@1:svg-use c.png@1:resource d.html@1:link "},
      {"a breakout tag ends svg", "<svg><g><img src=a.png><image src=b.png>", "a.png@1:resource b.png@1:resource "},
      {"svg's foreignObject holds HTML", "<svg><foreignObject><style>@import 'x.css';</style></foreignObject></svg>",
       "x.css@1:resource "},
      {"in svg a style is no raw text", "<svg><style><![CDATA[a{}]]></style></svg><img src=a>", "a@1:resource "},
      {"CDATA outside svg is a bogus comment up to '>'", "<![CDATA[<img src=a>]]><img src=b>", "b@1:resource "},
      {"svg closed by its end tag", "<svg><title>t</title></svg><image src=a>", "a@1:resource "},
      {"svg closed by its container's end tag", "<div><svg><g></div><image src=a>", "a@1:resource "},
      {"the first <base href>, not one in a template or in svg",
       "<template><base href=t/></template><svg><base href=s/></svg><base href=h/><base href=i/>", "base h/@1:link"},
      {"a template's contents are not read", "<template><img src=t.png><svg><use href=u.svg#a /></svg></template><img src=after.png>",
       "after.png@1:resource "},
      {"<link> by its rel: loaded, a related page, an address, nothing without a rel",
       "<link rel='Alternate StyleSheet' href=a.css><link rel=next href=n.html><link rel=canonical href=c.html>"
       "<link rev=made href=docs@lists.example.org><link href=none.html>",
       "a.css@1:resource n.html@1:relation "},
      {"an image button, not another input", "<input type=IMAGE src=i.png><input type=text src=t.png>", "i.png@1:resource "},
      {"a frame outside a frameset is dropped", "<body><frame src=a.html>", ""},
      {"a frameset's frames", "<frameset><frame src=a.html></frameset>", "a.html@1:frame "},
      {"legacy references in an attribute", "<a href=\"?a=1&copy=2&amp;b=&lt\">", "?a=1&copy=2&b=<@1:link "},
      {"lines of CR LF and CR", "\r\n\r<img\r\nsrc=a>", "a@4:resource "},
  };
  for (const Case& test : cases) EXPECT_EQ(References(test.page), test.references) << test.what;
}

TEST(HtmlReader, ReadsThePageInItsEncoding) {
  // windows-1252 by default: é is one byte, and the line of the first is counted in bytes.
  EXPECT_EQ(References("<a href=caf\xE9.html>"), "caf\xC3\xA9.html@1:link ");
  EXPECT_EQ(References("<meta charset=utf-8><a href=caf\xC3\xA9.html>"), "caf\xC3\xA9.html@1:link ");
  EXPECT_EQ(References(std::string_view("\xFF\xFE<\0a\0 \0h\0r\0e\0f\0=\0x\0>\0", 22)), "x@1:link ");
  EXPECT_EQ(References("<a href='&#x80;.html'>"), "\xE2\x82\xAC.html@1:link ");
}

TEST(HtmlReader, ReadsDeepNestingInLinearTime) {
  // Svg nested 200,000 deep, end tags that no open element has, then a million unclosed
  // <div>s: a reader that walked the open elements at each tag would take hours.
  std::string page = "<svg>";
  for (int index = 0; index < 200000; ++index) page += "<g>";
  for (int index = 0; index < 200000; ++index) page += "</x>";
  for (int index = 0; index < 199999; ++index) page += "</g>";
  page += "<image href=svg.png></g></svg><image src=html.png>";
  for (int index = 0; index < 1000000; ++index) page += "<div>";
  page += "<img src=last.png>";
  EXPECT_EQ(References(page), "svg.png@1:resource html.png@1:resource last.png@1:resource ");
}

// The manuals' pages, where the package that has them is installed.
std::vector<std::filesystem::path> PagesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> pages;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return pages;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->path().extension() == ".html" && it->is_regular_file(error)) pages.push_back(it->path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// The folder a pattern with one "*" names, such as PostgreSQL's manual, which its package
// keeps under its major version: of several, the newest; empty where there is none.
std::filesystem::path ManualFolder(std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern;
  const std::size_t slash = pattern.rfind('/', star);
  const std::filesystem::path parent(pattern.substr(0, slash));
  const std::string_view prefix = pattern.substr(slash + 1, star - slash - 1);
  const std::string_view below = pattern.substr(star + 1);
  std::string newest;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !std::filesystem::is_directory(entry.path().string() + std::string(below), error)) continue;
    // By length first, so that version 9 comes before 15.
    if (std::pair(name.size(), name) > std::pair(newest.size(), newest)) newest = name;
  }
  return newest.empty() ? std::filesystem::path() : parent / (newest + std::string(below));
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The DOCTYPEs of the manuals below for which gumbo's document mode is not the HTML
// Standard's, each with the Standard's mode and its rule: the tool's reader must take that
// mode on every page with such a DOCTYPE.
struct ModeDifference {
  std::string_view public_identifier;
  bool quirks;
  const char* reason;
};
constexpr ModeDifference kModeDifferences[] = {
    {"-//W3C//DTD HTML 4.0 Transitional//EN", true,
     "the initial insertion mode sets quirks mode when the public identifier starts with "
     "\"-//W3C//DTD HTML 4.0 Transitional//\", whatever the system identifier; gumbo 0.10.1 compares "
     "the whole identifier with each such prefix, so it stays in no-quirks mode and takes no <a name> "
     "in another letter case (Chromium's compatMode there is BackCompat): VIGRA's pages"},
};

// The facts of each page where the two readers differ: gumbo's, then the tool's.
std::vector<std::string> Differences(const std::vector<std::filesystem::path>& pages) {
  std::vector<std::string> differences;
  for (const std::filesystem::path& page : pages) {
    const std::string bytes = Contents(page);
    const PageFacts ours = ReadPage(bytes);
    oracle::GumboPage gumbo = oracle::ReadGumboPage(bytes);
    const auto listed = std::find_if(std::begin(kModeDifferences), std::end(kModeDifferences),
                                     [&](const ModeDifference& mode) { return mode.public_identifier == gumbo.public_identifier; });
    // Everything else is still held to gumbo's reading, in the Standard's mode.
    if (listed != std::end(kModeDifferences)) {
      gumbo.facts.quirks = listed->quirks;
      gumbo.facts.quirks_names = listed->quirks ? gumbo.names_in_quirks_mode : std::vector<std::string>();
    }
    const std::string theirs = Described(gumbo.facts);
    const std::string described = Described(ours);
    if (theirs != described) {
      differences.push_back(page.string() + ":\n--- gumbo\n" + theirs + "--- ours\n" + described);
    }
  }
  return differences;
}

// A manual of a Debian package that scripts/install-dependencies installs, each of another
// generator.
struct Manual {
  const char* name;
  const char* package;
  const char* folder;
  std::size_t pages;  // at least, where the package is installed
};

void PrintTo(const Manual& manual, std::ostream* out) { *out << manual.package; }

class HtmlReaderOnAManual : public testing::TestWithParam<Manual> {};

TEST_P(HtmlReaderOnAManual, FindsWhatGumboFinds) {
  const Manual& manual = GetParam();
  const std::vector<std::filesystem::path> pages = PagesUnder(ManualFolder(manual.folder));
  if (pages.size() < manual.pages) GTEST_SKIP() << manual.package << " is not installed (scripts/install-dependencies installs it)";
  const std::vector<std::string> differences = Differences(pages);
  EXPECT_TRUE(differences.empty()) << differences.size() << " of " << pages.size() << " pages differ, the first:\n"
                                   << differences.front();
}

INSTANTIATE_TEST_SUITE_P(Debian, HtmlReaderOnAManual,
                         testing::Values(Manual{"PythonSphinx", "python3-doc", "/usr/share/doc/python3/html", 400},
                                         Manual{"VigraDoxygen", "libvigraimpex-doc", "/usr/share/doc/libvigraimpex-dev/html", 1000},
                                         Manual{"PostgresqlDocBook", "postgresql-doc", "/usr/share/doc/postgresql-doc-*/html", 1000}),
                         [](const testing::TestParamInfo<Manual>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace launcher_pack::page_check
