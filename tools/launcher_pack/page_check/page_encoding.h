// A page's bytes decoded as a browser decodes a page opened from a file, which has no
// Content-Type to go by: a byte order mark, else the <meta charset> or http-equiv form in the
// first 1024 bytes, else windows-1252.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher_pack::page_check {

enum class PageEncoding { kUtf8, kUtf16Le, kUtf16Be, kWindows1252 };

struct DecodedPage {
  std::string text;  // UTF-8, each line break (CR LF, CR, LF) one LF: a line of it is a line of the page
  PageEncoding encoding = PageEncoding::kWindows1252;
  // The label the page names when it is one of an encoding this reader does not decode; the
  // page is then read as windows-1252, which keeps every ASCII byte and line as it is.
  std::string undecoded_label;
};

DecodedPage DecodePage(std::string_view bytes);

// The encoding of an Encoding Standard label ("latin1", " UTF8 "), of those decoded here;
// for another the label stays none.
std::optional<PageEncoding> EncodingOfLabel(std::string_view label);

// The encoding the first 1024 bytes declare in a <meta>, by the Standard's prescan: the
// label as the page wrote it, or none.
std::optional<std::string> PrescannedLabel(std::string_view bytes);

// windows-1252's character for a byte, which numeric character references to 0x80-0x9F
// give too.
char32_t Windows1252Character(unsigned char byte);

}  // namespace launcher_pack::page_check
