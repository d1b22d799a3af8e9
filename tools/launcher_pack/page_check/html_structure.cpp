/*
 * Runs the tokenizer over a page and turns its tokens into calls on a PageElementSink, keeping a
 * stack of the open svg and math elements where a browser would keep a whole tree. The two halves
 * talk both ways: the tokenizer hands tokens to StructureReader, which during that call may switch
 * the tokenizer's text state or allow CDATA for what comes next. A script or style is held back
 * until the next token shows whether it has text, so Finish has to follow Run to hand on one that
 * ends the page. ModeOfDoctype works apart from this, from the doctype alone.
 */
#include "html_structure.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace launcher_pack::page_check {
namespace {

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Lowers ASCII letters only, whatever the locale, so the bytes of a UTF-8 sequence pass through
// unchanged.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// The start tags that end foreign content, since no svg or math element has their names.
bool BreaksOutOfForeignContent(const HtmlTag& tag) {
  // All in lower case and compared exactly, which works because the tokenizer has already lowered
  // the tag's name.
  static constexpr std::array<std::string_view, 44> kNames = {
      "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
      "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
      "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
      "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"};
  if (std::find(kNames.begin(), kNames.end(), tag.name) != kNames.end()) return true;
  // A font start tag leaves foreign content only with one of these attributes: inside an svg,
  // <font color="red"> breaks out, while <font id="a"> stays an svg element.
  return tag.name == "font" && (tag.Find("color") || tag.Find("face") || tag.Find("size"));
}

// The HTML elements that commonly hold an svg or a math element: their end tag, met in
// foreign content, closes it as a browser's "in body" rules do.
bool IsHtmlContainer(std::string_view name) {
  return IsOneOf(name, {"a", "article", "aside", "body", "button", "dd", "details", "div", "dt", "figure",
                        "footer", "header", "html", "label", "li", "main", "nav", "p", "section", "span",
                        "table", "td", "th", "tr", "tbody", "ul", "ol"});
}

// Foreign attributes under their local names, as a browser's tree builder adjusts them:
// xlink:href is an href in the XLink namespace.
void AdjustForeignAttributes(HtmlTag& tag) {
  for (HtmlAttribute& attribute : tag.attributes) {
    // For "xlink:href" the part after the six characters of "xlink:" is "href", which is listed,
    // so the prefix is erased and "href" remains. A name that is not listed, such as "xml:base",
    // keeps its prefix.
    const std::string_view name = attribute.name;
    if ((name.starts_with("xlink:") &&
         IsOneOf(name.substr(6), {"actuate", "arcrole", "href", "role", "show", "title", "type"})) ||
        (name.starts_with("xml:") && IsOneOf(name.substr(4), {"lang", "space"}))) {
      attribute.name.erase(0, name.find(':') + 1);
    }
  }
}

// One entry of the stack of open foreign elements. HTML elements inside an integration point get
// no entry, so the top of the stack is the nearest open svg or math element, not always the direct
// parent.
struct ForeignElement {
  std::string name;
  ElementNamespace name_space;
  bool html_integration_point;  // svg foreignObject, desc, title; math annotation-xml for HTML
  bool text_integration_point;  // math mi, mo, mn, ms, mtext
  // Kept apart from html_integration_point, because an svg start tag directly in annotation-xml is
  // read by the HTML rules whatever its encoding attribute says.
  bool annotation_xml;
};

// Receives the tokens and decides for each start tag whether it is HTML or foreign, whether it is
// dropped, and how the tokenizer must read what follows. The token methods other than Text begin
// with FinishPending, so a waiting script or style reaches the sink before anything that comes
// after it.
class StructureReader : public HtmlTokenSink {
 public:
  StructureReader(HtmlTokenizer& tokenizer, PageElementSink& sink) : tokenizer_(tokenizer), sink_(sink) {}

  void StartTag(const HtmlTag& tag) override {
    FinishPending(std::nullopt, 0);
    BeforeContent();
    // With foreign elements open there are three ways on: the tag is HTML because of an
    // integration point, it stays foreign, or it breaks out and is then handled as HTML.
    if (!foreign_.empty() && !StartTagIsHtml(tag)) {
      if (!BreaksOutOfForeignContent(tag)) {
        ForeignStartTag(tag);
        return;
      }
      // Stops at an integration point, since HTML may stand there. In <svg><g><div> both g and svg
      // are popped; in <svg><foreignObject><svg><p> only the inner svg is, and the p lands in the
      // foreignObject.
      while (!foreign_.empty() && !foreign_.back().html_integration_point && !foreign_.back().text_integration_point) {
        Pop();
      }
      Changed();
    }
    HtmlStartTag(tag);
  }

  void EndTag(const HtmlTag& tag) override {
    FinishPending(std::nullopt, 0);
    BeforeContent();
    if (!foreign_.empty()) {
      // </br> and </p> break out of foreign content as the listed start tags do, even where no
      // element of that name is open.
      if (tag.name == "br" || tag.name == "p") {
        while (!foreign_.empty() && !foreign_.back().html_integration_point && !foreign_.back().text_integration_point) {
          Pop();
        }
      } else {
        // Counted by name, so that an end tag no open element has costs no walk down them.
        if (const auto count = open_names_.find(tag.name); count != open_names_.end() && count->second > 0) {
          while (foreign_.back().name != tag.name) Pop();
          // The count above promises an entry of this name, so the walk down ends before the stack
          // is empty; this last Pop takes the matching element itself. For </svg> in
          // <svg><g><path> it takes path and g first, then svg.
          Pop();
        } else if (IsHtmlContainer(tag.name) &&
                   std::none_of(foreign_.begin(), foreign_.end(), [](const ForeignElement& element) {
                     // Within an integration point such an end tag belongs to HTML inside it: the
                     // </div> in <svg><foreignObject><div></div> must not close the svg, while the
                     // one in <div><svg></div> does.
                     return element.html_integration_point || element.text_integration_point;
                   })) {
          while (!foreign_.empty()) Pop();
        }
      }
      Changed();
      return;
    }
    // The check keeps a stray </template> from wrapping the unsigned depth round to a huge number,
    // which would mark the rest of the page as template contents.
    if (tag.name == "template" && template_depth_ > 0) --template_depth_;
  }

  void Text(std::string_view text, std::int64_t line) override {
    // The first run after a script or style start tag is its text. Once it is handed on nothing is
    // pending, so a later run, such as one after a comment in an svg script, is not added to it.
    if (pending_) {
      FinishPending(text, line);
      return;
    }
    // Blank text decides nothing, so line breaks ahead of a doctype do not put the page in quirks
    // mode.
    if (text.find_first_not_of("\t\n\f\r ") != std::string_view::npos) {
      BeforeContent();
      if (foreign_.empty()) body_started_ = true;
    }
  }

  void Comment(std::string_view, std::int64_t) override { FinishPending(std::nullopt, 0); }

  void Doctype(const HtmlDoctype& doctype) override {
    FinishPending(std::nullopt, 0);
    // A doctype counts only as the first thing that matters. One that follows content or another
    // doctype is ignored, as the mode is already set.
    if (!mode_decided_) {
      mode_decided_ = true;
      structure_.mode = ModeOfDoctype(&doctype);
    }
  }

  // Hands on a script or style whose start tag was the last token. For a page with neither doctype
  // nor content the mode is still the default of PageStructure, quirks.
  PageStructure Finish() {
    FinishPending(std::nullopt, 0);
    return structure_;
  }

 private:
  // The first token that is no doctype, comment or blank: the document has no doctype.
  void BeforeContent() {
    if (!mode_decided_) {
      mode_decided_ = true;
      structure_.mode = ModeOfDoctype(nullptr);
    }
  }

  bool StartTagIsHtml(const HtmlTag& tag) const {
    const ForeignElement& current = foreign_.back();
    // These two names are the exceptions in a MathML text element: they stay MathML, while any
    // other start tag there is HTML.
    if (current.text_integration_point && tag.name != "mglyph" && tag.name != "malignmark") return true;
    if (current.annotation_xml && tag.name == "svg") return true;
    return current.html_integration_point;
  }

  void ForeignStartTag(const HtmlTag& tag) {
    // A child takes the namespace of the foreign element it stands in; its own name does not
    // matter here, because svg and math start tags in an integration point go through HtmlStartTag
    // instead.
    const ElementNamespace name_space = foreign_.back().name_space;
    Deliver(tag, name_space, tag.self_closing ? std::nullopt : std::optional<ForeignElement>(Foreign(tag, name_space)));
  }

  void HtmlStartTag(const HtmlTag& tag) {
    // Once a frameset has been accepted, start tags other than these four are dropped before they
    // can reach the sink or switch the tokenizer's state.
    if (in_frameset_ && !IsOneOf(tag.name, {"frameset", "frame", "noframes", "html"})) return;
    const std::string_view name = tag.name;
    if (name == "svg" || name == "math") {
      body_started_ = true;
      const ElementNamespace name_space = name == "svg" ? ElementNamespace::kSvg : ElementNamespace::kMathMl;
      // A self-closing svg or math element has no contents, so nothing is pushed and the next tag
      // is read as HTML.
      Deliver(tag, name_space, tag.self_closing ? std::nullopt : std::optional<ForeignElement>(Foreign(tag, name_space)));
      return;
    }
    if (name == "html" || name == "body") {
      // A second one adds the attributes the first did not have, to the same element.
      std::vector<std::string>& seen = name == "html" ? html_attributes_ : body_attributes_;
      bool& met = name == "html" ? html_seen_ : body_seen_;
      if (name == "body") body_started_ = true;
      HtmlTag added;
      added.name = tag.name;
      added.self_closing = tag.self_closing;
      added.line = tag.line;
      for (const HtmlAttribute& attribute : tag.attributes) {
        // After <body class="a">, a second <body class="b" onload="f()"> delivers a body with
        // onload alone, since the first value of class stands.
        if (std::find(seen.begin(), seen.end(), attribute.name) != seen.end()) continue;
        seen.push_back(attribute.name);
        added.attributes.push_back(attribute);
      }
      // The first tag is delivered even without attributes; a repeated one only when it brings
      // something new.
      if (met && added.attributes.empty()) return;
      met = true;
      Deliver(added, ElementNamespace::kHtml, std::nullopt);
      return;
    }
    if (name == "head") {
      // A second head, or one that comes after the body has begun, is dropped whole, attributes
      // included.
      if (head_seen_ || body_started_) return;
      head_seen_ = true;
    } else if (name == "frameset") {
      if (body_started_ && !in_frameset_) return;
      in_frameset_ = true;
    } else if (name == "frame") {
      if (!in_frameset_) return;  // outside a frameset the tree builder drops it
    } else if (!IsOneOf(name, {"base", "basefont", "bgsound", "link", "meta", "noframes", "noscript", "script",
                                "style", "template", "title"})) {
      body_started_ = true;
    }
    if (name == "image") {
      // The tag belongs to the tokenizer and is const, so the name is changed on a copy.
      HtmlTag renamed = tag;
      renamed.name = "img";
      Deliver(renamed, ElementNamespace::kHtml, std::nullopt);
      return;
    }
    Deliver(tag, ElementNamespace::kHtml, std::nullopt);
    if (name == "script") {
      // This takes effect because the tokenizer sets its state back to data before it calls
      // StartTag, not after. Without the switch, a '<' inside the script's code could be read as a
      // tag.
      tokenizer_.SwitchTo(TextState::kScriptData);
    } else if (IsOneOf(name, {"style", "xmp", "iframe", "noembed", "noframes", "noscript"})) {
      tokenizer_.SwitchTo(TextState::kRawText);  // noscript: as a browser that runs scripts reads it
    } else if (name == "textarea" || name == "title") {
      tokenizer_.SwitchTo(TextState::kRcdata);
    } else if (name == "plaintext") {
      tokenizer_.SwitchTo(TextState::kPlainText);
    } else if (name == "template") {
      // Raised after Deliver, so the template element itself does not count as being in its own
      // contents.
      ++template_depth_;
    }
  }

  static ForeignElement Foreign(const HtmlTag& tag, ElementNamespace name_space) {
    const std::string_view name = tag.name;
    ForeignElement element{tag.name, name_space, false, false, false};
    if (name_space == ElementNamespace::kSvg) {
      // Written in lower case because the tokenizer lowers names: the page's foreignObject arrives
      // as "foreignobject".
      element.html_integration_point = IsOneOf(name, {"foreignobject", "desc", "title"});
    } else {
      element.text_integration_point = IsOneOf(name, {"mi", "mo", "mn", "ms", "mtext"});
      element.annotation_xml = name == "annotation-xml";
      if (element.annotation_xml) {
        if (const HtmlAttribute* encoding = tag.Find("encoding")) {
          // Only the attribute's name has been lowered by the tokenizer, not its value, so
          // "Text/HTML" needs lowering here to match.
          const std::string value = Lowered(encoding->value);
          element.html_integration_point = value == "text/html" || value == "application/xhtml+xml";
        }
      }
    }
    return element;
  }

  // Hands the element on, or keeps it until its text for a script or a style; `opened` is
  // the foreign element it opens.
  void Deliver(const HtmlTag& tag, ElementNamespace name_space, std::optional<ForeignElement> opened) {
    const bool foreign = name_space != ElementNamespace::kHtml;
    const HtmlTag* delivered = &tag;
    if (foreign) {
      // Adjusted on a copy in a member, since the tokenizer's tag may not be changed and
      // `delivered` has to point at something that outlives this block.
      adjusted_ = tag;
      AdjustForeignAttributes(adjusted_);
      delivered = &adjusted_;
    }
    // A self-closing foreign script has no text to wait for and goes out at once. In HTML the
    // slash means nothing, so <script/> still waits for its text.
    if ((tag.name == "script" || tag.name == "style") && !(foreign && tag.self_closing)) {
      // A copy is needed here: the tokenizer clears and reuses its tag for the next token, and
      // that is when this element is delivered.
      pending_tag_ = *delivered;
      pending_.emplace(PendingElement{name_space, template_depth_ > 0});
    } else {
      sink_.Element(PageElement{*delivered, name_space, template_depth_ > 0, std::nullopt, 0});
    }
    if (opened) {
      // The count and the stack change together here and in Pop. EndTag relies on them agreeing,
      // or its walk for a name could run past the bottom of the stack.
      ++open_names_[opened->name];
      foreign_.push_back(std::move(*opened));
      Changed();
    }
  }

  // Does nothing when no element waits. Otherwise it sends the element with `text`, or with
  // nullopt when the next token was something other than text. The view is the tokenizer's run of
  // text, which is cleared after the call.
  void FinishPending(std::optional<std::string_view> text, std::int64_t line) {
    if (!pending_) return;
    const PendingElement pending = *pending_;
    pending_.reset();
    sink_.Element(PageElement{pending_tag_, pending.name_space, pending.in_template, text, line});
  }

  // Needs a non-empty stack. Callers call Changed once after their last Pop, so the tokenizer
  // learns whether foreign content is still open.
  void Pop() {
    --open_names_[foreign_.back().name];
    foreign_.pop_back();
  }

  // CDATA sections are read only in foreign content.
  void Changed() { tokenizer_.AllowCdata(!foreign_.empty()); }

  struct PendingElement {
    ElementNamespace name_space;
    bool in_template;
  };

  HtmlTokenizer& tokenizer_;
  PageElementSink& sink_;
  PageStructure structure_;
  // Goes from false to true once, at the doctype or the first content, and fixes structure_.mode
  // from then on.
  bool mode_decided_ = false;
  // Innermost element last; empty while the page is in plain HTML.
  std::vector<ForeignElement> foreign_;
  // How many entries of foreign_ have each name. A name stays in the map with a count of 0 after
  // its last element closes, hence the test for more than 0 in EndTag.
  std::unordered_map<std::string, std::size_t> open_names_;
  std::size_t template_depth_ = 0;
  bool head_seen_ = false;
  bool body_started_ = false;
  // Never set back to false, not even by an end tag.
  bool in_frameset_ = false;
  bool html_seen_ = false;
  bool body_seen_ = false;
  // Names of the attributes already delivered for html, and below for body, so that a repeated tag
  // passes on just the new ones.
  std::vector<std::string> html_attributes_;
  std::vector<std::string> body_attributes_;
  HtmlTag adjusted_;
  HtmlTag pending_tag_;
  std::optional<PendingElement> pending_;
};

bool StartsWithAnyCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lowered(text.substr(0, prefix.size())) == Lowered(prefix);
}

}  // namespace

DocumentMode ModeOfDoctype(const HtmlDoctype* doctype) {
  // The name is optional, and a missing one also differs from "html", so "<!DOCTYPE>" gives
  // quirks. The tokenizer lowers the name, so "<!DOCTYPE HTML>" passes.
  if (doctype == nullptr || doctype->force_quirks || doctype->name != "html") return DocumentMode::kQuirks;
  static constexpr std::string_view kQuirksPrefixes[] = {
      "+//Silmaril//dtd html Pro v0r11 19970101//",
      "-//AS//DTD HTML 3.0 asWedit + extensions//",
      "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
      "-//IETF//DTD HTML 2.0 Level 1//",
      "-//IETF//DTD HTML 2.0 Level 2//",
      "-//IETF//DTD HTML 2.0 Strict Level 1//",
      "-//IETF//DTD HTML 2.0 Strict Level 2//",
      "-//IETF//DTD HTML 2.0 Strict//",
      "-//IETF//DTD HTML 2.0//",
      "-//IETF//DTD HTML 2.1E//",
      "-//IETF//DTD HTML 3.0//",
      "-//IETF//DTD HTML 3.2 Final//",
      "-//IETF//DTD HTML 3.2//",
      "-//IETF//DTD HTML 3//",
      "-//IETF//DTD HTML Level 0//",
      "-//IETF//DTD HTML Level 1//",
      "-//IETF//DTD HTML Level 2//",
      "-//IETF//DTD HTML Level 3//",
      "-//IETF//DTD HTML Strict Level 0//",
      "-//IETF//DTD HTML Strict Level 1//",
      "-//IETF//DTD HTML Strict Level 2//",
      "-//IETF//DTD HTML Strict Level 3//",
      "-//IETF//DTD HTML Strict//",
      "-//IETF//DTD HTML//",
      "-//Metrius//DTD Metrius Presentational//",
      "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
      "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
      "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
      "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
      "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
      "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
      "-//Netscape Comm. Corp.//DTD HTML//",
      "-//Netscape Comm. Corp.//DTD Strict HTML//",
      "-//O'Reilly and Associates//DTD HTML 2.0//",
      "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
      "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
      "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
      "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
      "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
      "-//Spyglass//DTD HTML 2.0 Extended//",
      "-//Sun Microsystems Corp.//DTD HotJava HTML//",
      "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
      "-//W3C//DTD HTML 3 1995-03-24//",
      "-//W3C//DTD HTML 3.2 Draft//",
      "-//W3C//DTD HTML 3.2 Final//",
      "-//W3C//DTD HTML 3.2//",
      "-//W3C//DTD HTML 3.2S Draft//",
      "-//W3C//DTD HTML 4.0 Frameset//",
      "-//W3C//DTD HTML 4.0 Transitional//",
      "-//W3C//DTD HTML Experimental 19960712//",
      "-//W3C//DTD HTML Experimental 970421//",
      "-//W3C//DTD W3 HTML//",
      "-//W3O//DTD W3 HTML 3.0//",
      "-//WebTechs//DTD Mozilla HTML 2.0//",
      "-//WebTechs//DTD Mozilla HTML//",
  };
  // A missing identifier becomes an empty string here; the two flags below keep it apart from one
  // that is present but empty.
  const std::string public_id = Lowered(doctype->public_id.value_or(""));
  const std::string system_id = Lowered(doctype->system_id.value_or(""));
  const bool has_public = doctype->public_id.has_value();
  const bool has_system = doctype->system_id.has_value();
  // These three must match as a whole. As prefixes, "html" would also catch longer identifiers
  // that begin with it.
  if (has_public && (public_id == "-//w3o//dtd w3 html strict 3.0//en//" ||
                     public_id == "-/w3c/dtd html 4.0 transitional/en" || public_id == "html")) {
    return DocumentMode::kQuirks;
  }
  if (has_system && system_id == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") return DocumentMode::kQuirks;
  if (has_public) {
    for (const std::string_view prefix : kQuirksPrefixes) {
      // The prefixes end before the language, so "-//W3C//DTD HTML 3.2 Final//EN" matches whatever
      // follows the last slashes.
      if (StartsWithAnyCase(public_id, prefix)) return DocumentMode::kQuirks;
    }
    const bool html401 = StartsWithAnyCase(public_id, "-//W3C//DTD HTML 4.01 Frameset//") ||
                         StartsWithAnyCase(public_id, "-//W3C//DTD HTML 4.01 Transitional//");
    // The same HTML 4.01 Transitional identifier gives quirks without a system identifier and
    // limited quirks with one. This test has to come before the next, which would answer limited
    // quirks for both.
    if (html401 && !has_system) return DocumentMode::kQuirks;
    if (StartsWithAnyCase(public_id, "-//W3C//DTD XHTML 1.0 Frameset//") ||
        StartsWithAnyCase(public_id, "-//W3C//DTD XHTML 1.0 Transitional//") || html401) {
      return DocumentMode::kLimitedQuirks;
    }
  }
  return DocumentMode::kNoQuirks;
}

PageStructure ReadElements(std::string_view text, PageElementSink& sink) {
  HtmlTokenizer tokenizer(text);
  StructureReader reader(tokenizer, sink);
  // The tokens are delivered during this call; the reader holds references to the tokenizer and
  // the sink, which both outlive it.
  tokenizer.Run(reader);
  return reader.Finish();
}

}  // namespace launcher_pack::page_check
