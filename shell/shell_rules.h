// The text rules of the shell services, free of any system call so they can be tested
// anywhere: the executable path and folder, the registered browser's clean-up and the placeholder.
#pragma once

#include <cstddef>
#include <string_view>

#include "buffer.h"

namespace shell {

inline constexpr std::string_view kStartPageSuffix = "\\package\\start.html";
inline constexpr std::string_view kProgramFilesPlaceholder = "%ProgramFiles%";

// Tells whether a byte starts a two-byte character in the code page a text is spelt in.
// In a double-byte code page (932, 936, 949, 950) the second byte of a character can be
// the byte of "\\", so separators are found by character, not by byte.
using LeadByteFunction = bool (*)(unsigned char byte);

// The one answer of every single-byte code page.
inline bool NoLeadBytes(unsigned char) { return false; }

struct ExecutablePath {
  text::Text path;
  bool complete = false;  // false when the path did not fit the buffer and was cut short
};

// The executable's path as the system wrote it into `buffer` (the whole buffer, whatever
// it holds past the path) with `length` the count it returned: the text up to the first
// NUL, complete only when the count left room for the NUL. A path that fills the buffer
// was cut short, ended by a NUL or not as the system's version chooses; 0 is a failure.
ExecutablePath ExecutablePathIn(std::string_view buffer, std::size_t length);

// The folder of an executable's full path, without a trailing separator:
// C:\Tools\launcher.exe gives C:\Tools, \\server\share\launcher.exe gives \\server\share,
// C:\launcher.exe gives C:.
text::Text ExecutableFolderOf(std::string_view executable_path, LeadByteFunction is_lead_byte);

// Drops leading and trailing characters whose code is 32 or less.
std::string_view TrimControlCharacters(std::string_view text);

// The registered browser value made into a program path: trimmed, a leading and a
// trailing double quote each turned into a space, trimmed again.
text::Text CleanRegisteredBrowser(std::string_view value);

// Upper-cases text by the system's ANSI rules without changing its length.
using UpperCaseFunction = text::Text (*)(std::string_view text);

// Replaces every occurrence of `placeholder` in `text`, compared without regard to case,
// left to right and without overlap; the inserted text is not searched again and every
// other character keeps its case.
text::Text ReplacePlaceholder(std::string_view text, std::string_view placeholder, std::string_view replacement,
                              UpperCaseFunction upper_case);

}  // namespace shell
