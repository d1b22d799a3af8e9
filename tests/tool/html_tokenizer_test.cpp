// The HTML tokenizer on the cases where a reader that is nearly right goes wrong, each
// written out as the tokens a browser's tokenizer makes of it.
#include "html_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "html_structure.h"

namespace launcher_pack::page_check {
namespace {

// The tokens in a form that shows each: <a x="1">, </a>, "text", <!--text-->, <!DOCTYPE ...>.
class TokenRecord : public HtmlTokenSink {
 public:
  // Holds a reference because the callbacks steer the same tokenizer that calls them, so the
  // tokenizer must outlive the record.
  explicit TokenRecord(HtmlTokenizer& tokenizer) : tokenizer_(tokenizer) {}
  // The switches happen inside the callback, so they are in force before the tokenizer reads the
  // first character after the tag. Without them the b tag within a script would come out as a tag
  // and not as part of the script's text.
  void StartTag(const HtmlTag& tag) override {
    tokens += "<" + tag.name;
    for (const HtmlAttribute& attribute : tag.attributes) tokens += " " + attribute.name + "=\"" + attribute.value + "\"";
    tokens += tag.self_closing ? "/>" : ">";
    // As a tree builder in HTML content switches the tokenizer.
    if (tag.name == "script") tokenizer_.SwitchTo(TextState::kScriptData);
    // Raw text leaves references as they stand, while RCDATA decodes them: the same "&amp;" stays
    // whole in a style and becomes "&" in a title.
    if (tag.name == "style" || tag.name == "noscript") tokenizer_.SwitchTo(TextState::kRawText);
    if (tag.name == "title" || tag.name == "textarea") tokenizer_.SwitchTo(TextState::kRcdata);
    if (tag.name == "plaintext") tokenizer_.SwitchTo(TextState::kPlainText);
    // CDATA sections exist only in foreign content, so the flag is on between svg's start and end
    // tags. Elsewhere the same characters make a bogus comment that ends at the first '>'.
    if (tag.name == "svg") tokenizer_.AllowCdata(true);
  }
  void EndTag(const HtmlTag& tag) override {
    tokens += "</" + tag.name + ">";
    if (tag.name == "svg") tokenizer_.AllowCdata(false);
  }
  // Each call gets quotes of its own, so a case also pins where text is joined: around an empty
  // end tag, "a" and "b" have to arrive as one "ab", as two calls would show two quoted pieces.
  void Text(std::string_view text, std::int64_t) override { tokens += "\"" + std::string(text) + "\""; }
  void Comment(std::string_view text, std::int64_t) override { tokens += "<!--" + std::string(text) + "-->"; }
  // A missing name shows as (none) and a missing id is left out, so neither can be taken for one
  // that is present and empty.
  void Doctype(const HtmlDoctype& doctype) override {
    tokens += "<!DOCTYPE " + doctype.name.value_or("(none)");
    if (doctype.public_id) tokens += " public=\"" + *doctype.public_id + "\"";
    if (doctype.system_id) tokens += " system=\"" + *doctype.system_id + "\"";
    tokens += doctype.force_quirks ? " quirks>" : ">";
  }
  std::string tokens;

 private:
  HtmlTokenizer& tokenizer_;
};

std::string Tokens(std::string_view text) {
  HtmlTokenizer tokenizer(text);
  TokenRecord record(tokenizer);
  tokenizer.Run(record);
  return record.tokens;
}

// The input is a string_view because one case has a NUL inside it and gives its length, 5; a plain
// literal would end at the NUL. The expected tokens hold U+FFFD in its place, so a C string is
// enough for them.
struct TokenCase {
  const char* what;
  std::string_view input;
  const char* tokens;
};

// Several reference cases turn on the longest known name. In "&notit;" that is "not", so its sign
// is followed by the text "it;", while "&notin;" is known whole. In an attribute, a name without
// ';' stays text before '=' or a letter, so "?a=1&copy=2" survives, but "&copy." is decoded. The
// expected bytes are UTF-8; a literal is split after \xBD where a 'b' follows, as the 'b' would
// otherwise be read as another hex digit.
TEST(HtmlTokenizer, MakesTheTokensABrowserMakes) {
  const TokenCase cases[] = {
      // Comments
      {"an empty comment, ended at once", "<!-->x", "<!---->\"x\""},
      {"a comment ended at its third dash", "<!--->x", "<!---->\"x\""},
      {"--!> ends a comment", "<!--a--!>b", "<!--a-->\"b\""},
      {"--!- goes on", "<!--a--!-b-->c", "<!--a--!-b-->\"c\""},
      {"a comment with dashes inside", "<!-- a -- b --->c", "<!-- a -- b --->\"c\""},
      {"<!-- inside a comment", "<!--<!-- x -->y", "<!--<!-- x -->\"y\""},
      {"a comment to the end", "<!--x", "<!--x-->"},
      {"</ p> is a bogus comment", "</ p>x", "<!-- p-->\"x\""},
      {"</> is nothing", "a</>b", "\"ab\""},
      {"a processing instruction is a bogus comment", "<?xml v?>x", "<!--?xml v?-->\"x\""},
      {"<! with a word is a bogus comment", "<!ELEMENT br EMPTY>", "<!--ELEMENT br EMPTY-->"},
      {"CDATA outside foreign content is a bogus comment", "<![CDATA[<a>]]>x", "<!--[CDATA[<a-->\"]]>x\""},
      {"CDATA in svg is text", "<svg><![CDATA[<a>]]]></svg>", "<svg>\"<a>]\"</svg>"},
      // Tags and attributes
      {"unquoted values, and a '/' inside one", "<a href=x/y.html title=t>", "<a href=\"x/y.html\" title=\"t\">"},
      {"the first of two attributes of one name", "<a href=1 HREF=2 href=3>", "<a href=\"1\">"},
      {"the attribute after a dropped one keeps its name", "<a x=1 x=2 style=s>", "<a x=\"1\" style=\"s\">"},
      {"names and values in other capitals", "<IMG SRC=A.PNG>", "<img src=\"A.PNG\">"},
      {"an attribute with no value", "<input disabled>", "<input disabled=\"\">"},
      {"spaces around '='", "<a href = \"x\" >", "<a href=\"x\">"},
      {"no space between attributes", "<a href=\"x\"title=\"y\">", "<a href=\"x\" title=\"y\">"},
      {"an attribute that starts with '='", "<a =x>", "<a =x=\"\">"},
      {"quotes and '<' in a name", "<a b\"c'd<e=f>", "<a b\"c'd<e=\"f\">"},
      {"a self-closing tag", "<br/>", "<br/>"},
      {"a '/' not before '>'", "<a / href=x>", "<a href=\"x\">"},
      {"a tag cut short by the end is nothing", "text<a href=\"x", "\"text\""},
      {"'<' before no letter is text", "a < b <3 <", "\"a < b <3 <\""},
      {"an end tag's attributes are dropped", "</a href=x>", "</a>"},
      {"NUL in a tag name", std::string_view("<a\0b>", 5), "<a\xEF\xBF\xBD" "b>"},
      // Character references
      {"a named reference", "&amp;&lt;&eacute;", "\"&<\xC3\xA9\""},
      {"a legacy name without ';' in text", "&copy 2027 &ampx", "\"\xC2\xA9 2027 &x\""},
      {"the longest legacy prefix: &notit;", "&notit; &notin;", "\"\xC2\xACit; \xE2\x88\x89\""},
      {"an unknown name is text", "&zz; &", "\"&zz; &\""},
      {"a legacy name before '=' or a letter in an attribute stays", "<a href=\"?a=1&copy=2&copyx&copy;\">",
       "<a href=\"?a=1&copy=2&copyx\xC2\xA9\">"},
      {"a legacy name before another character in an attribute is a reference", "<a title=\"&copy.\">",
       "<a title=\"\xC2\xA9.\">"},
      {"a reference in an unquoted value", "<a href=a&amp;b>", "<a href=\"a&b\">"},
      {"a name of two code points", "&NotEqualTilde;", "\"\xE2\x89\x82\xCC\xB8\""},
      {"numeric references", "&#65;&#x42;&#X43", "\"ABC\""},
      {"&#x80; is windows-1252's euro sign", "&#x80;&#150;&#x81;", "\"\xE2\x82\xAC\xE2\x80\x93\xC2\x81\""},
      {"&#0;, a surrogate and past U+10FFFF are U+FFFD", "&#0;&#xD800;&#x110000;&#99999999999999;",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"no digits: no reference", "&#;&#x;&#xg", "\"&#;&#x;&#xg\""},
      {"references in RCDATA, none in raw text", "<title>&amp;</title><style>&amp;</style>",
       "<title>\"&\"</title><style>\"&amp;\"</style>"},
      // Raw text, RCDATA and script data
      {"a tag in a script is text", "<script>a<b>c</b></script>", "<script>\"a<b>c</b>\"</script>"},
      {"the end tag only of the element itself", "<style></p></STYLE >x", "<style>\"</p>\"</style>\"x\""},
      {"an end tag name cut by another character", "<title></titlex></title>", "<title>\"</titlex>\"</title>"},
      {"<!--<script> keeps a script open past </script>",
       "<script><!--<script></script>x</script>y", "<script>\"<!--<script></script>x\"</script>\"y\""},
      {"--> ends the double escape", "<script><!--<script>--></script>y", "<script>\"<!--<script>-->\"</script>\"y\""},
      {"</script> ends an escaped script", "<script><!--a</script>b", "<script>\"<!--a\"</script>\"b\""},
      {"noscript as a browser that runs scripts reads it", "<noscript><img src=a></noscript>",
       "<noscript>\"<img src=a>\"</noscript>"},
      {"plaintext to the end", "<plaintext></plaintext><a>", "<plaintext>\"</plaintext><a>\""},
      // Doctypes
      {"the usual doctype", "<!DOCTYPE html>", "<!DOCTYPE html>"},
      {"a public and a system id", "<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'http://x'>",
       "<!DOCTYPE html public=\"-//W3C//DTD HTML 4.01//EN\" system=\"http://x\">"},
      {"a doctype with no name", "<!DOCTYPE>", "<!DOCTYPE (none) quirks>"},
      {"a bogus doctype", "<!DOCTYPE html bogus>", "<!DOCTYPE html quirks>"},
  };
  for (const TokenCase& test : cases) {
    EXPECT_EQ(Tokens(test.input), test.tokens) << test.what;
  }
}

TEST(HtmlTokenizer, GivesEachTokenItsLine) {
  struct Lines : HtmlTokenSink {
    void StartTag(const HtmlTag& tag) override {
      found += tag.name + "@" + std::to_string(tag.line);
      for (const HtmlAttribute& attribute : tag.attributes) found += " " + attribute.name + "@" + std::to_string(attribute.line);
      found += ";";
    }
    void EndTag(const HtmlTag&) override {}
    void Text(std::string_view, std::int64_t line) override { found += "text@" + std::to_string(line) + ";"; }
    std::string found;
  } lines;
  HtmlTokenizer tokenizer("\n<a\nhref=\n\"x\" title\n>\n\nb<img src=y>&amp;\n<\np>");
  tokenizer.Run(lines);
  EXPECT_EQ(lines.found, "text@1;a@2 href@4 title@4;text@5;img@7 src@7;text@7;");
}

// A name is given without its '&', and its ';' counts as part of it. The lookup is exact: "notin"
// gives nothing, although its beginning "not" is a legacy name. The result is a string because
// some names stand for two code points.
TEST(HtmlTokenizer, LooksUpEveryNamedReference) {
  EXPECT_EQ(NamedReference("amp;"), std::u32string(U"&"));
  EXPECT_EQ(NamedReference("amp"), std::u32string(U"&"));
  EXPECT_EQ(NamedReference("CounterClockwiseContourIntegral;"), std::u32string(U"\u2233"));
  EXPECT_EQ(NamedReference("AElig"), std::u32string(U"\u00C6"));
  EXPECT_EQ(NamedReference("zwnj;"), std::u32string(U"\u200C"));
  EXPECT_EQ(NamedReference("notin"), std::nullopt);  // only with its ';'
  EXPECT_EQ(NamedReference(""), std::nullopt);
  // Numbers from 0x80 to 0x9F go by windows-1252, where 0x9F is U+0178. 0x8D has no character
  // there and stays itself, as do a carriage return and the noncharacter U+FFFF.
  EXPECT_EQ(NumericReference(0x9F), U'\u0178');
  EXPECT_EQ(NumericReference(0x8D), U'\u008D');
  EXPECT_EQ(NumericReference(0x0D), U'\r');
  EXPECT_EQ(NumericReference(0xFFFF), U'\uFFFF');
}

// Comparing each attribute with all those kept so far would take hundreds of millions of
// comparisons here. Only the count is asserted, so a slow search for repeated names would show in
// the running time.
TEST(HtmlTokenizer, ReadsATagOfManyAttributesOnce) {
  std::string tag = "<a";
  // Index 20000 gives a0 again, so 30000 of these 50000 attributes are repeats to be dropped. The
  // 20000 left and the id behind them make 20001.
  for (int index = 0; index < 50000; ++index) tag += " a" + std::to_string(index % 20000) + "=1";
  tag += " id=x>";
  struct Count : HtmlTokenSink {
    void StartTag(const HtmlTag& tag) override { attributes = tag.attributes.size(); }
    void EndTag(const HtmlTag&) override {}
    void Text(std::string_view, std::int64_t) override {}
    std::size_t attributes = 0;
  } count;
  HtmlTokenizer tokenizer(tag);
  tokenizer.Run(count);
  EXPECT_EQ(count.attributes, 20001u);
}

// The mode depends on the doctype's place, name and ids. A comment may come before it, but an
// element may not. Ids are compared without regard to letter case. The HTML 4.01 Transitional id
// gives quirks alone and limited quirks with a system id, while HTML 4.0 Transitional gives quirks
// even with one.
TEST(HtmlStructure, TakesTheDocumentModeFromTheDoctype) {
  struct Ignore : PageElementSink {
    void Element(const PageElement&) override {}
  } ignore;
  const std::pair<std::string_view, DocumentMode> cases[] = {
      {"<!DOCTYPE html><p>", DocumentMode::kNoQuirks},
      {"<!-- first --><!doctype HTML>", DocumentMode::kNoQuirks},
      {"<p>", DocumentMode::kQuirks},
      {"<p><!DOCTYPE html>", DocumentMode::kQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", DocumentMode::kNoQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", DocumentMode::kQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
       DocumentMode::kLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//w3c//dtd xhtml 1.0 transitional//en\" \"x\">", DocumentMode::kLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", DocumentMode::kQuirks},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" \"http://www.w3.org/TR/REC-html40/loose.dtd\">",
       DocumentMode::kQuirks},
      {"<!DOCTYPE html PUBLIC \"HTML\">", DocumentMode::kQuirks},
      {"<!DOCTYPE svg>", DocumentMode::kQuirks},
      {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">", DocumentMode::kQuirks},
  };
  for (const auto& [page, mode] : cases) EXPECT_EQ(ReadElements(page, ignore).mode, mode) << page;
}

}  // namespace
}  // namespace launcher_pack::page_check
