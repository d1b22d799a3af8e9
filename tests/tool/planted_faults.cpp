/*
 * Test data for the page check: a package held as a map from path to bytes, and rows that each lay
 * a few files over it and state the finding expected. A row's files are added to the package or
 * replace the file of the same path, so many rows lean on what lies there: guide.html with its id
 * "setup", images/back.png, images/Logo.PNG. Renaming one of these changes what the rows report.
 * Comments and strings in style.css and app.js hold decoys that must give no finding. The header's
 * extern declaration gives the const map external linkage, so other tests can link to it.
 */
#include "planted_faults.h"

namespace tool_test {

// A small package without a fault: start.html links the guide and loads a style sheet
// whose background lies in images/.
const Files kCleanPackage = {
    {"start.html",
     "<!doctype html>\n<title>start</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n"
     "<a href=\"guide.html#setup\">guide</a>\n"},
    {"guide.html",
     "<!doctype html>\n<title>guide</title>\n<h1 id=\"setup\">Setup</h1>\n<a name=\"named\"></a>\n"
     "<img src=\"images/Logo.PNG\" srcset=\"images/back.png 2x\">\n<a href=\"start.html\">back</a>\n"},
    {"style.css", "/* url(not-a-file.png) */\nbody { background: url(\"images/back.png\"); }\n"},
    {"images/back.png", "png"},
    {"images/Logo.PNG", "png"},
    {"images/two words.png", "png"},
    {"app.js", "// fetch(\"in a comment\")\nconsole.log('fetch(\"in a string\")');\n"},
};

std::vector<PlantedFault> PlantedFaults() {
  const std::string head = "<!doctype html>\n<meta charset=\"utf-8\">\n";
  // Each name short enough for the disc, the whole past what a drive's root leaves room for.
  const std::string kLongPath = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(40, 'c') + ".txt";
  // One character past the 240: "X:\package\" and 230.
  const std::string kJustTooLong = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(24, 'c') + ".txt";
  // The second path above is 100 + 1 + 100 + 1 + 24 + 4 = 230 characters, 241 behind the 11 of the
  // drive and folder. Some rows turn on how a reference resolves: from sub/page.html, "../"
  // reaches the root and the decoded "%2e%2e/" leaves it; "set%20up" decodes to "set up", which is
  // not the id "setup"; under the base images/, guide.html means images/guide.html, which does not
  // exist. In new rows, mind that a \x escape swallows every hex digit after it, so a letter from
  // a to f cannot follow one directly.
  return {
      {"missing target", {{"page.html", head + "<img src=\"images/none.png\">\n"}}, "page.html:3 error missing-target"},
      {"missing page behind a query and a fragment",
       {{"page.html", head + "<p>\n<a href=\"gone.html?x=1#top\">x</a>\n"}}, "page.html:4 error missing-target"},
      {"fragment that names no id", {{"page.html", head + "<a href=\"guide.html#nowhere\">x</a>\n"}},
       "page.html:3 error missing-fragment"},
      {"fragment of the page itself", {{"page.html", head + "<h2 id=\"here\">\n<a href=\"#there\">x</a>\n"}},
       "page.html:4 error missing-fragment"},
      {"fragment of a framed page", {{"page.html", head + "<iframe src=\"guide.html#nowhere\"></iframe>\n"}},
       "page.html:3 error missing-fragment"},
      {"fragment of a page in a frameset",
       {{"page.html", head + "<frameset>\n<frame src=\"guide.html#nowhere\">\n</frameset>\n"}},
       "page.html:4 error missing-fragment"},
      {"fragment percent-encoded", {{"page.html", head + "<a href=\"guide.html#set%20up\">x</a>\n"}},
       "page.html:3 error missing-fragment"},
      {"up past the package's root", {{"page.html", head + "<a href=\"../outside.html\">x</a>\n"}},
       "page.html:3 error leaves-package"},
      {"up past the root, percent-encoded", {{"sub/page.html", head + "<img src=\"../%2e%2e/x.png\">\n"}},
       "sub/page.html:3 error leaves-package"},
      {"file: URL of the author's disk", {{"page.html", head + "<img src=\"file:///C:/Users/ann/logo.png\">\n"}},
       "page.html:3 error absolute-path"},
      {"drive letter path", {{"page.html", head + "<img src=\"C:\\pages\\logo.png\">\n"}},
       "page.html:3 error absolute-path"},
      {"server share", {{"page.html", head + "<img src=\"\\\\server\\share\\logo.png\">\n"}},
       "page.html:3 error absolute-path"},
      {"root-relative style sheet", {{"page.html", head + "<link rel=\"stylesheet\" href=\"/css/site.css\">\n"}},
       "page.html:3 error root-relative"},
      {"module script", {{"page.html", head + "\n<script type=\"module\" src=\"app.js\"></script>\n"}},
       "page.html:4 error module-script"},
      {"import map", {{"page.html", head + "<script type=\"importmap\">{\"imports\": {}}</script>\n"}},
       "page.html:3 error import-map"},
      {"other letter case", {{"page.html", head + "<img src=\"images/logo.png\">\n"}},
       "page.html:3 warning letter-case"},
      {"other letter case, the reference in capitals", {{"page.html", head + "<a href=\"Guide.html\">x</a>\n"}},
       "page.html:3 warning letter-case"},
      {"other letter case beyond ASCII",
       {{"\xC3\xA4rger.html", head}, {"page.html", head + "<a href=\"\xC3\x84rger.html\">x</a>\n"}},
       "page.html:3 warning letter-case"},
      {"a folder in other letter case", {{"page.html", head + "<a href=\"IMAGES/\">x</a>\n"}},
       "page.html:3 warning letter-case"},
      {"backslashes", {{"page.html", head + "<img src=\"images\\back.png\">\n"}}, "page.html:3 warning backslash"},
      {"script from the network", {{"page.html", head + "<script src=\"https://cdn.example.com/lib.js\"></script>\n"}},
       "page.html:3 warning network-resource"},
      {"font from the network in a style sheet",
       {{"fonts.css", "@font-face {\n  src: url(https://fonts.example.com/a.woff2);\n}\n"}},
       "fonts.css:2 warning network-resource"},
      {"fetch in a page's script", {{"page.html", head + "<script>\nconst list =\n  fetch(\"data.json\");\n</script>\n"}},
       "page.html:5 warning local-file-read"},
      {"XMLHttpRequest in a script file", {{"load.js", "// reads the data\nconst request = new XMLHttpRequest();\n"}},
       "load.js:2 warning local-file-read"},
      {"window.fetch in a script file", {{"load.js", "const list =\n  window.fetch(\"data.json\");\n"}},
       "load.js:2 warning local-file-read"},
      {"fetch after a comment of several lines",
       {{"load.js", "/* the list,\n   read at start\n*/\nfetch(\"data.json\");\n"}}, "load.js:4 warning local-file-read"},
      {"bytes beyond ASCII, no encoding", {{"page.html", "<!doctype html>\n<title>x</title>\n\n<p>caf\xC3\xA9</p>\n"}},
       "page.html:4 warning no-encoding"},
      {"bytes beyond ASCII on the first line, no encoding", {{"page.html", "<!doctype html><title>caf\xC3\xA9</title>\n"}},
       "page.html:1 warning no-encoding"},
      {"path too long for a drive's root", {{kLongPath, "x"}}, kLongPath + ":0 warning long-path"},
      {"path one character too long", {{kJustTooLong, "x"}}, kJustTooLong + ":0 warning long-path"},
      {"a name that Windows cannot hold", {{"notes?.txt", "x"}}, "notes?.txt:0 error bad-name"},
      {"a device name in a folder", {{"aux/readme.txt", "x"}}, "aux:0 error bad-name"},
      {"two names that differ only in case", {{"Guide.html", "<!doctype html>\n"}}, "guide.html:0 error same-name"},
      {"two names that differ only in case beyond ASCII",
       {{"\xC3\x84pfel.txt", "x"}, {"\xC3\xA4pfel.txt", "x"}}, "\xC3\xA4pfel.txt:0 error same-name"},
      {"@import of a missing sheet", {{"extra.css", "/* @import \"no.css\"; */\n@import \"missing.css\";\n"}},
       "extra.css:2 error missing-target"},
      {"style attribute, root-relative", {{"page.html", head + "<div style=\"background: url('/img/x.png')\">\n"}},
       "page.html:3 error root-relative"},
      {"refresh to a missing page", {{"page.html", head + "<meta http-equiv=\"refresh\" content=\"0; url=next.html\">\n"}},
       "page.html:3 error missing-target"},
      {"base href honoured", {{"page.html", head + "<base href=\"images/\">\n<a href=\"guide.html\">x</a>\n"}},
       "page.html:4 error missing-target"},
      {"a file asked for as a folder", {{"page.html", head + "<a href=\"guide.html/\">x</a>\n"}},
       "page.html:3 error missing-target"},
      {"a file in a folder asked for as a folder", {{"page.html", head + "<img src=\"images/back.png/#x\">\n"}},
       "page.html:3 error missing-target"},
  };
}

}  // namespace tool_test
